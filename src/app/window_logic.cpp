#include "app/window_logic.h"

#include <cstdio>
#include <utility>

#include "extract/image_folder.h"
#include "platform/exceptions.h"
#include "platform/text.h"

namespace kelvane::app {

std::string ErrorText(std::string_view message) {
  std::string text(message);
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
  return text;
}

std::string ProgressCaption(std::int64_t done, std::int64_t total) {
  const std::int64_t percent = total > 0 ? done * 100 / total : 0;
  return std::to_string(percent) + "% \u2014 " + std::string(kWindowCaption);
}

std::string RunSummaryText(const extract::RunSummary& summary, double seconds) {
  char time[32];
  std::snprintf(time, sizeof time, "%.1f s", seconds);
  return std::to_string(summary.pngFromBlocks) + " PNG from blocks, " +
         std::to_string(summary.storedPng) + " stored PNG, " + std::to_string(summary.unknown) +
         " unknown, " + std::to_string(summary.skipped) + " skipped, " + time;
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
  extract::RunSummary summary;
};

// The run's side: each line is handed over as it comes, so that the log fills while the run
// goes on; the window takes them in batches.
class WindowLogic::ReportingHost final : public extract::RunHost {
 public:
  explicit ReportingHost(Reports& reports) : reports_(reports) {}

  void AppendLine(std::string_view line) override {
    const std::lock_guard lock(reports_.mutex);
    reports_.lines.Add(line);
  }
  void ShowMessage(std::string_view text) override {
    const std::lock_guard lock(reports_.mutex);
    reports_.messages.emplace_back(text);
  }
  void OpenFolder(const std::filesystem::path&) override {
    // The run reached its end: the window opens the folder itself, on its own thread.
  }
  void Progress(std::int64_t done, std::int64_t total) override {
    reports_.done.store(done, std::memory_order_relaxed);
    reports_.total.store(total, std::memory_order_relaxed);
  }

 private:
  Reports& reports_;
};

WindowLogic::WindowLogic(WindowSkin& skin, extract::RunOptions options)
    : skin_(skin), options_(std::move(options)) {}

WindowLogic::~WindowLogic() {
  stop_.request_stop();
  runner_.reset();  // joins
}

template <class Handler>
void WindowLogic::Guarded(Handler handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    skin_.ShowMessage(ErrorText(error.what()), true);
  }
}

void WindowLogic::Browse() {
  if (Running()) return;
  Guarded([this] {
    std::filesystem::path folder = skin_.RememberedFolder();
    if (!sourcePath_.empty()) folder = sourcePath_.parent_path();
    const std::optional<std::filesystem::path> chosen = skin_.ChooseSource(folder);
    if (chosen) ChooseSource(*chosen);
  });
}

void WindowLogic::ChooseSource(const std::filesystem::path& source) {
  if (Running()) return;
  Guarded([&] {
    skin_.ShowSource(platform::PathText(source));
    sourcePath_ = source;
    imageFolder_ = extract::ImageFolderFor(source);
    if (source.has_parent_path()) skin_.RememberFolder(source.parent_path());
    extract::CreateImageFolder(imageFolder_);
  });
}

void WindowLogic::StartOrCancel() {
  if (Running()) {
    stop_.request_stop();
    return;
  }
  Start();
}

void WindowLogic::Start() {
  reports_ = std::make_shared<Reports>();
  stop_ = std::stop_source();
  started_ = std::chrono::steady_clock::now();
  shownPercent_ = -1;
  skin_.ShowRunning(true);
  skin_.ShowCaption(ProgressCaption(0, 1));
  runner_ = std::make_unique<std::jthread>([reports = reports_, source = sourcePath_,
                                            folder = imageFolder_, options = options_,
                                            stop = stop_.get_token()] {
    Reports::End end = Reports::End::Completed;
    std::string error;
    extract::RunSummary summary;
    {
      ReportingHost host(*reports);
      extract::ExtractionRun run(source, folder, host, options, stop);
      try {
        run.Execute();
        end = run.Summary().completed ? Reports::End::Completed : Reports::End::NoSource;
      } catch (const platform::ECancelled&) {
        end = Reports::End::Cancelled;
      } catch (const std::exception& e) {
        end = Reports::End::Failed;
        error = e.what();
      }
      summary = run.Summary();
    }
    const std::lock_guard lock(reports->mutex);
    reports->ended = true;
    reports->end = end;
    reports->error = std::move(error);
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
  if (!lines.Empty()) skin_.AppendLogLines(std::move(lines));
  for (const std::string& message : messages) skin_.ShowMessage(message, false);
  if (ended) {
    Finish();
    return;
  }
  const std::int64_t total = reports_->total.load();
  const std::int64_t percent = total > 0 ? reports_->done.load() * 100 / total : 0;
  if (percent != shownPercent_) {
    shownPercent_ = percent;
    skin_.ShowCaption(ProgressCaption(percent, 100));
  }
}

void WindowLogic::Finish() {
  runner_.reset();  // the run has ended: this only joins its thread
  const std::shared_ptr<Reports> reports = std::move(reports_);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  skin_.ShowRunning(false);
  skin_.ShowCaption(kWindowCaption);
  if (closeWhenStopped_) {
    skin_.CloseWindow();
    return;
  }
  std::string summary = RunSummaryText(reports->summary, seconds);
  switch (reports->end) {
    case Reports::End::Completed:
      if (!skin_.OpenFolder(imageFolder_)) {
        // No file manager: the log's last line names the folder; say so where it is seen.
        summary += "; pictures in " + platform::PathText(imageFolder_);
        skin_.ShowCaption(std::string(kWindowCaption) + " \u2014 " + summary);
      }
      break;
    case Reports::End::Cancelled: {
      LineBatch line;
      line.Add(kCancelledLine);
      skin_.AppendLogLines(std::move(line));
      break;
    }
    case Reports::End::Failed:
      skin_.ShowMessage(ErrorText(reports->error), true);
      break;
    case Reports::End::NoSource:
      break;
  }
  skin_.ShowSummary(summary);
}

bool WindowLogic::RequestClose() {
  if (!Running()) return true;
  closeWhenStopped_ = true;
  stop_.request_stop();
  return false;
}

}  // namespace kelvane::app
