#include "app/window_logic.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

#include "app/messages.h"
#include "extract/image_folder.h"
#include "extract/messages.h"
#include "extract/words.h"
#include "platform/exceptions.h"
#include "platform/file_io.h"
#include "platform/messages.h"
#include "platform/output_folder.h"
#include "platform/text.h"

namespace kelvane::app {

std::string ErrorText(std::string_view message) {
  std::string text(message);
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
  return text;
}

std::string ProgressCaption(std::int64_t done, std::int64_t total) {
  const std::int64_t percent = total > 0 ? done * 100 / total : 0;
  return platform::FormatText(kProgressCaption, {std::to_string(percent), kWindowCaption});
}

std::string RunSummaryText(const extract::RunSummary& summary, double seconds) {
  char tenths[32];
  std::snprintf(tenths, sizeof tenths, "%.1f", seconds);
  return platform::FormatText(
      kRunSummary, {std::to_string(summary.pngFromBlocks), std::to_string(summary.storedPng),
                    std::to_string(summary.unknown), std::to_string(summary.skipped), tenths});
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
  extract::RunSummary summary;
  std::optional<std::filesystem::path> openFolder;  // the run asked for it at its end
};

// The run's side: each line is handed over as it comes, so that the log fills while the run
// goes on; the window takes them in batches, and does what the run asks of the desktop on its
// own thread.
class WindowLogic::ReportingHost final : public extract::RunHost {
 public:
  explicit ReportingHost(Reports& reports) : reports_(reports) {}

  void AppendLine(std::string_view line) override {
    const std::lock_guard lock(reports_.mutex);
    reports_.lines.Add(line);
  }
  // The window shows the message alone, as the box it stands for.
  void ShowMessage(std::string_view text, std::string_view) override {
    const std::lock_guard lock(reports_.mutex);
    reports_.messages.emplace_back(text);
  }
  void OpenFolder(const std::filesystem::path& folder) override {
    const std::lock_guard lock(reports_.mutex);
    reports_.openFolder = folder;
  }
  void Progress(std::int64_t done, std::int64_t total) override {
    reports_.done.store(done, std::memory_order_relaxed);
    reports_.total.store(total, std::memory_order_relaxed);
  }

 private:
  Reports& reports_;
};

WindowLogic::WindowLogic(WindowControls& controls, Desktop& desktop, extract::RunOptions options)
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
    desktop_.ShowMessage(ErrorText(error.what()), true);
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
    imageFolder_ = extract::ImageFolderFor(source);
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
  // The source is opened here, before anything of the run shows: "file not found!" comes up
  // with the window as it was, and the run reads the file that was opened.
  // A folder, a device or a pipe is no file to read, as on Windows, where it does not open.
  std::optional<platform::InputFile> source = platform::InputFile::Open(sourcePath_);
  if (!source || !source->IsRegularFile()) {
    desktop_.ShowMessage(extract::kFileNotFound, false);
    return;
  }
  reports_ = std::make_shared<Reports>();
  stop_ = std::stop_source();
  started_ = std::chrono::steady_clock::now();
  shownPercent_ = -1;
  controls_.ShowRunning(true);
  controls_.ShowCaption(ProgressCaption(0, 1));
  try {
    StartRunner(std::move(*source));
  } catch (const std::system_error& e) {
    // No thread could be had for the run: the window is as it was, and says why.
    reports_.reset();
    controls_.ShowRunning(false);
    controls_.ShowCaption(kWindowCaption);
    desktop_.ShowMessage(ErrorText(e.what()), true);
  }
}

void WindowLogic::StartRunner(platform::InputFile source) {
  runner_ = std::make_unique<std::jthread>(
      [reports = reports_, path = sourcePath_, folder = imageFolder_, options = options_,
       stop = stop_.get_token(), file = std::move(source)]() mutable {
        Reports::End end = Reports::End::Completed;
        std::string error;
        std::string why;
        extract::RunSummary summary;
        {
          ReportingHost host(*reports);
          extract::ExtractionRun run(path, folder, host, options, stop);
          run.UseOpenedSource(std::move(file));
          try {
            run.Execute();
            end = run.Summary().completed ? Reports::End::Completed : Reports::End::NoSource;
          } catch (const platform::ECancelled&) {
            end = Reports::End::Cancelled;
          } catch (const platform::Exception& e) {
            end = Reports::End::Failed;
            error = e.what();
            why = extract::ErrorText(e, run.Summary().failed);
          } catch (const std::exception& e) {
            end = Reports::End::Failed;
            error = e.what();
            why = error;
          }
          summary = run.Summary();
        }
        const std::lock_guard lock(reports->mutex);
        reports->ended = true;
        reports->end = end;
        reports->error = std::move(error);
        reports->why = std::move(why);
        reports->summary = summary;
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
      // The run asked for its folder at its end; whether the file manager came is not checked.
      if (reports->openFolder) desktop_.OpenFolder(*reports->openFolder);
      break;
    case Reports::End::Cancelled: {
      LineBatch line;
      line.Add(platform::kCancelledMessage);
      controls_.AppendLogLines(std::move(line));
      break;
    }
    case Reports::End::Failed:
      desktop_.ShowMessage(ErrorText(reports->error), true);
      break;
    case Reports::End::NoSource:
      break;
  }
  std::string summary = RunSummaryText(reports->summary, seconds);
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
