// The work on a file: its extraction, its test a piece at a time, and its image folder; and what
// every inspection and extraction is asked for by Python's keywords.
#include <pybind11/stl.h>

#include <cstdint>
#include <map>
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
  // PyNumber_Long hands back a new reference, so it is stolen rather than borrowed; borrowing
  // would leak one. It converts as well as checks: 3.9 comes out as 3 and "12" as 12. A null
  // result means Python's own exception is already set, and the next line passes it on unchanged.
  const auto whole = py::reinterpret_steal<py::object>(PyNumber_Long(given.ptr()));
  if (!whole) throw py::error_already_set();
  // -1 is both a proper value and the mark of failure, so only PyErr_Occurred tells the two apart.
  // A number beyond 64 bits raises OverflowError here instead of wrapping.
  const long long value = PyLong_AsLongLong(whole.ptr());
  if (value == -1 && PyErr_Occurred()) throw py::error_already_set();
  return value;
}

// Turns numbers and pairs into inclusive ranges, a single number becoming a range of itself: [3,
// (10, 12)] gives {3, 3} and {10, 12}. None and an empty iterable both give an empty list, so
// callers cannot tell them apart. Order and duplicates are kept as given.
std::vector<Choice::Range> RangesOf(py::handle numbers) {
  std::vector<Choice::Range> ranges;
  if (numbers.is_none()) return ranges;
  // `n` is borrowed from the iterator and is good only until the next step, so its numbers are
  // copied out within the same turn.
  for (const py::handle n : py::iter(numbers)) {
    // Only a tuple inside the iterable is a pair; a list there goes to WholeNumber, which raises
    // TypeError. The argument itself is always iterated, so a bare (10, 12) means the two numbers
    // 10 and 12, while [(10, 12)] means the range.
    if (py::isinstance<py::tuple>(n)) {
      const auto range = py::reinterpret_borrow<py::tuple>(n);
      // The size is checked before the two elements are read; a tuple of one or three is refused
      // with its repr in the message.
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

// Accepts None, one word, or an iterable of words, and sends each word through the same `take`, so
// both forms are checked alike. The first word that fails raises, and nothing gathered before it
// is returned.
std::vector<Kind> KindsOf(py::handle words) {
  std::vector<Kind> kinds;
  if (words.is_none()) return kinds;
  const auto take = [&](py::handle word) {
    if (!py::isinstance<py::str>(word) && !py::isinstance<py::bytes>(word)) {
      throw py::type_error("a kind of picture is a word, not " + std::string(py::repr(word)));
    }
    // A str gives its UTF-8 bytes and a bytes object its content as it is, so 'x' and b'x' look up
    // the same name. The borrow does no conversion of its own; it relies on the isinstance check
    // above.
    const std::string name = py::isinstance<py::str>(word)
                                 ? std::string(py::str(word))
                                 : std::string(py::reinterpret_borrow<py::bytes>(word));
    const std::optional<Kind> kind = KindNamed(name);
    if (!kind) throw py::value_error("no kind of picture is called '" + name + "'");
    kinds.push_back(*kind);
  };
  // A str is iterable too, so without this branch one word would be split into its letters. Bytes
  // are a word only inside an iterable: given bare, they are iterated into integers, and `take`
  // refuses the first of those with TypeError.
  if (py::isinstance<py::str>(words)) {
    take(words);
  } else {
    for (const py::handle word : py::iter(words)) take(word);
  }
  return kinds;
}

// Shell patterns of file names: one, or any number.
std::vector<std::string> PatternsOf(py::handle names) {
  // The list stays empty for None and for an empty iterable, whereas an empty string, alone or
  // among others, raises ValueError.
  std::vector<std::string> patterns;
  if (names.is_none()) return patterns;
  const auto take = [&](py::handle name) {
    if (!py::isinstance<py::str>(name)) {
      throw py::type_error("a pattern of file names must be a str, not " +
                           std::string(py::str(py::type::of(name).attr("__name__"))));
    }
    std::string pattern;
    try {
      pattern = name.cast<std::string>();
    } catch (const py::cast_error&) {
      throw py::value_error("a pattern of file names must be text that UTF-8 can spell");
    }
    if (pattern.empty()) throw py::value_error("a pattern of file names cannot be empty");
    patterns.push_back(std::move(pattern));
  };
  // Both types iterate as integers, so this check comes before the loop: the message then names
  // the argument's type, not the int found inside it.
  if (py::isinstance<py::bytes>(names) || py::isinstance<py::bytearray>(names)) {
    throw py::type_error("names must be a str or an iterable of str, not " +
                         std::string(py::str(py::type::of(names).attr("__name__"))));
  }
  // One pattern must not be iterated: '*.png' would become the five patterns '*', '.', 'p', 'n'
  // and 'g'.
  if (py::isinstance<py::str>(names)) {
    take(names);
  } else {
    for (const py::handle name : py::iter(names)) take(name);
  }
  return patterns;
}

}  // namespace

// Converts the four selectors in a fixed order, so when several are wrong the exception is about
// the first of indices, widths, kinds and names. An argument of None leaves its list empty.
Choice ChoiceOf(py::handle indices, py::handle widths, py::handle kinds, py::handle names) {
  Choice choice;
  choice.indices = RangesOf(indices);
  choice.widths = RangesOf(widths);
  choice.kinds = KindsOf(kinds);
  choice.names = PatternsOf(names);
  return choice;
}

// Runs `look` under a Progress, which supplies the progress function and the stop token. `options`
// is taken by value because both fields are overwritten here, whatever the caller had put in them.
Inspection Look(InspectOptions options, py::handle progress,
                const std::function<Inspection(const InspectOptions&)>& look) {
  Progress report(py::reinterpret_borrow<py::object>(progress));
  return report.Run([&](ProgressFunction function, std::stop_token stop) {
    options.progress = std::move(function);
    options.stop = std::move(stop);
    // The options are passed on only once both fields are set, and the result, or an exception,
    // travels back through Run.
    return look(options);
  });
}

// None becomes a null pointer, meaning no shared threads. Otherwise the returned pointer shares
// ownership with the Python object, so the Workers outlive the call's use of them even if Python
// drops its last reference meanwhile.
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
                           const Numbers& widths, const Kinds& kinds, const Names& names,
                           std::optional<std::uint64_t> maxOutput,
                           std::optional<std::uint64_t> maxInflated, bool wait, bool gallery,
                           const ProgressCall& progress, const OptionalWorkers& workers,
                           const ManifestTarget& manifest, bool update, bool noClobber, bool remove,
                           bool keepGoing) {
  const std::filesystem::path source = PathOf(path.object);
  const std::filesystem::path into =
      folder.object.is_none() ? std::filesystem::path() : PathOf(folder.object);
  // The folder is worked out here, even when none was given, because the check below and the
  // Progress need its actual path. Extract itself still receives `into`, empty when the default is
  // meant.
  const std::filesystem::path target = into.empty() ? ImageFolderOf(source) : into;
  // A progress function may itself call extract. If that inner call waited for the folder of the
  // outer extraction, each would wait for the other, so it is refused at once. Without `wait` this
  // check does not apply.
  if (wait && ReportingInto::Reporting(target)) {
    throw Error(Code::Folder, target.native() +
                                  " is the image folder of the extraction whose progress "
                                  "function this is: waiting for it would never end");
  }
  ExtractOptions options;
  // None and 0 are the same request from here on. The budgets below differ in this: an absent one
  // stays an empty optional, distinct from a budget of 0.
  options.jobs = jobs.value_or(0);
  options.choice = ChoiceOf(indices.object, widths.object, kinds.object, names.object);
  options.budgets = {maxOutput, maxInflated};
  options.waitForFolder = wait;
  options.keepGoing = keepGoing;
  options.gallery = gallery;
  options.workers = WorkersOf(workers);
  // Both flags choose a value of the one field `existing`. Without this check the conditional
  // below would take `update` and silently drop `no_clobber`.
  if (update && noClobber) throw py::value_error("update and no_clobber cannot go together");
  options.existing = update      ? ExistingFiles::Update
                     : noClobber ? ExistingFiles::Keep
                                 : ExistingFiles::Replace;
  options.removeOthers = remove;
  // The bool is looked at before the path, since True is no path. True sets an empty path, which
  // stands for the manifest in the image folder; False and None leave the field untouched;
  // anything else must convert as a path.
  if (py::isinstance<py::bool_>(manifest.object)) {
    if (manifest.object.cast<bool>()) options.manifest = std::filesystem::path();
  } else if (!manifest.object.is_none()) {
    options.manifest = PathOf(manifest.object);
  }
  // Built after every argument has been converted, so a bad argument raises before the run starts.
  // It is given the resolved `target`, the same path the waiting check above asks about.
  Progress report(progress.object, target);
  ExtractSummary summary = report.Run([&](ProgressFunction function, std::stop_token stop) {
    options.progress = std::move(function);
    options.stop = std::move(stop);
    return Extract(source, into, options);
  });
  // What makes kelvane-extract fail makes the call fail too: a run that reached its end
  // in a container whose pictures are not all in it.
  if (!summary.complete) {
    // The run has already written its pictures by now, so the exception carries the summary; a
    // plain Error would lose the account of what is in the folder.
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
  // There is no progress function to call, yet the inspection still goes through Look so that it
  // gets the stop token. The null pointer tells FoundOf that no open container stands behind the
  // entries.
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
  // Both paths are read from Python objects, so this must happen before the GIL is released below.
  const std::filesystem::path old = PathOf(before.object);
  const std::filesystem::path now = PathOf(after.object);
  // Declared outside the block so that it outlives it. The block ends, and the GIL is taken back,
  // before ComparisonObject builds Python objects from the result; an exception from Diff also
  // takes the GIL back on its way out.
  Comparison comparison;
  {
    const py::gil_scoped_release unlocked;
    comparison = Diff(old, now, options);
  }
  return ComparisonObject(std::move(comparison));
}

// What a pack is asked for by Python's keywords.
PackOptions PackOptionsOf(const OptionalPathLike& output, bool inPlace, bool backup, bool dryRun,
                          std::optional<unsigned> jobs, const OptionalText& keep,
                          std::optional<std::uint64_t> maxOutput,
                          std::optional<std::uint64_t> maxInflated, bool wait) {
  PackOptions options;
  const bool toOutput = !output.object.is_none();
  // The three bools add up as integers, and exactly one must be true. Giving none makes 0, and
  // `output` together with `in_place` makes 2; both are refused.
  if (dryRun + inPlace + toOutput != 1) {
    throw py::value_error("give one of output, in_place and dry_run");
  }
  if (backup && !inPlace) throw py::value_error("backup goes with in_place");
  if (toOutput) options.output = PathOf(output.object);
  options.inPlace = inPlace;
  options.backup = backup;
  options.jobs = jobs.value_or(0);
  options.budgets = {maxOutput, maxInflated};
  options.waitForFile = wait;
  // With None, `conflicts` keeps its default, which is neither chosen nor named here. Any other
  // word than the two is refused first, so the conditional below can treat whatever is not "mine"
  // as "theirs".
  if (!keep.object.is_none()) {
    const std::string which = py::str(keep.object);
    if (which != "mine" && which != "theirs") {
      throw py::value_error("keep is 'mine' or 'theirs', not '" + which + "'");
    }
    options.conflicts = which == "mine" ? Conflicts::KeepMine : Conflicts::KeepTheirs;
  }
  return options;
}

// kelvane.pack: as kelvane-pack packs, carries (`base`) or writes a patch (`patch`).
PackReport PackFolder(const PathLike& original, const PathLike& folder,
                      const OptionalPathLike& output, const OptionalPathLike& base,
                      const OptionalPathLike& patch, bool inPlace, bool backup, bool dryRun,
                      const std::optional<std::map<std::string, std::string>>& names,
                      const OptionalText& keep, std::optional<unsigned> jobs,
                      std::optional<std::uint64_t> maxOutput,
                      std::optional<std::uint64_t> maxInflated, bool wait) {
  const std::filesystem::path from = PathOf(original.object);
  const std::filesystem::path pictures = PathOf(folder.object);
  PackOptions options;
  // Writing a patch and packing are two separate modes. The patch mode turns down every argument
  // that names another destination, and `base`, before any options are made.
  if (!patch.object.is_none()) {
    if (!output.object.is_none() || inPlace || dryRun || !base.object.is_none()) {
      throw py::value_error("a patch is written alone: without output, in_place, dry_run, base");
    }
    // PackOptionsOf insists on exactly one destination, and a patch has none of the three, its
    // path going to MakePatch separately. Passing no output and `dry_run` as true makes the sum 1
    // and satisfies the rule.
    options = PackOptionsOf(OptionalPathLike{py::none()}, false, false, true, jobs, keep, maxOutput,
                            maxInflated, wait);
  } else {
    options =
        PackOptionsOf(output, inPlace, backup, dryRun, jobs, keep, maxOutput, maxInflated, wait);
  }
  // Base and names are set after the branches because each branch assigns the whole of `options`;
  // set earlier, they would be overwritten.
  if (!base.object.is_none()) options.base = PathOf(base.object);
  // The pairs arrive sorted by the saved file name, the map's key, and not in the order of the
  // Python dict.
  if (names) options.names.assign(names->begin(), names->end());
  const std::optional<std::filesystem::path> patchPath =
      patch.object.is_none() ? std::nullopt : std::optional(PathOf(patch.object));
  // From here no Python object may be touched: everything needed is already in C++ values, the
  // patch's path included. The GIL is back when the function returns, before pybind11 converts the
  // report.
  const py::gil_scoped_release unlocked;
  return patchPath ? MakePatch(from, pictures, *patchPath, options) : Pack(from, pictures, options);
}

// kelvane.apply_patch: as kelvane-pack --apply applies.
PackReport ApplyPatchFile(const PathLike& container, const PathLike& patch,
                          const OptionalPathLike& output, bool rebase, bool inPlace, bool backup,
                          bool dryRun, const OptionalText& keep, std::optional<unsigned> jobs,
                          std::optional<std::uint64_t> maxOutput,
                          std::optional<std::uint64_t> maxInflated, bool wait) {
  // The same rule of one destination holds as for packing, and a breach of it raises before either
  // path is looked at.
  PackOptions options =
      PackOptionsOf(output, inPlace, backup, dryRun, jobs, keep, maxOutput, maxInflated, wait);
  options.rebase = rebase;
  const std::filesystem::path target = PathOf(container.object);
  const std::filesystem::path from = PathOf(patch.object);
  const py::gil_scoped_release unlocked;
  return ApplyPatch(target, from, options);
}

}  // namespace

void BindWork(py::module_& m) {
  // The shared_ptr holder is what lets WorkersOf cast the Python object to a shared_ptr; with
  // pybind11's default holder that cast would not work.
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

  // The names are matched to ExtractFile's parameters by position alone, so both lists must change
  // together; two swapped bools, such as `update` and `no_clobber`, would still compile. That is
  // also why `delete`, a reserved word in C++, can feed the parameter `remove`. Only path, folder
  // and jobs may be given by position.
  m.def("extract", &ExtractFile, py::arg("path"), py::arg("folder") = py::none(),
        py::arg("jobs") = py::none(), py::kw_only(), py::arg("indices") = py::none(),
        py::arg("widths") = py::none(), py::arg("kinds") = py::none(),
        py::arg("names") = py::none(), py::arg("max_output") = py::none(),
        py::arg("max_inflated") = py::none(), py::arg("wait") = false, py::arg("gallery") = false,
        py::arg("progress") = py::none(), py::arg("workers") = py::none(),
        py::arg("manifest") = py::none(), py::arg("update") = false, py::arg("no_clobber") = false,
        py::arg("delete") = false, py::arg("keep_going") = false,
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
        "made. With `keep_going`, a picture that cannot be made ends nothing: every other one is "
        "written, and at the end the call raises PictureError (as `kelvane-extract "
        "--keep-going` fails) whose `summary.failures` lists each entry that failed.\n\n"
        "`indices`, `widths`, `kinds` and `names` choose entries as --index, --width, --kind and "
        "--name do; `names` takes shell patterns of file names ('32-*.png').\n\n"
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

  // Only the two sides may be given by position, and their order matters: the first is the older
  // version.
  m.def("diff", &DiffVersions, py::arg("before"), py::arg("after"), py::kw_only(),
        py::arg("jobs") = py::none(), py::arg("max_inflated") = py::none(),
        "Compares two versions, as `kelvane-diff` does: each a container, an image folder or a "
        "manifest. Pictures are paired by the same bytes, else the same pixels, else the same "
        "place; the Comparison holds every picture of both sides. Raises Error when a side "
        "cannot be read.");

  // The defaults alone are not a valid call: with no output, in_place, dry_run or patch,
  // PackOptionsOf raises ValueError, so a caller has to say where the result goes.
  m.def("pack", &PackFolder, py::arg("original"), py::arg("folder"), py::arg("output") = py::none(),
        py::kw_only(), py::arg("base") = py::none(), py::arg("patch") = py::none(),
        py::arg("in_place") = false, py::arg("backup") = false, py::arg("dry_run") = false,
        py::arg("names") = py::none(), py::arg("keep") = py::none(), py::arg("jobs") = py::none(),
        py::arg("max_output") = py::none(), py::arg("max_inflated") = py::none(),
        py::arg("wait") = false,
        "Puts the pictures of `folder` back into the container `original`, as `kelvane-pack` "
        "does, writing the new container to `output` (or in its place with `in_place`; nothing "
        "with `dry_run`). With `base`, the folder holds edits made on the extraction of that "
        "other version: each is carried onto `original`'s picture of the same content, and an "
        "edit whose picture `original` changed too is refused unless `keep` is 'mine' or "
        "'theirs'. With `patch`, only the edits are written, as the patch file at that path. "
        "`names` maps the names files were saved under to the pictures' names. Returns the "
        "PackReport; raises RefusedError (with every refusal in its `refusals`) for what cannot "
        "be packed, and the package's other errors.");

  // `output` is the last argument that may be given by position, as in `pack`, and here too one of
  // output, in_place and dry_run has to be given.
  m.def("apply_patch", &ApplyPatchFile, py::arg("container"), py::arg("patch"),
        py::arg("output") = py::none(), py::kw_only(), py::arg("rebase") = false,
        py::arg("in_place") = false, py::arg("backup") = false, py::arg("dry_run") = false,
        py::arg("keep") = py::none(), py::arg("jobs") = py::none(),
        py::arg("max_output") = py::none(), py::arg("max_inflated") = py::none(),
        py::arg("wait") = false,
        "Applies the patch at `patch` to `container`, as `kelvane-pack --apply` does: to its "
        "base (checked by digests), or with `rebase` to another version, the edits carried by "
        "content as `pack` carries them from a base. Raises RefusedError for a patch refused "
        "(another base, a hostile or damaged patch, conflicts), nothing written then.");

  // Unlike in `extract`, `jobs` must be given by keyword here, since only `path` stands before the
  // keyword-only mark.
  m.def("test", &TestFile, py::arg("path"), py::kw_only(), py::arg("jobs") = py::none(),
        py::arg("strict") = false, py::arg("max_output") = py::none(),
        py::arg("max_inflated") = py::none(), py::arg("workers") = py::none(),
        "Looks into the container at `path` as `kelvane-extract --test` does, reading it a piece "
        "at a time (the memory it takes does not grow with the file): its `passes` says whether "
        "an extraction would write every picture (with `strict`, and skip none). Its entries "
        "belong to no open container: use `kelvane.open` for their files.");
}

}  // namespace kelvane::python
