#include <windows.h>

#include <cstdio>
#include <vector>

#include "cli/args.h"
#include "cli/console.h"
#include "platform/exceptions.h"
#include "platform/text.h"

namespace kelvane::cli {
namespace {

std::wstring Wide(std::string_view text) {
  if (text.empty()) return {};
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

// One of the standard streams: a console is written to in UTF-16, anything else (a pipe, a file)
// in UTF-8 through a buffer.
class Stream {
 public:
  explicit Stream(DWORD which) : handle_(GetStdHandle(which)) {
    DWORD mode = 0;
    console_ =
        handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE && GetConsoleMode(handle_, &mode);
  }

  // False with `error` set when the text could not be written.
  bool Write(std::string_view text, DWORD& error) {
    if (console_) {
      const std::wstring wide = Wide(text);
      DWORD written = 0;
      if (!WriteConsoleW(handle_, wide.data(), static_cast<DWORD>(wide.size()), &written,
                         nullptr)) {
        error = GetLastError();
        return false;
      }
      return true;
    }
    buffer_.insert(buffer_.end(), text.begin(), text.end());
    return buffer_.size() < (1u << 16) || Flush(error);
  }

  bool IsConsole() const { return console_; }

  bool Flush(DWORD& error) {
    std::size_t at = 0;
    bool ok = true;
    while (at < buffer_.size()) {
      DWORD written = 0;
      if (handle_ == nullptr || handle_ == INVALID_HANDLE_VALUE ||
          !WriteFile(handle_, buffer_.data() + at, static_cast<DWORD>(buffer_.size() - at),
                     &written, nullptr) ||
          written == 0) {
        error = handle_ == nullptr ? ERROR_INVALID_HANDLE : GetLastError();
        ok = false;
        break;
      }
      at += written;
    }
    buffer_.clear();
    return ok;
  }

 private:
  HANDLE handle_;
  bool console_ = false;
  std::vector<char> buffer_;
};

}  // namespace

// ---- StandardOutput ----

struct StandardOutput::Streams {
  Stream out{STD_OUTPUT_HANDLE};
  Stream err{STD_ERROR_HANDLE};
};

StandardOutput::StandardOutput() : streams_(std::make_unique<Streams>()) {}

StandardOutput::~StandardOutput() {
  Flush();
}

void StandardOutput::Remember(int error) {
  if (error_.empty()) error_ = platform::WindowsReason(static_cast<DWORD>(error));
  if (error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE) ReaderHasGone();
}

bool StandardOutput::ErrorIsTerminal() const {
  return streams_->err.IsConsole();
}

bool StandardOutput::OutputIsTerminal() const {
  return streams_->out.IsConsole();
}

void StandardOutput::WriteBytes(std::span<const std::uint8_t> bytes) {
  EraseProgress(true);
  DWORD error = 0;
  // Not a console (which is refused first): the bytes go out through the buffer as they are.
  if (!streams_->out.Write({reinterpret_cast<const char*>(bytes.data()), bytes.size()}, error)) {
    Remember(static_cast<int>(error));
  }
}

void StandardOutput::EraseProgress(bool beforeLog) {
  if (progressShown_ == 0 || (beforeLog && !streams_->out.IsConsole())) return;
  ShowProgress("");
}

void StandardOutput::ShowProgress(std::string_view text) {
  const std::string line = OverLine(text, progressShown_);
  DWORD ignored = 0;
  streams_->err.Write(line, ignored);
  streams_->err.Flush(ignored);
  progressShown_ = platform::CountCharacters(text);
}

void StandardOutput::WriteLine(std::string_view line) {
  EraseProgress(true);
  DWORD error = 0;
  if (!streams_->out.Write(std::string(line) + "\n", error)) Remember(static_cast<int>(error));
}

void StandardOutput::Flush() {
  DWORD error = 0;
  if (!streams_->out.Flush(error)) Remember(static_cast<int>(error));
}

void StandardOutput::ReportLine(std::string_view line) {
  EraseProgress(false);
  Flush();
  DWORD ignored = 0;
  streams_->err.Write(std::string(line) + "\n", ignored);
  streams_->err.Flush(ignored);
}

void StandardOutput::Report(std::string_view source, std::string_view message) {
  ReportLine(std::string(kProgramName) + ": " + std::string(source) + ": " + std::string(message));
}

// ---- InterruptWatch ----

// The console's control handler is one for the whole process: it reaches the watch through this
// one pointer, set while the watch lives.
struct InterruptWatch::Watcher {
  static inline std::atomic<InterruptWatch*> current{nullptr};
  static BOOL WINAPI Handle(DWORD event) {
    InterruptWatch* watch = current.load();
    if (watch == nullptr) return FALSE;
    // The exit status follows the signals of other systems: 130 for Ctrl-C and Ctrl-Break, 129
    // for the console closing, 143 for a logoff or shutdown.
    const int signal = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? 2
                       : event == CTRL_CLOSE_EVENT                        ? 1
                                                                          : 15;
    int none = 0;
    if (watch->received_.compare_exchange_strong(none, signal)) watch->stop_.request_stop();
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
    // The console is going: the process ends once this returns, so let the run stop first.
    Sleep(3000);
    return TRUE;
  }
};

InterruptWatch::InterruptWatch() {
  Watcher::current.store(this);
  SetConsoleCtrlHandler(&Watcher::Handle, TRUE);
}

InterruptWatch::~InterruptWatch() {
  SetConsoleCtrlHandler(&Watcher::Handle, FALSE);
  Watcher::current.store(nullptr);
}

}  // namespace kelvane::cli
