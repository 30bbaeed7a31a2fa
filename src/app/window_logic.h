// What the window does, once for every window toolkit: the source chosen by Browse (or given on
// the command line, or dropped on the window) and its image folder, the run on a thread of its
// own with its log lines, progress, Cancel and end, the error display rule, and the texts the
// window shows. A toolkit's window (its skin) draws the controls, hands the user's actions to
// this logic, calls Poll() on its own thread while a run is under way, and does what the logic
// asks of it through WindowSkin.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/log_document.h"
#include "extract/run.h"

namespace kelvane::app {

// The window's own texts.
inline constexpr std::string_view kWindowCaption = "Kelvane";
inline constexpr std::string_view kApplicationTitle = "Kelvane :)";  // message boxes, task bar
inline constexpr std::string_view kBrowseCaption = "Browse";
inline constexpr std::string_view kStartCaption = "Start";
inline constexpr std::string_view kCancelCaption = "Cancel";
inline constexpr std::string_view kCancelledLine = "The run was cancelled.";

// How an error that ends a handler is shown: its message, with a full stop added when the
// message's last character sorts after ".".
std::string ErrorText(std::string_view message);

// "37% — Kelvane": the window caption while a run is under way.
std::string ProgressCaption(std::int64_t done, std::int64_t total);

// The one-line summary of a run that ended: pictures written by kind, skipped, time.
std::string RunSummaryText(const extract::RunSummary& summary, double seconds);

// What the logic asks of the window toolkit. Called on the window's own thread only.
class WindowSkin {
 public:
  virtual ~WindowSkin() = default;
  // The modal open dialog, starting in `folder` (empty: wherever the toolkit likes); the chosen
  // file, or nothing when the user cancels.
  virtual std::optional<std::filesystem::path> ChooseSource(
      const std::filesystem::path& folder) = 0;
  // A modal message box captioned kApplicationTitle with one OK button (and the error icon).
  virtual void ShowMessage(std::string_view text, bool error) = 0;
  // Opens `folder` in the file manager; false when it could not be done.
  virtual bool OpenFolder(const std::filesystem::path& folder) = 0;
  virtual void ShowSource(std::string_view text) = 0;  // the source box
  virtual void AppendLogLines(LineBatch lines) = 0;    // the log
  // A run started (Start reads "Cancel", Browse is disabled) or ended.
  virtual void ShowRunning(bool running) = 0;
  virtual void ShowCaption(std::string_view caption) = 0;
  virtual void ShowSummary(std::string_view summary) = 0;  // beside the log, not in it
  // The folder the open dialog started in last time, kept between sessions.
  virtual std::filesystem::path RememberedFolder() = 0;
  virtual void RememberFolder(const std::filesystem::path& folder) = 0;
  // Closes the window (after a close that had to wait for a run to stop).
  virtual void CloseWindow() = 0;
};

class WindowLogic {
 public:
  // `skin` must outlive the logic. `options` are those of every run.
  explicit WindowLogic(WindowSkin& skin, extract::RunOptions options = {});
  // Stops a run under way and waits for it.
  ~WindowLogic();
  WindowLogic(const WindowLogic&) = delete;
  WindowLogic& operator=(const WindowLogic&) = delete;

  // "Browse": the open dialog, then ChooseSource with the chosen file.
  void Browse();
  // A source chosen by Browse, given on the command line or dropped on the window: shown in the
  // source box, remembered with its image folder, the folder created (one level) unless a
  // directory stands there. Errors are shown, not thrown. Ignored while a run is under way.
  void ChooseSource(const std::filesystem::path& source);
  // "Start", or "Cancel" while a run is under way.
  void StartOrCancel();
  // The user closes the window: true when it may close now; false when a run had to be
  // stopped first, and the window is closed (CloseWindow) once it has.
  bool RequestClose();
  // Takes what the run reported since the last call (log lines, progress, its end) and shows
  // it. Call every 50 ms or so while Running().
  void Poll();

  bool Running() const { return runner_ != nullptr; }
  const std::filesystem::path& SourcePath() const { return sourcePath_; }
  const std::filesystem::path& ImageFolder() const { return imageFolder_; }

 private:
  struct Reports;
  class ReportingHost;

  void Start();
  void Finish();
  // Runs `handler`; an error leaving it is shown in an error box.
  template <class Handler>
  void Guarded(Handler handler);

  WindowSkin& skin_;
  extract::RunOptions options_;
  std::filesystem::path sourcePath_;
  std::filesystem::path imageFolder_;
  std::shared_ptr<Reports> reports_;
  std::stop_source stop_;
  std::unique_ptr<std::jthread> runner_;
  std::chrono::steady_clock::time_point started_;
  std::int64_t shownPercent_ = -1;
  bool closeWhenStopped_ = false;
  bool polling_ = false;
};

}  // namespace kelvane::app
