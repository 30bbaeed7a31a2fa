// kelvane._kelvane: the library's API for Python. The package kelvane (python/kelvane) wraps it
// in Python's own terms; this module keeps to the API's: every call lets go of the interpreter
// while the library works, and takes it back only to report progress.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "kelvane/kelvane.h"

namespace py = pybind11;

namespace {

using Code = kelvane::Error::Code;

// The package's exception classes (kelvane.Error and those under it, defined in Python) that the
// API's errors of each code are raised as, looked up by name when one is raised.
struct ErrorClass {
  const char* name;
  Code code;
};
// The translator starts from the name Error and changes it only where a code matches, so a code
// without a row here is raised as the plain class. Keep one row for each code: of two that match,
// the later would win.
const ErrorClass kErrorClasses[] = {
    {"NotFoundError", Code::NotFound},
    {"LayoutError", Code::Layout},
    {"PictureError", Code::Picture},
    {"OutputBudgetError", Code::OutputBudget},
    {"InflateBudgetError", Code::InflateBudget},
    {"FolderError", Code::Folder},
    {"OutputError", Code::Output},
    {"CancelledError", Code::Cancelled},
    {"OutOfMemoryError", Code::OutOfMemory},
    {"InvalidArgumentError", Code::InvalidArgument},
};

// Text of the library (well-formed UTF-8, but for a name of the file system that is not) as a
// Python string.
py::str Text(const std::string& text) {
  // PyUnicode_DecodeUTF8 hands over a new reference, so it is stolen: borrowing would count it
  // twice and leak the string. With "replace", bytes that are not UTF-8 become U+FFFD where strict
  // decoding would raise.
  return py::reinterpret_steal<py::str>(
      PyUnicode_DecodeUTF8(text.data(), static_cast<py::ssize_t>(text.size()), "replace"));
}

// A path given by Python: the bytes of the file system's encoding (os.fsencode), as the system
// takes them, so that any name a file has can be given.
std::filesystem::path PathOf(const py::bytes& path) {
  // The std::string takes a copy of the bytes, so the path stays usable while the interpreter is
  // let go of, when no Python object may be touched.
  return std::filesystem::path(std::string(path));
}

// Builds the API's choice from Python's (first, last) pairs and kind words, in the order given; an
// empty list adds nothing to it. WithOptions calls this before the work starts, so an unknown word
// ends the call as a ValueError before the library has done any of it.
kelvane::Choice ChoiceOf(const std::vector<std::pair<std::int64_t, std::int64_t>>& indices,
                         const std::vector<std::pair<std::int64_t, std::int64_t>>& widths,
                         const std::vector<std::string>& kinds) {
  kelvane::Choice choice;
  for (const auto& [first, last] : indices) choice.indices.push_back({first, last});
  for (const auto& [first, last] : widths) choice.widths.push_back({first, last});
  for (const std::string& word : kinds) {
    const std::optional<kelvane::Kind> kind = kelvane::KindNamed(word);
    if (!kind) throw py::value_error("no kind of picture is called '" + word + "'");
    choice.kinds.push_back(*kind);
  }
  return choice;
}

// Calls the caller's progress function, with the interpreter held, from the thread that works.
// Once it returns False or raises, the work is asked to stop; what it raised is raised again
// once the work has ended.
class Progress {
 public:
  explicit Progress(py::object function) : function_(std::move(function)) {}

  // The function returned keeps a pointer to this object, so the Progress must outlive the work;
  // in WithOptions it is a local that does. When the caller gave None the result is empty, and
  // nothing here takes the interpreter back during the work.
  kelvane::ProgressFunction Function() {
    if (function_.is_none()) return {};
    return [this](std::int64_t done, std::int64_t total) {
      // Looked at before the interpreter is taken, so that reports still coming after a stop
      // neither wait for it nor call the caller's function again.
      if (stop_.stop_requested()) return;
      py::gil_scoped_acquire hold;
      try {
        const py::object result = function_(done, total);
        // Identity with False is tested, not falsehood: a function that returns nothing gives
        // None, and None or 0 lets the work go on.
        if (result.is(py::bool_(false))) stop_.request_stop();
      } catch (py::error_already_set& e) {
        // Moved into the member while the interpreter is still held, since the exception owns
        // Python objects; it waits there for RaiseIfRaised.
        raised_ = std::make_unique<py::error_already_set>(std::move(e));
        stop_.request_stop();
      }
    };
  }
  std::stop_token Token() const { return stop_.get_token(); }
  // Raises what the function raised, if it did.
  void RaiseIfRaised() {
    if (raised_) {
      py::error_already_set error = std::move(*raised_);
      raised_.reset();
      throw error;
    }
  }

 private:
  py::object function_;
  std::stop_source stop_;
  std::unique_ptr<py::error_already_set> raised_;
};

py::dict CountsDict(const kelvane::Counts& c) {
  py::dict d;
  d["png_from_blocks"] = c.pngFromBlocks;
  d["stored_png"] = c.storedPng;
  d["unknown"] = c.unknown;
  d["skipped"] = c.skipped;
  d["repeated"] = c.repeated;
  d["taken"] = c.taken;
  d["total_entries"] = c.totalEntries;
  d["past_end"] = c.pastEnd;
  d["before_start"] = c.beforeStart;
  return d;
}

py::dict EntryDict(const kelvane::Entry& e) {
  py::dict d;
  d["index"] = e.index;
  d["data_start"] = e.dataStart;
  d["data_length"] = e.dataLength;
  d["holds_picture"] = e.holdsPicture;
  d["width"] = e.width;
  // The kind is read only for an entry that holds a picture. The cast to py::object gives both
  // arms of the choice one type, as in the lines below.
  d["kind"] = e.holdsPicture ? py::object(py::str(kelvane::KindName(e.kind))) : py::none();
  d["file_name"] = e.fileName;
  d["height"] = e.height;
  d["action"] = e.action ? py::object(py::str(kelvane::ActionName(*e.action))) : py::none();
  d["repeats"] = e.action == kelvane::Action::Repeat ? py::object(py::int_(e.repeats)) : py::none();
  d["reason"] = e.reason.empty() ? py::object(py::none()) : py::object(Text(e.reason));
  d["bytes"] = e.bytes;
  d["pixel_bytes"] = e.pixelBytes;
  return d;
}

// Serves a finished extraction and, through the exception translator, one that ended in an
// ExtractError. The counts lie at the top level here, while InspectionDict nests them under
// "counts". The keys `gallery` and `failed` are left out, not set to None, when there is nothing
// to tell, so a reader must test for them. Paths go out as bytes, so that a name that is not UTF-8
// survives.
py::dict SummaryDict(const kelvane::ExtractSummary& summary) {
  py::dict d = CountsDict(summary.counts);
  d["folder"] = py::bytes(summary.folder.native());
  d["bytes_written"] = summary.bytesWritten;
  d["bytes_inflated"] = summary.bytesInflated;
  d["complete"] = summary.complete;
  if (!summary.gallery.empty()) d["gallery"] = py::bytes(summary.gallery.native());
  if (summary.failed) d["failed"] = EntryDict(*summary.failed);
  return d;
}

py::dict InspectionDict(const kelvane::Inspection& found) {
  py::dict d;
  d["counts"] = CountsDict(found.counts);
  py::list entries;
  for (const kelvane::Entry& e : found.entries) entries.append(EntryDict(e));
  d["entries"] = entries;
  d["nothing"] = found.nothing;
  d["failed"] = found.failed;
  d["stored_bytes"] = found.storedBytes;
  d["pixel_bytes"] = found.pixelBytes;
  d["inflated_bytes"] = found.inflatedBytes;
  d["ends_at"] = found.endsAt;
  d["stopped_at_budget"] = found.stoppedAtBudget;
  d["passes"] = found.passes;
  return d;
}

using Ranges = std::vector<std::pair<std::int64_t, std::int64_t>>;

// Sets in `options` what inspections and extractions share, and does `work` with them while other
// Python threads run: the caller's progress function may stop it, and what that raised is raised
// again once the work has ended.
template <typename Options, typename Work>
auto WithOptions(Options options, unsigned jobs, const Ranges& indices, const Ranges& widths,
                 const std::vector<std::string>& kinds, std::optional<std::uint64_t> maxOutput,
                 std::optional<std::uint64_t> maxInflated, py::object progress, const Work& work) {
  options.jobs = jobs;
  options.choice = ChoiceOf(indices, widths, kinds);
  options.budgets = {maxOutput, maxInflated};
  // Declared outside the scope that frees the interpreter, because it owns Python objects: it is
  // destroyed after `free` has taken the interpreter back, on return as on a throw.
  Progress report(std::move(progress));
  options.progress = report.Function();
  options.stop = report.Token();
  try {
    // Must stay inside the try block. On a throw, unwinding destroys `free` before the handler
    // runs, so RaiseIfRaised touches Python with the interpreter held. On return, the result is
    // made first and the interpreter taken back after it.
    const py::gil_scoped_release free;
    return work(options);
  } catch (const kelvane::Error&) {
    // An exception kept from the caller's function takes the place of the library's error: a
    // KeyboardInterrupt raised in a report reaches the caller as itself. After a plain False none
    // is kept, and the bare throw passes on the library's error with its full type, by which the
    // translator tells an ExtractError.
    report.RaiseIfRaised();
    throw;
  }
}

}  // namespace

PYBIND11_MODULE(_kelvane, m) {
  m.doc() = "kelvane's library: the pictures of resource containers (use the package kelvane)";
  m.attr("API_VERSION") = py::make_tuple(KELVANE_API_VERSION_MAJOR, KELVANE_API_VERSION_MINOR);
  m.def("version", &kelvane::Version, "The version of the library.");

  // Turns a kelvane::Error that leaves a bound function into the package's exception. An exception
  // of another type escapes this try block again, which is how pybind11 comes to ask the next
  // translator. The lambda captures nothing, as pybind11 takes a plain function pointer here.
  py::register_exception_translator([](std::exception_ptr raised) {
    try {
      if (raised) std::rethrow_exception(raised);
    } catch (const kelvane::Error& e) {
      const char* name = "Error";
      for (const ErrorClass& c : kErrorClasses) {
        if (c.code == e.code()) name = c.name;
      }
      const py::module_ package = py::module_::import("kelvane");
      const py::object cls = package.attr(name);
      py::object instance = cls(Text(e.what()));
      instance.attr("reason") = Text(e.reason());
      // What an extraction did before it ended, as the package's Summary.
      if (const auto* run = dynamic_cast<const kelvane::ExtractError*>(&e)) {
        // Only an ExtractError carries a summary, so no such attribute is set here on other
        // errors.
        instance.attr("summary") = package.attr("_summary")(SummaryDict(run->summary()));
      }
      PyErr_SetObject(cls.ptr(), instance.ptr());
    }
  });

  // No constructor is bound, so Python gets a Container only from `open` or `from_bytes`.
  py::class_<kelvane::Container>(m, "Container", "A container, read whole into memory.")
      .def_property_readonly("header",
                             [](const kelvane::Container& c) {
                               const kelvane::Header& h = c.header();
                               py::dict d;
                               d["marker"] = h.marker;
                               d["base"] = h.base;
                               d["size"] = h.size;
                               d["pheader"] = h.pheader;
                               d["delta"] = h.delta;
                               d["offset"] = h.offset;
                               d["picbase"] = h.picbase;
                               return d;
                             })
      .def_property_readonly("source_bytes", &kelvane::Container::sourceBytes)
      .def_property_readonly("entry_count", &kelvane::Container::entryCount)
      .def(
          "entry",
          [](const kelvane::Container& c, std::int64_t i) { return EntryDict(c.entry(i)); },
          py::arg("index"))
      .def(
          "inspect",
          [](const kelvane::Container& c, unsigned jobs, const Ranges& indices,
             const Ranges& widths, const std::vector<std::string>& kinds,
             std::optional<std::uint64_t> maxOutput, std::optional<std::uint64_t> maxInflated,
             py::object progress) {
            return InspectionDict(WithOptions(
                kelvane::InspectOptions{}, jobs, indices, widths, kinds, maxOutput, maxInflated,
                std::move(progress),
                [&](const kelvane::InspectOptions& options) { return c.Inspect(options); }));
          },
          py::arg("jobs"), py::arg("indices"), py::arg("widths"), py::arg("kinds"),
          py::arg("max_output"), py::arg("max_inflated"), py::arg("progress"))
      .def(
          "file",
          [](const kelvane::Container& c, std::int64_t index,
             std::optional<std::uint64_t> maxOutput, std::optional<std::uint64_t> maxInflated) {
            // Declared outside the inner scope so as to outlive it: the file is made without the
            // interpreter, but py::bytes, which copies it, needs the interpreter back.
            std::vector<std::uint8_t> bytes;
            {
              py::gil_scoped_release free;
              bytes = c.File(index, kelvane::Budgets{maxOutput, maxInflated});
            }
            return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
          },
          py::arg("index"), py::arg("max_output"), py::arg("max_inflated"))
      .def(
          "pixels",
          [](const kelvane::Container& c, std::int64_t index,
             std::optional<std::uint64_t> maxInflated) {
            // On the heap, since the array returned goes on using these pixels after the call has
            // ended.
            auto pixels = std::make_unique<kelvane::Pixels>();
            {
              py::gil_scoped_release free;
              *pixels = c.DecodePixels(index, kelvane::Budgets{std::nullopt, maxInflated});
            }
            // The array keeps the pixels the library made: no copy.
            kelvane::Pixels* held = pixels.release();
            // The capsule becomes the array's base: NumPy holds it as long as the array or a view
            // of it lives, and then the deleter frees the pixels.
            py::capsule owner(held, [](void* p) { delete static_cast<kelvane::Pixels*>(p); });
            // The shape is rows, columns and four channels, packed without gaps: a picture 3 wide
            // and 2 high has the shape (2, 3, 4) and 24 bytes, and its last pixel begins at byte 1
            // * 12 + 2 * 4 = 20.
            const auto h = static_cast<py::ssize_t>(held->height);
            const auto w = static_cast<py::ssize_t>(held->width);
            return py::array(
                py::array_t<std::uint8_t>({h, w, py::ssize_t{4}}, held->rgba.data(), owner));
          },
          py::arg("index"), py::arg("max_inflated"));

  m.def(
      "open",
      [](const py::bytes& path) {
        const std::filesystem::path name = PathOf(path);
        py::gil_scoped_release free;
        return kelvane::Container::Open(name);
      },
      py::arg("path"), "Reads the container at the path (bytes of the file system's encoding).");
  m.def(
      "from_bytes",
      [](const py::object& data) {
        // Any object with the buffer protocol (bytes, bytearray, memoryview, a NumPy array).
        const py::buffer_info info = data.cast<py::buffer>().request();
        const std::span<const std::uint8_t> bytes(
            static_cast<const std::uint8_t*>(info.ptr),
            static_cast<std::size_t>(info.size * info.itemsize));
        // Declared after `info`, so destroyed before it: releasing the buffer calls into Python
        // and needs the interpreter back. Until then `info` holds the memory that `bytes` only
        // points into.
        py::gil_scoped_release free;
        return kelvane::Container::FromBytes(bytes);
      },
      py::arg("data"), "A copy of a container in memory.");

  m.def(
      "image_folder_of",
      [](const py::bytes& source) {
        const std::string native = kelvane::ImageFolderOf(PathOf(source)).native();
        return py::bytes(native);
      },
      py::arg("source"));

  m.def(
      "inspect",
      [](const py::bytes& source, unsigned jobs, const Ranges& indices, const Ranges& widths,
         const std::vector<std::string>& kinds, std::optional<std::uint64_t> maxOutput,
         std::optional<std::uint64_t> maxInflated, py::object progress) {
        const std::filesystem::path sourcePath = PathOf(source);
        return InspectionDict(WithOptions(kelvane::InspectOptions{}, jobs, indices, widths, kinds,
                                          maxOutput, maxInflated, std::move(progress),
                                          [&](const kelvane::InspectOptions& options) {
                                            return kelvane::Inspect(sourcePath, options);
                                          }));
      },
      py::arg("source"), py::arg("jobs"), py::arg("indices"), py::arg("widths"), py::arg("kinds"),
      py::arg("max_output"), py::arg("max_inflated"), py::arg("progress"),
      "Looks into the container at the path a piece at a time, as kelvane-extract --test does.");

  m.def(
      "extract",
      [](const py::bytes& source, const py::bytes& folder, unsigned jobs, const Ranges& indices,
         const Ranges& widths, const std::vector<std::string>& kinds,
         std::optional<std::uint64_t> maxOutput, std::optional<std::uint64_t> maxInflated,
         bool wait, bool gallery, py::object progress) {
        kelvane::ExtractOptions options;
        options.waitForFolder = wait;
        options.gallery = gallery;
        const std::filesystem::path sourcePath = PathOf(source);
        const std::filesystem::path folderPath = PathOf(folder);
        // Set only when the extraction returns. One that throws an ExtractError leaves through
        // WithOptions, and its summary reaches Python as an attribute of the exception instead.
        const kelvane::ExtractSummary summary =
            WithOptions(std::move(options), jobs, indices, widths, kinds, maxOutput, maxInflated,
                        std::move(progress), [&](const kelvane::ExtractOptions& given) {
                          return kelvane::Extract(sourcePath, folderPath, given);
                        });
        return SummaryDict(summary);
      },
      py::arg("source"), py::arg("folder"), py::arg("jobs"), py::arg("indices"), py::arg("widths"),
      py::arg("kinds"), py::arg("max_output"), py::arg("max_inflated"), py::arg("wait"),
      py::arg("gallery"), py::arg("progress"));
}
