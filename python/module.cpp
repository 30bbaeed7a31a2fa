// kelvane._kelvane: the library's API for Python. The package kelvane (python/kelvane) wraps it
// in Python's own terms; this module keeps to the API's: every call lets go of the interpreter
// while the library works, and takes it back only to report progress.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "kelvane/kelvane.h"

namespace py = pybind11;

namespace {

using Code = kelvane::Error::Code;

// The names of the package's exception classes (kelvane.Error and those under it, defined in
// Python) that the API's errors of each code are raised as.
struct ErrorClass {
  const char* name;
  Code code;
};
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
  return py::reinterpret_steal<py::str>(
      PyUnicode_DecodeUTF8(text.data(), static_cast<py::ssize_t>(text.size()), "replace"));
}

// A path given by Python: the bytes of the file system's encoding (os.fsencode), as the system
// takes them, so that any name a file has can be given.
std::filesystem::path PathOf(const py::bytes& path) {
  return std::filesystem::path(std::string(path));
}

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

// Whether this is the interpreter's main thread, the one that Python's signal handlers run on.
bool OnMainThread() {
  const py::object main = py::module_::import("threading").attr("main_thread")();
  return main.attr("ident").cast<unsigned long>() == PyThread_get_thread_ident();
}

// The work of one call, with the interpreter let go, and the caller's progress function. On the
// main thread the work goes on a thread of its own while this one waits for it: every few
// hundredths of a second, and whenever the work has reported, it takes the interpreter back,
// calls the function with what was reported, in order, and lets Python's signal handlers run, so
// that Ctrl-C stops the work (waiting for a folder too) at once. On any other thread, where no
// signal handler runs, the work goes on the caller's thread and calls the function itself. Once
// the function returns False or raises, or a handler raises, the work is asked to stop, and what
// was raised is raised once the work has ended.
class Progress {
 public:
  explicit Progress(py::object function) : function_(std::move(function)) {}

  // Runs `work(progress, stop)` and gives what it gives.
  template <typename Work>
  auto Run(const Work& work) {
    using Result = decltype(work(kelvane::ProgressFunction{}, std::stop_token{}));
    std::optional<Result> result;
    std::exception_ptr error;
    const auto perform = [&](kelvane::ProgressFunction function) {
      try {
        result.emplace(work(std::move(function), stop_.get_token()));
      } catch (...) {
        error = std::current_exception();
      }
    };
    if (OnMainThread()) {
      const py::gil_scoped_release free;
      std::optional<std::jthread> worker;
      try {
        worker.emplace([&] {
          perform(Queued());
          const std::lock_guard lock(mutex_);
          finished_ = true;
          changed_.notify_all();
        });
      } catch (const std::system_error&) {
        perform(Inline());  // no thread for the work: it goes on this one
      }
      if (worker) Serve();
    } else {
      const py::gil_scoped_release free;
      perform(Inline());
    }
    if (error) {
      try {
        std::rethrow_exception(error);
      } catch (const kelvane::Error&) {
        RaiseIfRaised();
        throw;
      }
    }
    RaiseIfRaised();
    return std::move(*result);
  }

 private:
  // Most reports that wait for the caller's thread; the work waits while there are more.
  static constexpr std::size_t kMostWaiting = 4096;

  // Calls the function with the interpreter held; the caller holds it.
  void Call(std::int64_t done, std::int64_t total) {
    if (stop_.stop_requested() || function_.is_none()) return;
    try {
      const py::object said = function_(done, total);
      if (said.is(py::bool_(false))) stop_.request_stop();
    } catch (py::error_already_set& e) {
      Raised(std::move(e));
    }
  }

  void Raised(py::error_already_set error) {
    if (!raised_) raised_ = std::make_unique<py::error_already_set>(std::move(error));
    stop_.request_stop();
    const std::lock_guard lock(mutex_);
    room_.notify_all();
  }

  // The progress function for work on the caller's own thread.
  kelvane::ProgressFunction Inline() {
    if (function_.is_none()) return {};
    return [this](std::int64_t done, std::int64_t total) {
      if (stop_.stop_requested()) return;
      py::gil_scoped_acquire hold;
      Call(done, total);
    };
  }

  // The progress function for work on a thread of its own: the reports wait for Serve.
  kelvane::ProgressFunction Queued() {
    if (function_.is_none()) return {};
    return [this](std::int64_t done, std::int64_t total) {
      std::unique_lock lock(mutex_);
      room_.wait(lock, [&] { return waiting_.size() < kMostWaiting || stop_.stop_requested(); });
      if (stop_.stop_requested()) return;
      waiting_.emplace_back(done, total);
      changed_.notify_all();
    };
  }

  // On the caller's thread, the interpreter let go, until the work has ended: hands its reports
  // to the function and lets the signal handlers run.
  void Serve() {
    std::unique_lock lock(mutex_);
    std::deque<std::pair<std::int64_t, std::int64_t>> reports;
    for (;;) {
      changed_.wait_for(lock, std::chrono::milliseconds(50),
                        [&] { return finished_ || !waiting_.empty(); });
      reports.swap(waiting_);
      const bool finished = finished_;
      room_.notify_all();
      lock.unlock();
      {
        py::gil_scoped_acquire hold;
        for (const auto& [done, total] : reports) Call(done, total);
        if (!raised_ && PyErr_CheckSignals() != 0) Raised(py::error_already_set());
      }
      reports.clear();
      if (finished) return;
      lock.lock();
    }
  }

  // Raises what the function or a signal handler raised, if anything did.
  void RaiseIfRaised() {
    if (raised_) {
      py::error_already_set error = std::move(*raised_);
      raised_.reset();
      throw error;
    }
  }

  py::object function_;
  std::stop_source stop_;
  std::unique_ptr<py::error_already_set> raised_;
  std::mutex mutex_;
  std::condition_variable changed_;  // a report waits, or the work has ended
  std::condition_variable room_;     // there is room for reports, or the work is to stop
  std::deque<std::pair<std::int64_t, std::int64_t>> waiting_;
  bool finished_ = false;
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
  d["passes_strictly"] = found.passesStrictly;
  d["ending"] = found.ending ? py::object(EntryDict(*found.ending)) : py::none();
  return d;
}

using Ranges = std::vector<std::pair<std::int64_t, std::int64_t>>;

// Sets in `options` what inspections and extractions share, and does `work` with them while other
// Python threads run (Progress::Run).
template <typename Options, typename Work>
auto WithOptions(Options options, unsigned jobs, const Ranges& indices, const Ranges& widths,
                 const std::vector<std::string>& kinds, std::optional<std::uint64_t> maxOutput,
                 std::optional<std::uint64_t> maxInflated, py::object progress, const Work& work) {
  options.jobs = jobs;
  options.choice = ChoiceOf(indices, widths, kinds);
  options.budgets = {maxOutput, maxInflated};
  Progress report(std::move(progress));
  return report.Run([&](kelvane::ProgressFunction function, std::stop_token stop) {
    options.progress = std::move(function);
    options.stop = std::move(stop);
    return work(options);
  });
}

// The binding library's one-time NumPy set-up, made when the module is imported, under the
// import's lock: made by the first pixels() instead, two threads at once would wait for each
// other (one holding the interpreter in the set-up, the other importing NumPy for it). Without
// NumPy the package works but for pixels().
void SetUpNumpy() {
  try {
    py::module_::import("numpy");
    (void)py::dtype::of<std::uint8_t>();
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_ImportError)) throw;
  }
}

// Every error of the library raised as the package's exception of its code.
void BindErrors() {
  // The package gives the module, once it is imported, what an error is raised as: its classes
  // by name (`_errors`) and the makers of its Summary and Inspection (`_summary`,
  // `_inspection`), kept as attributes of the module itself.
  py::register_exception_translator([](std::exception_ptr raised) {
    try {
      if (raised) std::rethrow_exception(raised);
    } catch (const kelvane::Error& e) {
      const py::module_ module = py::module_::import("kelvane._kelvane");
      const char* name = "Error";
      for (const ErrorClass& c : kErrorClasses) {
        if (c.code == e.code()) name = c.name;
      }
      const py::dict classes = module.attr("_errors");
      const py::object cls = classes.contains(name) ? classes[name] : classes["Error"];
      py::object instance = cls(Text(e.what()));
      instance.attr("reason") = Text(e.reason());
      instance.attr("brief") = Text(e.brief());
      // What an extraction did before it ended, or what an inspection had found.
      if (const auto* run = dynamic_cast<const kelvane::ExtractError*>(&e)) {
        instance.attr("summary") = module.attr("_summary")(SummaryDict(run->summary()));
      } else if (const auto* look = dynamic_cast<const kelvane::InspectError*>(&e)) {
        instance.attr("found") = module.attr("_inspection")(InspectionDict(look->found()));
      }
      PyErr_SetObject(cls.ptr(), instance.ptr());
    }
  });
}

// The container read whole into memory: its header and entries, its inspection, an entry's file
// and pixels.
void BindContainer(py::module_& m) {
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
            auto pixels = std::make_unique<kelvane::Pixels>();
            {
              py::gil_scoped_release free;
              *pixels = c.DecodePixels(index, kelvane::Budgets{std::nullopt, maxInflated});
            }
            // The array keeps the pixels the library made: no copy.
            kelvane::Pixels* held = pixels.release();
            py::capsule owner(held, [](void* p) { delete static_cast<kelvane::Pixels*>(p); });
            const auto h = static_cast<py::ssize_t>(held->height);
            const auto w = static_cast<py::ssize_t>(held->width);
            return py::array(
                py::array_t<std::uint8_t>({h, w, py::ssize_t{4}}, held->rgba.data(), owner));
          },
          py::arg("index"), py::arg("max_inflated"));
}

// Reading a container: from a file, or from bytes in memory.
void BindOpening(py::module_& m) {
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
        // Any object with the buffer protocol (bytes, bytearray, memoryview, a NumPy array), its
        // bytes in C order: one that does not lie in memory in that order (a slice with a step,
        // a transposed array) is copied so first, as bytes(memoryview(data)) gives it.
        Py_buffer view;
        if (PyObject_GetBuffer(data.ptr(), &view, PyBUF_FULL_RO) != 0)
          throw py::error_already_set();
        const struct Release {
          Py_buffer& view;
          ~Release() { PyBuffer_Release(&view); }
        } release{view};
        std::vector<std::uint8_t> copy;
        std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(view.buf),
                                            static_cast<std::size_t>(view.len));
        if (!PyBuffer_IsContiguous(&view, 'C')) {
          copy.resize(static_cast<std::size_t>(view.len));
          if (PyBuffer_ToContiguous(copy.data(), &view, view.len, 'C') != 0) {
            throw py::error_already_set();
          }
          bytes = copy;
        }
        py::gil_scoped_release free;
        return kelvane::Container::FromBytes(bytes);
      },
      py::arg("data"), "A copy of a container in memory.");
}

// The image folder of a source, the inspection of a file a piece at a time, and extraction.
void BindFunctions(py::module_& m) {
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
        const kelvane::ExtractSummary summary =
            WithOptions(std::move(options), jobs, indices, widths, kinds, maxOutput, maxInflated,
                        std::move(progress), [&](const kelvane::ExtractOptions& given) {
                          return kelvane::Extract(sourcePath, folderPath, given);
                        });
        // What makes kelvane-extract fail makes the call fail too: a run that reached its end
        // in a container whose pictures are not all in it.
        if (!summary.complete) {
          throw kelvane::ExtractError(
              kelvane::Error(Code::Layout, kelvane::DamageText(summary.counts)), summary);
        }
        return SummaryDict(summary);
      },
      py::arg("source"), py::arg("folder"), py::arg("jobs"), py::arg("indices"), py::arg("widths"),
      py::arg("kinds"), py::arg("max_output"), py::arg("max_inflated"), py::arg("wait"),
      py::arg("gallery"), py::arg("progress"));
}

}  // namespace

PYBIND11_MODULE(_kelvane, m) {
  m.doc() = "kelvane's library: the pictures of resource containers (use the package kelvane)";
  SetUpNumpy();
  m.attr("API_VERSION") = py::make_tuple(KELVANE_API_VERSION_MAJOR, KELVANE_API_VERSION_MINOR);
  m.def("version", &kelvane::Version, "The version of the library.");
  BindErrors();
  BindContainer(m);
  BindOpening(m);
  BindFunctions(m);
}
