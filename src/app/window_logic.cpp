#include "app/window_logic.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

#include "app/messages.h"
#include "platform/exceptions.h"
#include "platform/file_io.h"
#include "platform/messages.h"
#include "platform/output_folder.h"
#include "platform/text.h"

namespace kelvane::app {

std::string ErrorBoxText(std::string_view message) {
  std::string text(message);
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
  return text;
}

std::string ProgressCaption(std::int64_t done, std::int64_t total) {
  const std::int64_t percent = total > 0 ? done * 100 / total : 0;
  return platform::FormatText(kProgressCaption, {std::to_string(percent), kWindowCaption});
}

std::string RunSummaryText(const Counts& counts, double seconds) {
  char tenths[32];
  std::snprintf(tenths, sizeof tenths, "%.1f", seconds);
  return platform::FormatText(
      kRunSummary, {std::to_string(counts.pngFromBlocks), std::to_string(counts.storedPng),
                    std::to_string(counts.unknown), std::to_string(counts.skipped), tenths});
}

// What the run's thread reports, waiting for the window's thread to take it.
struct WindowLogic::Reports {
  enum class End { Completed, NoSource, Failed, Cancelled };

  std::mutex mutex;
  LineBatch lines;
  std::vector<std::string> messages;
  std::atomic<std::int64_t> done{0};
  std::atomic<std::int64_t> total{0};
  bool ended = false;
  End end = End::Completed;
  std::string error;
  std::string why;  // for a run that failed: where and why, as the command line says it
  Counts counts;
};

WindowLogic::WindowLogic(WindowControls& controls, Desktop& desktop, ExtractOptions options)
    : controls_(controls), desktop_(desktop), options_(std::move(options)) {}

WindowLogic::~WindowLogic() {
  stop_.request_stop();
  runner_.reset();  // joins
}

template <class Handler>
void WindowLogic::Guarded(Handler handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    desktop_.ShowMessage(ErrorBoxText(error.what()), true);
  }
}

void WindowLogic::Browse() {
  if (Running()) return;
  Guarded([this] {
    const std::optional<std::filesystem::path> chosen = desktop_.ChooseSource();
    if (chosen) ChooseSource(*chosen);
  });
}

void WindowLogic::ChooseSource(const std::filesystem::path& source) {
  if (Running()) return;
  Guarded([&] {
    controls_.ShowSource(platform::PathText(source));
    sourcePath_ = source;
    imageFolder_ = ImageFolderOf(source);
    platform::CreateImageFolder(imageFolder_);
  });
}

void WindowLogic::StartPressed() {
  pressBeganWhileRunning_ = Running();
}

void WindowLogic::StartOrCancel() {
  const bool meantForCancel = std::exchange(pressBeganWhileRunning_, false);
  if (Running()) {
    stop_.request_stop();
    return;
  }
  if (meantForCancel) return;
  Start();
}

void WindowLogic::Start() {
  // The source is looked at here, before anything of the run shows: "file not found!" comes up
  // with the window as it was. A folder, a device or a pipe is no file to read, as on Windows,
  // where it does not open.
  const std::optional<platform::InputFile> source = platform::InputFile::Open(sourcePath_);
  if (!source || !source->IsRegularFile()) {
    desktop_.ShowMessage(kFileNotFound, false);
    return;
  }
  reports_ = std::make_shared<Reports>();
  stop_ = std::stop_source();
  started_ = std::chrono::steady_clock::now();
  shownPercent_ = -1;
  controls_.ShowRunning(true);
  controls_.ShowCaption(ProgressCaption(0, 1));
  try {
    StartRunner();
  } catch (const std::system_error& e) {
    // No thread could be had for the run: the window is as it was, and says why.
    reports_.reset();
    controls_.ShowRunning(false);
    controls_.ShowCaption(kWindowCaption);
    desktop_.ShowMessage(ErrorBoxText(e.what()), true);
  }
}

void WindowLogic::StartRunner() {
  ExtractOptions options = options_;
  options.makeFolder = false;  // Browse made it
  options.stop = stop_.get_token();
  // The run's side: each line is handed over as it comes, so that the log fills while the run
  // goes on; the window takes them in batches.
  options.log = [reports = reports_.get()](const std::string& line) {
    const std::lock_guard lock(reports->mutex);
    reports->lines.Add(line);
  };
  options.progress = [reports = reports_.get()](std::int64_t done, std::int64_t total) {
    reports->done.store(done, std::memory_order_relaxed);
    reports->total.store(total, std::memory_order_relaxed);
  };
  runner_ = std::make_unique<std::jthread>([reports = reports_, path = sourcePath_,
                                            folder = imageFolder_, options = std::move(options)] {
    Reports::End end = Reports::End::Completed;
    std::string error;
    std::string why;
    Counts counts;
    try {
      counts = Extract(path, folder, options).counts;
    } catch (const ExtractError& e) {
      counts = e.summary().counts;
      if (e.code() == Error::Code::Cancelled) {
        end = Reports::End::Cancelled;
      } else if (e.code() == Error::Code::NotFound && e.brief() == kFileNotFound) {
        // The one message box of the run, for a source it cannot open: no error.
        end = Reports::End::NoSource;
        const std::lock_guard lock(reports->mutex);
        reports->messages.push_back(e.brief());
      } else {
        end = Reports::End::Failed;
        error = e.brief();
        why = e.what();
      }
    } catch (const std::exception& e) {
      end = Reports::End::Failed;
      error = e.what();
      why = error;
    }
    const std::lock_guard lock(reports->mutex);
    reports->ended = true;
    reports->end = end;
    reports->error = std::move(error);
    reports->why = std::move(why);
    reports->counts = counts;
  });
}

void WindowLogic::Poll() {
  // A modal box shown from here runs the window's event loop, whose timer calls this again: the
  // inner call does nothing, and the outer one goes on when the box has gone.
  if (!reports_ || polling_) return;
  polling_ = true;
  struct Done {
    bool& polling;
    ~Done() { polling = false; }
  } done{polling_};
  LineBatch lines;
  std::vector<std::string> messages;
  bool ended = false;
  {
    const std::lock_guard lock(reports_->mutex);
    std::swap(lines, reports_->lines);
    messages.swap(reports_->messages);
    ended = reports_->ended;
  }
  if (!lines.Empty()) controls_.AppendLogLines(std::move(lines));
  for (const std::string& message : messages) desktop_.ShowMessage(message, false);
  if (ended) {
    Finish();
    return;
  }
  const std::int64_t total = reports_->total.load();
  const std::int64_t percent = total > 0 ? reports_->done.load() * 100 / total : 0;
  if (percent != shownPercent_) {
    shownPercent_ = percent;
    controls_.ShowCaption(ProgressCaption(percent, 100));
  }
}

void WindowLogic::Finish() {
  runner_.reset();  // the run has ended: this only joins its thread
  const std::shared_ptr<Reports> reports = std::move(reports_);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  controls_.ShowRunning(false);
  controls_.ShowCaption(kWindowCaption);
  if (closeWhenStopped_) {
    controls_.CloseWindow();
    return;
  }
  switch (reports->end) {
    case Reports::End::Completed:
      // A run that reached its end opens its folder; whether the file manager came is not
      // checked.
      desktop_.OpenFolder(imageFolder_);
      break;
    case Reports::End::Cancelled: {
      LineBatch line;
      line.Add(platform::kCancelledMessage);
      controls_.AppendLogLines(std::move(line));
      break;
    }
    case Reports::End::Failed:
      desktop_.ShowMessage(ErrorBoxText(reports->error), true);
      break;
    case Reports::End::NoSource:
      break;
  }
  std::string summary = RunSummaryText(reports->counts, seconds);
  // The box and the log keep their few words; the summary beside the log says where and why.
  if (reports->end == Reports::End::Failed) {
    summary += '\n';
    summary += platform::FormatText(kRunEndedBecause, {reports->why});
  }
  controls_.ShowSummary(summary);
}

bool WindowLogic::RequestClose() {
  if (!Running()) return true;
  closeWhenStopped_ = true;
  stop_.request_stop();
  return false;
}

}  // namespace kelvane::app
