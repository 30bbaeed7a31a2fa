// What the window does, once for every window toolkit: the source chosen by Browse (or given on
// the command line, or dropped on the window) and its image folder, the run on a thread of its
// own with its log lines, progress, Cancel and end, the error display rule, and the texts the
// window shows. A toolkit's window (its skin) draws the controls, hands the user's actions to
// this logic, calls Poll() on its own thread while a run is under way, and implements the two
// seams below: what the window shows, and what the desktop does for it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "app/log_document.h"
#include "kelvane/kelvane.h"
#include "platform/file_io.h"

namespace kelvane::app {

// How an error that ends a handler is shown: its message, with a full stop added when the
// message's last character sorts after ".".
std::string ErrorBoxText(std::string_view message);

// "37% — Kelvane": the window caption while a run is under way.
std::string ProgressCaption(std::int64_t done, std::int64_t total);

// The one-line summary of a run that ended: pictures written by kind, skipped, time.
std::string RunSummaryText(const Counts& counts, double seconds);

// What the window shows: its controls. Called on the window's own thread only.
class WindowControls {
 public:
  virtual ~WindowControls() = default;
  virtual void ShowSource(std::string_view text) = 0;  // the source box
  virtual void AppendLogLines(LineBatch lines) = 0;    // the log
  // A run started (Start reads "Cancel", Browse is disabled) or ended.
  virtual void ShowRunning(bool running) = 0;
  virtual void ShowCaption(std::string_view caption) = 0;
  virtual void ShowSummary(std::string_view summary) = 0;  // beside the log, not in it
  // Closes the window (after a close that had to wait for a run to stop).
  virtual void CloseWindow() = 0;
};

// What the desktop does for the window. Called on the window's own thread only.
class Desktop {
 public:
  virtual ~Desktop() = default;
  // The modal open dialog with the filter "RAW|*.raw" and no initial folder (where it opens is
  // the desktop's choice); the chosen file, or nothing when the user cancels.
  virtual std::optional<std::filesystem::path> ChooseSource() = 0;
  // A modal message box captioned kApplicationTitle with one OK button (and the error icon).
  virtual void ShowMessage(std::string_view text, bool error) = 0;
  // Opens `folder` in the file manager, without waiting; false when it could not be done.
  virtual bool OpenFolder(const std::filesystem::path& folder) = 0;
};

class WindowLogic {
 public:
  // `controls` and `desktop` must outlive the logic. `options` are those of every run (the
  // logic sets its own log, progress, stop and folder).
  WindowLogic(WindowControls& controls, Desktop& desktop, ExtractOptions options = {});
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
  // The user began to press "Start" (or "Cancel"): the mouse button or the key went down.
  void StartPressed();
  // "Start", or "Cancel" while a run is under way. A press that began while the button read
  // "Cancel" was meant for "Cancel" and starts nothing, however soon after the run it ends;
  // every press that began with the window idle starts a run.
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

  void Start();
  // The run's thread. Throws std::system_error when it cannot be started.
  void StartRunner();
  void Finish();
  // Runs `handler`; an error leaving it is shown in an error box.
  template <class Handler>
  void Guarded(Handler handler);

  WindowControls& controls_;
  Desktop& desktop_;
  ExtractOptions options_;
  std::filesystem::path sourcePath_;
  std::filesystem::path imageFolder_;
  std::shared_ptr<Reports> reports_;
  std::stop_source stop_;
  std::unique_ptr<std::jthread> runner_;
  std::chrono::steady_clock::time_point started_;
  std::int64_t shownPercent_ = -1;
  bool pressBeganWhileRunning_ = false;
  bool closeWhenStopped_ = false;
  bool polling_ = false;
};

}  // namespace kelvane::app
