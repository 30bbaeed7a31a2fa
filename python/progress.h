// The progress of one call of the module: its work done while other Python threads run, and
// the caller's function told how far it is.
#pragma once

#include <pybind11/pybind11.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "kelvane/kelvane.h"

namespace kelvane::python {

namespace py = pybind11;

// Whether this is the interpreter's main thread, the one that Python's signal handlers run on.
bool OnMainThread();

// While one lives, the thread that made it counts as running the progress function of an
// extraction into `folder` (if one is given).
class ReportingInto {
 public:
  explicit ReportingInto(const std::optional<std::filesystem::path>& folder);
  ~ReportingInto();
  ReportingInto(const ReportingInto&) = delete;
  ReportingInto& operator=(const ReportingInto&) = delete;

  // Whether this thread runs the progress function of an extraction into `folder` now: an
  // extraction that waited for that folder from there would wait for ever.
  static bool Reporting(const std::filesystem::path& folder);

 private:
  bool counted_;
};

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
  // `function`: None, or what is called with (done, total). `reportsInto`: the image folder of
  // the extraction whose progress this is, if it is one.
  explicit Progress(py::object function, std::optional<std::filesystem::path> reportsInto = {})
      : function_(std::move(function)), reportsInto_(std::move(reportsInto)) {}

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
    const ReportingInto reporting(reportsInto_);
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
  std::optional<std::filesystem::path> reportsInto_;
  std::stop_source stop_;
  std::unique_ptr<py::error_already_set> raised_;
  std::mutex mutex_;
  std::condition_variable changed_;  // a report waits, or the work has ended
  std::condition_variable room_;     // there is room for reports, or the work is to stop
  std::deque<std::pair<std::int64_t, std::int64_t>> waiting_;
  bool finished_ = false;
};

}  // namespace kelvane::python
