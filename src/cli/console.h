// What kelvane-extract needs of its console, one implementation per operating system
// (console_posix.cpp, console_windows.cpp): its output streams, and the requests to stop.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

namespace kelvane::cli {

// The log on standard output and the reports on standard error, as UTF-8 text (a console on
// Windows is written to in UTF-16). Remembers the first error a write to standard output met (a
// full disk, a pipe closed by its reader), so that the program can report it and fail.
class StandardOutput {
 public:
  StandardOutput();
  ~StandardOutput();
  StandardOutput(const StandardOutput&) = delete;
  StandardOutput& operator=(const StandardOutput&) = delete;

  void WriteLine(std::string_view line);
  void Flush();
  // "kelvane-extract: SOURCE: MESSAGE" on standard error, after the log written so far.
  void Report(std::string_view source, std::string_view message);
  // A line of its own on standard error, after the log written so far.
  void ReportLine(std::string_view line);
  // The reason of the first error, or "" when there was none.
  const std::string& Error() const { return error_; }
  // Whether that error was that nobody reads standard output any more (a pipe whose reader
  // closed it). `gone` is called once when that happens.
  bool ReaderGone() const { return readerGone_; }
  void OnReaderGone(std::function<void()> gone) { onReaderGone_ = std::move(gone); }

  // Whether standard error is a terminal (a console), where a line can be drawn over.
  bool ErrorIsTerminal() const;
  // Whether standard output is a terminal (a console).
  bool OutputIsTerminal() const;
  // `bytes` on standard output as they are (a picture's file), after what was written so far.
  void WriteBytes(std::span<const std::uint8_t> bytes);
  // Draws `text` on standard error over the progress line drawn last; "" erases it. Whatever
  // is written to a terminal on either stream erases it first.
  void ShowProgress(std::string_view text);
  // What is written to draw `text` over a line of `shown` characters: a carriage return, the
  // text, and blanks over what is left of the old line.
  static std::string OverLine(std::string_view text, std::size_t shown);

 private:
  struct Streams;
  void Remember(int error);
  // The reader of standard output has gone.
  void ReaderHasGone();
  // Erases the progress line before the terminal shows anything else.
  void EraseProgress(bool beforeLog);
  std::unique_ptr<Streams> streams_;
  std::string error_;
  bool readerGone_ = false;
  std::function<void()> onReaderGone_;
  std::size_t progressShown_ = 0;  // the characters of the progress line on the screen
};

// Turns the requests to stop (Ctrl-C, a termination request, a hang-up; on Windows Ctrl-C,
// Ctrl-Break and the console's closing) into a stop request, so that a run stops at its next
// cancel point instead of dying with a picture half written. Construct before any other thread
// starts.
class InterruptWatch {
 public:
  InterruptWatch();
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  std::stop_token Token() const { return stop_.get_token(); }
  // The signal number the exit status is made of (128 + it), or 0 when nothing asked to stop.
  int Received() const { return received_.load(); }

 private:
  struct Watcher;
  std::stop_source stop_;
  std::atomic<int> received_{0};
  std::unique_ptr<Watcher> watcher_;
};

}  // namespace kelvane::cli
