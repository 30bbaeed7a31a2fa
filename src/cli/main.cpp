// kelvane-extract: for each SOURCE, what "Browse" and then "Start" do in the window.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cli/args.h"
#include "extract/image_folder.h"
#include "extract/run.h"
#include "platform/exceptions.h"
#include "platform/file_manager.h"
#include "platform/heap.h"

namespace {

using kelvane::cli::kProgramName;

// The log on standard output and the reports on standard error. Remembers the first error a
// write to standard output met (a full disk, a pipe closed by its reader), so that the program
// can report it and fail.
class StandardOutput {
 public:
  StandardOutput() {
    // A log read by a person appears line by line; one read by a program goes out in blocks.
    std::setvbuf(stdout, nullptr, ::isatty(STDOUT_FILENO) ? _IOLBF : _IOFBF, 1 << 16);
  }
  void WriteLine(std::string_view line) {
    errno = 0;
    if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() ||
        std::fputc('\n', stdout) == EOF) {
      Remember();
    }
  }
  void Flush() {
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) Remember();
  }
  // "kelvane-extract: SOURCE: MESSAGE" on standard error, after the log written so far.
  void Report(std::string_view source, std::string_view message) {
    Flush();
    std::fprintf(stderr, "%.*s: %.*s: %.*s\n", static_cast<int>(kProgramName.size()),
                 kProgramName.data(), static_cast<int>(source.size()), source.data(),
                 static_cast<int>(message.size()), message.data());
  }
  // The reason of the first error, or "" when there was none.
  const std::string& Error() const { return error_; }

 private:
  void Remember() {
    if (error_.empty()) error_ = kelvane::platform::SystemReason(errno != 0 ? errno : EIO);
  }
  std::string error_;
};

// Turns SIGINT, SIGTERM and SIGHUP into a stop request: the signals are blocked in every thread
// and a watcher thread takes them, so that a run stops at its next cancel point instead of
// dying with a picture half written. Construct before any other thread starts.
class SignalWatch {
 public:
  SignalWatch() {
    sigemptyset(&signals_);
    for (const int s : {SIGINT, SIGTERM, SIGHUP, kWakeUp}) sigaddset(&signals_, s);
    pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
    ::signal(SIGPIPE, SIG_IGN);  // a closed pipe is a write error, not the end of the program
    watcher_ = std::thread([this] {
      for (;;) {
        int s = 0;
        if (sigwait(&signals_, &s) != 0) continue;
        if (s == kWakeUp) {
          if (done_.load()) return;
          continue;
        }
        if (received_.exchange(s) == 0) stop_.request_stop();
      }
    });
  }
  ~SignalWatch() {
    done_.store(true);
    pthread_kill(watcher_.native_handle(), kWakeUp);
    watcher_.join();
  }
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  std::stop_token Token() const { return stop_.get_token(); }
  // The signal that stopped the runs, or 0.
  int Received() const { return received_.load(); }

 private:
  static constexpr int kWakeUp = SIGUSR1;  // sent by the destructor alone: time to go
  sigset_t signals_;
  std::stop_source stop_;
  std::atomic<int> received_{0};
  std::atomic<bool> done_{false};
  std::thread watcher_;
};

class ConsoleHost final : public kelvane::extract::RunHost {
 public:
  ConsoleHost(std::string_view source, const kelvane::cli::Arguments& args, StandardOutput& out)
      : source_(source), args_(args), out_(out) {}

  void AppendLine(std::string_view line) override {
    if (!args_.quiet) out_.WriteLine(line);
  }
  void ShowMessage(std::string_view text) override {
    notFound_ = true;
    out_.Report(source_, text);
  }
  void OpenFolder(const std::filesystem::path& folder) override {
    if (args_.open && !kelvane::platform::OpenInFileManager(folder)) {
      out_.Report(source_, "warning: the file manager (xdg-open) could not be started");
    }
  }
  bool NotFound() const { return notFound_; }

 private:
  std::string_view source_;
  const kelvane::cli::Arguments& args_;
  StandardOutput& out_;
  bool notFound_ = false;
};

enum class Outcome { Ran, Failed, Interrupted };

// Browse, then Start, for one source.
Outcome Extract(const std::string& source, const kelvane::cli::Arguments& args,
                StandardOutput& out, std::stop_token stop) {
  ConsoleHost host(source, args, out);
  const std::filesystem::path folder = kelvane::extract::ImageFolderFor(source);
  bool createdFolder = false;
  Outcome outcome = Outcome::Failed;
  try {
    createdFolder = kelvane::extract::CreateImageFolder(folder);
    kelvane::extract::RunOptions options;
    options.maxOutputBytes = args.maxOutput;
    options.waitForFolder = args.wait;
    options.jobs = args.jobs;
    kelvane::extract::ExtractionRun run(source, folder, host, options, stop);
    run.Execute();
    const kelvane::extract::RunSummary& summary = run.Summary();
    if (summary.completed) {
      outcome = Outcome::Ran;
      if (summary.skipped > 0) {
        out.Report(source, std::to_string(summary.skipped) +
                                (summary.skipped == 1 ? " picture skipped" : " pictures skipped"));
        if (args.strict) outcome = Outcome::Failed;
      }
    }
  } catch (const kelvane::platform::ECancelled&) {
    out.Report(source, "interrupted");
    outcome = Outcome::Interrupted;
  } catch (const std::exception& e) {
    out.Report(source, e.what());
  }
  out.Flush();
  // A folder made for a run that wrote nothing into it goes again (rmdir removes only an empty
  // folder).
  if (outcome != Outcome::Ran && createdFolder) ::rmdir(folder.c_str());
  return outcome;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const auto parsed = kelvane::cli::ParseArgs(args);
  switch (parsed.action) {
    case kelvane::cli::Arguments::Action::Help:
      std::fputs(kelvane::cli::UsageText().c_str(), stdout);
      return std::fflush(stdout) == 0 ? kelvane::cli::kExitSuccess : kelvane::cli::kExitRunFailed;
    case kelvane::cli::Arguments::Action::UsageError:
      std::fprintf(stderr, "%s: %s\n%s", kProgramName.data(), parsed.error.c_str(),
                   kelvane::cli::UsageText().c_str());
      return kelvane::cli::kExitUsage;
    case kelvane::cli::Arguments::Action::Run:
      break;
  }
  kelvane::platform::KeepHeapForReuse();
  const SignalWatch signals;
  StandardOutput out;
  bool allRan = true;
  for (const std::string& source : parsed.sources) {
    const Outcome outcome = Extract(source, parsed, out, signals.Token());
    if (outcome == Outcome::Interrupted || signals.Received() != 0) break;
    allRan = outcome == Outcome::Ran && allRan;
  }
  out.Flush();
  if (signals.Received() != 0) return 128 + signals.Received();
  if (!out.Error().empty()) {
    std::fprintf(stderr, "%s: write error: %s\n", kProgramName.data(), out.Error().c_str());
    return kelvane::cli::kExitRunFailed;
  }
  return allRan ? kelvane::cli::kExitSuccess : kelvane::cli::kExitRunFailed;
}
