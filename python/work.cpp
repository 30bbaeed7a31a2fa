// The work on a file: its extraction, its test a piece at a time, and its image folder; and what
// every inspection and extraction is asked for by Python's keywords.
#include <pybind11/stl.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "binding.h"
#include "progress.h"

namespace kelvane::python {

namespace {

using Code = Error::Code;

// A whole number as int() makes it of `given`.
std::int64_t WholeNumber(py::handle given) {
  const auto whole = py::reinterpret_steal<py::object>(PyNumber_Long(given.ptr()));
  if (!whole) throw py::error_already_set();
  const long long value = PyLong_AsLongLong(whole.ptr());
  if (value == -1 && PyErr_Occurred()) throw py::error_already_set();
  return value;
}

std::vector<Choice::Range> RangesOf(py::handle numbers) {
  std::vector<Choice::Range> ranges;
  if (numbers.is_none()) return ranges;
  for (const py::handle n : py::iter(numbers)) {
    if (py::isinstance<py::tuple>(n)) {
      const auto range = py::reinterpret_borrow<py::tuple>(n);
      if (range.size() != 2) {
        throw py::value_error("a range is (first, last), not " + std::string(py::repr(n)));
      }
      ranges.push_back({WholeNumber(range[0]), WholeNumber(range[1])});
    } else {
      const std::int64_t number = WholeNumber(n);
      ranges.push_back({number, number});
    }
  }
  return ranges;
}

std::vector<Kind> KindsOf(py::handle words) {
  std::vector<Kind> kinds;
  if (words.is_none()) return kinds;
  const auto take = [&](py::handle word) {
    if (!py::isinstance<py::str>(word) && !py::isinstance<py::bytes>(word)) {
      throw py::type_error("a kind of picture is a word, not " + std::string(py::repr(word)));
    }
    const std::string name = py::isinstance<py::str>(word)
                                 ? std::string(py::str(word))
                                 : std::string(py::reinterpret_borrow<py::bytes>(word));
    const std::optional<Kind> kind = KindNamed(name);
    if (!kind) throw py::value_error("no kind of picture is called '" + name + "'");
    kinds.push_back(*kind);
  };
  if (py::isinstance<py::str>(words)) {
    take(words);
  } else {
    for (const py::handle word : py::iter(words)) take(word);
  }
  return kinds;
}

}  // namespace

Choice ChoiceOf(py::handle indices, py::handle widths, py::handle kinds) {
  Choice choice;
  choice.indices = RangesOf(indices);
  choice.widths = RangesOf(widths);
  choice.kinds = KindsOf(kinds);
  return choice;
}

Inspection Look(InspectOptions options, py::handle progress,
                const std::function<Inspection(const InspectOptions&)>& look) {
  Progress report(py::reinterpret_borrow<py::object>(progress));
  return report.Run([&](ProgressFunction function, std::stop_token stop) {
    options.progress = std::move(function);
    options.stop = std::move(stop);
    return look(options);
  });
}

std::shared_ptr<Workers> WorkersOf(const OptionalWorkers& workers) {
  if (workers.object.is_none()) return nullptr;
  if (!py::isinstance<Workers>(workers.object)) {
    throw py::type_error("workers must be a kelvane.Workers or None, not " +
                         std::string(py::str(py::type::of(workers.object).attr("__name__"))));
  }
  return workers.object.cast<std::shared_ptr<Workers>>();
}

namespace {

// kelvane.extract: as kelvane-extract extracts, failing where it fails.
ExtractSummary ExtractFile(const PathLike& path, const OptionalPathLike& folder,
                           std::optional<unsigned> jobs, const Numbers& indices,
                           const Numbers& widths, const Kinds& kinds,
                           std::optional<std::uint64_t> maxOutput,
                           std::optional<std::uint64_t> maxInflated, bool wait, bool gallery,
                           const ProgressCall& progress, const OptionalWorkers& workers,
                           const ManifestTarget& manifest, bool update, bool noClobber,
                           bool remove) {
  const std::filesystem::path source = PathOf(path.object);
  const std::filesystem::path into =
      folder.object.is_none() ? std::filesystem::path() : PathOf(folder.object);
  const std::filesystem::path target = into.empty() ? ImageFolderOf(source) : into;
  if (wait && ReportingInto::Reporting(target)) {
    throw Error(Code::Folder, target.native() +
                                  " is the image folder of the extraction whose progress "
                                  "function this is: waiting for it would never end");
  }
  ExtractOptions options;
  options.jobs = jobs.value_or(0);
  options.choice = ChoiceOf(indices.object, widths.object, kinds.object);
  options.budgets = {maxOutput, maxInflated};
  options.waitForFolder = wait;
  options.gallery = gallery;
  options.workers = WorkersOf(workers);
  if (update && noClobber) throw py::value_error("update and no_clobber cannot go together");
  options.existing = update      ? ExistingFiles::Update
                     : noClobber ? ExistingFiles::Keep
                                 : ExistingFiles::Replace;
  options.removeOthers = remove;
  if (py::isinstance<py::bool_>(manifest.object)) {
    if (manifest.object.cast<bool>()) options.manifest = std::filesystem::path();
  } else if (!manifest.object.is_none()) {
    options.manifest = PathOf(manifest.object);
  }
  Progress report(progress.object, target);
  ExtractSummary summary = report.Run([&](ProgressFunction function, std::stop_token stop) {
    options.progress = std::move(function);
    options.stop = std::move(stop);
    return Extract(source, into, options);
  });
  // What makes kelvane-extract fail makes the call fail too: a run that reached its end
  // in a container whose pictures are not all in it.
  if (!summary.complete) {
    throw ExtractError(Error(Code::Layout, DamageText(summary.counts)), summary);
  }
  return summary;
}

// kelvane.test: as kelvane-extract --test looks, a piece at a time.
Found TestFile(const PathLike& path, std::optional<unsigned> jobs, bool strict,
               std::optional<std::uint64_t> maxOutput, std::optional<std::uint64_t> maxInflated,
               const OptionalWorkers& workers) {
  const std::filesystem::path source = PathOf(path.object);
  InspectOptions options;
  options.jobs = jobs.value_or(0);
  options.workers = WorkersOf(workers);
  options.budgets = {maxOutput, maxInflated};
  return FoundOf(Look(std::move(options), py::none(),
                      [&](const InspectOptions& given) { return Inspect(source, given); }),
                 nullptr, strict);
}

// kelvane.diff: as kelvane-diff compares.
py::object DiffVersions(const PathLike& before, const PathLike& after, std::optional<unsigned> jobs,
                        std::optional<std::uint64_t> maxInflated) {
  DiffOptions options;
  options.jobs = jobs.value_or(0);
  options.budgets.maxInflatedBytes = maxInflated;
  options.containerDigests = true;
  const std::filesystem::path old = PathOf(before.object);
  const std::filesystem::path now = PathOf(after.object);
  Comparison comparison;
  {
    const py::gil_scoped_release unlocked;
    comparison = Diff(old, now, options);
  }
  return ComparisonObject(std::move(comparison));
}

}  // namespace

void BindWork(py::module_& m) {
  py::class_<Workers, std::shared_ptr<Workers>>(
      m, "Workers",
      "Threads that several extractions and tests share, started once for all of them with the "
      "first picture: give the same one to `extract` or `test` on many threads (a pool of "
      "Python threads over many containers), and their pictures are made side by side on these "
      "threads instead of on threads of each call's own; `jobs` then bounds how many of them a "
      "call takes at once (all of them by default; 1 still makes every picture on the calling "
      "thread). The outcome is the same as without them. `count` 0 takes one a hardware thread.",
      py::is_final())
      .def(py::init([](AnyInt count) {
             return std::make_shared<Workers>(count.object.cast<unsigned>());
           }),
           py::arg("count") = 0)
      .def_property_readonly("count", &Workers::count, "The threads.")
      .def("__repr__",
           [](const Workers& w) { return "kelvane.Workers(" + std::to_string(w.count()) + ")"; });

  m.def(
      "image_folder_of",
      [](const PathLike& source) { return PathText(ImageFolderOf(PathOf(source.object))); },
      py::arg("source"), "The image folder beside `source` that an extraction writes into.");

  m.def("extract", &ExtractFile, py::arg("path"), py::arg("folder") = py::none(),
        py::arg("jobs") = py::none(), py::kw_only(), py::arg("indices") = py::none(),
        py::arg("widths") = py::none(), py::arg("kinds") = py::none(),
        py::arg("max_output") = py::none(), py::arg("max_inflated") = py::none(),
        py::arg("wait") = false, py::arg("gallery") = false, py::arg("progress") = py::none(),
        py::arg("workers") = py::none(), py::arg("manifest") = py::none(),
        py::arg("update") = false, py::arg("no_clobber") = false, py::arg("delete") = false,
        "Extracts the pictures of the container at `path` into `folder` (by default its image "
        "folder beside it), as `kelvane-extract` does: the same files, byte for byte. Raises "
        "Error whenever `kelvane-extract` fails: when the run ends early (a broken picture, a "
        "budget, a folder in use), and as LayoutError when it reached its end in a container that "
        "does not hold every picture its directory describes (cut short: the command line's "
        "message, and in its `summary` what was written). A run that succeeds returns its "
        "summary. With `gallery`, the run also writes the page `index.html` of the pictures into "
        "the folder, as `kelvane-extract --gallery` does (`Summary.gallery`); an index.html there "
        "that no run wrote is kept, and the extraction raises FolderError before it writes "
        "anything.\n\n"
        "The Error that ends a run early has a `summary` too: what the run wrote until then (its "
        "files in place are whole), and in `summary.failed` the entry whose picture could not be "
        "made.\n\n"
        "With `workers`, the pictures are made on those threads, shared with the other calls "
        "given them.\n\n"
        "`manifest`: True writes the run's manifest (every entry with the SHA-256 of its data, "
        "file and pixels) into the folder as manifest.jsonl, a path writes it there. `update` "
        "leaves each file that holds the bytes the run would write as it stands (with the "
        "folder's manifest, a picture whose data and file are unchanged is not made at all); "
        "`no_clobber` leaves every file that stands; `delete` removes the pictures' files that "
        "the run neither wrote nor kept (`Summary.kept`, `Summary.removed`).\n\n"
        "On the main thread, Ctrl-C (or another signal whose handler raises) stops the work at "
        "once, waiting for the folder too, and is raised. An extraction that would wait for the "
        "one whose progress function makes it raises FolderError instead: that one cannot end "
        "before it.");

  m.def("diff", &DiffVersions, py::arg("before"), py::arg("after"), py::kw_only(),
        py::arg("jobs") = py::none(), py::arg("max_inflated") = py::none(),
        "Compares two versions, as `kelvane-diff` does: each a container, an image folder or a "
        "manifest. Pictures are paired by the same bytes, else the same pixels, else the same "
        "place; the Comparison holds every picture of both sides. Raises Error when a side "
        "cannot be read.");

  m.def("test", &TestFile, py::arg("path"), py::kw_only(), py::arg("jobs") = py::none(),
        py::arg("strict") = false, py::arg("max_output") = py::none(),
        py::arg("max_inflated") = py::none(), py::arg("workers") = py::none(),
        "Looks into the container at `path` as `kelvane-extract --test` does, reading it a piece "
        "at a time (the memory it takes does not grow with the file): its `passes` says whether "
        "an extraction would write every picture (with `strict`, and skip none). Its entries "
        "belong to no open container: use `kelvane.open` for their files.");
}

}  // namespace kelvane::python
