/*
 * Starts a child program with its output and error streams sent to files, then lets the caller
 * poll, signal or wait for it through the process handle kept in process_. A start that fails does
 * not throw: its message is kept in startError_, process_ stays -1, and Wait hands the message
 * back as the error text. Wait sets reaped_, after which Running and Signal return false and the
 * destructor only closes the handle.
 */
#include <windows.h>
// psapi.h needs windows.h first.
#include <psapi.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "support/process.h"
#include "support/process_capture.h"

namespace kelvane::testing {
namespace {

HANDLE AsHandle(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

// One argument of a command line, quoted as the C runtime splits it again.
std::wstring Quoted(const std::wstring& argument) {
  // An empty argument must still be quoted, or it would vanish from the command line.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring quoted = L"\"";
  for (auto it = argument.begin();; ++it) {
    // Backslashes are special only before a quote, so each run is counted before it is written.
    // For example, a\"b becomes "a\\\"b": one backslash before the quote turns into 1 * 2 + 1 = 3.
    std::size_t backslashes = 0;
    while (it != argument.end() && *it == L'\\') {
      ++it;
      ++backslashes;
    }
    if (it == argument.end()) {
      quoted.append(backslashes * 2, L'\\');
      break;
    }
    if (*it == L'"') {
      quoted.append(backslashes * 2 + 1, L'\\');
    } else {
      quoted.append(backslashes, L'\\');
    }
    quoted.push_back(*it);
  }
  quoted.push_back(L'"');
  return quoted;
}

std::wstring Wide(const std::string& utf8) {
  // A path built from char8_t text converts from UTF-8 whatever the active code page is.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())).native();
}

HANDLE OpenForChild(const std::filesystem::path& path) {
  // TRUE makes the handle inheritable; without it the child could not use it as a standard stream.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

ChildProcess::ChildProcess(const std::filesystem::path& program,
                           const std::vector<std::string>& args, const ProcessOptions& options)
    : capture_(std::make_unique<Capture>()), timeoutSeconds_(options.timeoutSeconds) {
  std::wstring commandLine = Quoted(program.native());
  for (const std::string& arg : args) commandLine += L" " + Quoted(Wide(arg));
  const HANDLE out =
      OpenForChild(options.output.empty() ? capture_->folder / "out" : options.output);
  const HANDLE err = OpenForChild(capture_->folder / "err");
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION info{};
  // A process group of its own, so that Ctrl-Break can be sent to it alone. Wine now and then
  // fails to create a process while many start at once; a start that failed ran nothing, so it
  // is tried again a few times before the test hears of it.
  BOOL started = FALSE;
  DWORD failure = 0;
  for (int attempt = 0; attempt < 4 && !started; ++attempt) {
    // Waits 200, 400, then 800 ms before the second, third and fourth attempts.
    if (attempt > 0) Sleep(static_cast<DWORD>(100 << attempt));
    started = CreateProcessW(
        program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_NEW_PROCESS_GROUP,
        nullptr, options.workingDirectory.empty() ? nullptr : options.workingDirectory.c_str(),
        &startup, &info);
    // Read at once, before another call can overwrite the thread's last error.
    if (!started) failure = GetLastError();
  }
  // The child holds its own inherited copies, so the parent's are closed whether or not the start
  // succeeded.
  CloseHandle(out);
  CloseHandle(err);
  if (!started) {
    startError_ =
        "could not start " + program.string() + " (error " + std::to_string(failure) + ")";
    return;
  }
  CloseHandle(info.hThread);
  process_ = reinterpret_cast<std::intptr_t>(info.hProcess);
}

ChildProcess::~ChildProcess() {
  if (process_ == -1) return;
  if (!reaped_) {
    // The child must be gone before capture_ is destroyed, as its open files could keep the folder
    // from being removed.
    TerminateProcess(AsHandle(process_), 1);
    WaitForSingleObject(AsHandle(process_), INFINITE);
  }
  CloseHandle(AsHandle(process_));
}

bool ChildProcess::Running() {
  // A zero timeout polls: WAIT_TIMEOUT means the process has not ended yet.
  return process_ != -1 && !reaped_ && WaitForSingleObject(AsHandle(process_), 0) == WAIT_TIMEOUT;
}

bool ChildProcess::Signal(int signal) {
  if (process_ == -1 || reaped_) return false;
  if (signal == 9) return TerminateProcess(AsHandle(process_), 1);
  // Ctrl-Break reaches a child through a console it shares with this process.
  return signal == 2 &&
         GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, GetProcessId(AsHandle(process_)));
}

ProcessResult ChildProcess::Wait() {
  ProcessResult result;
  if (process_ == -1) {
    result.err = startError_;
    return result;
  }
  const DWORD timeout = static_cast<DWORD>(timeoutSeconds_) * 1000;
  if (WaitForSingleObject(AsHandle(process_), timeout) == WAIT_TIMEOUT) {
    result.timedOut = true;
    TerminateProcess(AsHandle(process_), 1);
    // TerminateProcess only requests the end, so this waits until it has happened before the
    // results are read.
    WaitForSingleObject(AsHandle(process_), INFINITE);
  }
  reaped_ = true;
  DWORD code = 0;
  GetExitCodeProcess(AsHandle(process_), &code);
  // A timed-out child reports -1 rather than the 1 given to TerminateProcess.
  result.exitCode = result.timedOut ? -1 : static_cast<int>(code);
  PROCESS_MEMORY_COUNTERS memory{};
  if (GetProcessMemoryInfo(AsHandle(process_), &memory, sizeof memory)) {
    result.maxRssKb = static_cast<long>(memory.PeakWorkingSetSize / 1024);
  }
  // Empty when options.output sent the output elsewhere, since "out" is then never created.
  result.out = Slurp(capture_->folder / "out");
  result.err = Slurp(capture_->folder / "err");
  return result;
}

std::filesystem::path MakeStandInOpener(const std::filesystem::path&,
                                        const std::filesystem::path&) {
  throw std::logic_error("Windows opens folders through its shell: there is no opener to stand in");
}

}  // namespace kelvane::testing
