#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <thread>

#include "cli/args.h"
#include "cli/console.h"
#include "platform/exceptions.h"
#include "platform/text.h"

namespace kelvane::cli {

// ---- StandardOutput ----

struct StandardOutput::Streams {};

StandardOutput::StandardOutput() {
  // A log read by a person appears line by line; one read by a program goes out in blocks.
  std::setvbuf(stdout, nullptr, ::isatty(STDOUT_FILENO) ? _IOLBF : _IOFBF, 1 << 16);
}

StandardOutput::~StandardOutput() = default;

void StandardOutput::Remember(int error) {
  if (error_.empty()) error_ = platform::SystemReason(error != 0 ? error : EIO);
  if (error == EPIPE) ReaderHasGone();
}

bool StandardOutput::ErrorIsTerminal() const {
  return ::isatty(STDERR_FILENO) != 0;
}

bool StandardOutput::OutputIsTerminal() const {
  return ::isatty(STDOUT_FILENO) != 0;
}

void StandardOutput::WriteBytes(std::span<const std::uint8_t> bytes) {
  EraseProgress(true);
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) Remember(errno);
}

void StandardOutput::EraseProgress(bool beforeLog) {
  if (progressShown_ == 0 || (beforeLog && ::isatty(STDOUT_FILENO) == 0)) return;
  ShowProgress("");
}

void StandardOutput::ShowProgress(std::string_view text) {
  const std::string line = OverLine(text, progressShown_);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  progressShown_ = platform::CountCharacters(text);
}

void StandardOutput::WriteLine(std::string_view line) {
  EraseProgress(true);
  errno = 0;
  if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() ||
      std::fputc('\n', stdout) == EOF) {
    Remember(errno);
  }
}

void StandardOutput::Flush() {
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) Remember(errno);
}

void StandardOutput::ReportLine(std::string_view line) {
  EraseProgress(false);
  Flush();
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

void StandardOutput::Report(std::string_view source, std::string_view message) {
  ReportLine(std::string(kProgramName) + ": " + std::string(source) + ": " + std::string(message));
}

// ---- InterruptWatch ----

// SIGINT, SIGTERM and SIGHUP are blocked in every thread and taken by a watcher thread.
struct InterruptWatch::Watcher {
  static constexpr int kWakeUp = SIGUSR1;  // sent by the destructor alone: time to go
  sigset_t signals;
  std::atomic<bool> done{false};
  std::thread thread;
};

InterruptWatch::InterruptWatch() : watcher_(std::make_unique<Watcher>()) {
  sigset_t& signals = watcher_->signals;
  sigemptyset(&signals);
  for (const int s : {SIGINT, SIGTERM, SIGHUP, Watcher::kWakeUp}) sigaddset(&signals, s);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);  // a closed pipe is a write error, not the end of the program
  ::signal(SIGXFSZ, SIG_IGN);  // a file past the size limit too ("File too large")
  try {
    watcher_->thread = std::thread([this] {
      for (;;) {
        int s = 0;
        if (sigwait(&watcher_->signals, &s) != 0) continue;
        if (s == Watcher::kWakeUp) {
          if (watcher_->done.load()) return;
          continue;
        }
        int none = 0;
        if (received_.compare_exchange_strong(none, s)) stop_.request_stop();
      }
    });
  } catch (const std::system_error&) {
    // No thread can be had (a limit of processes or of memory): the signals keep their default,
    // which ends the program at once. What a killed run leaves, the next run removes.
    pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
  }
}

InterruptWatch::~InterruptWatch() {
  if (!watcher_->thread.joinable()) return;
  watcher_->done.store(true);
  pthread_kill(watcher_->thread.native_handle(), Watcher::kWakeUp);
  watcher_->thread.join();
}

}  // namespace kelvane::cli
