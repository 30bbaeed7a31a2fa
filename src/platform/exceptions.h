// Error classes. Every failure of kelvane is an exception that carries a message text; the
// classes below are the ones callers tell apart.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace kelvane::platform {

// Message texts of this layer. "%s" is replaced by FormatText.
inline constexpr std::string_view kOutOfMemoryMessage = "Out of memory";
inline constexpr std::string_view kCannotCreateFileMessage = "Cannot create file %s";
// Second %s: the reason the operating system gave.
inline constexpr std::string_view kCannotWriteFileMessage = "Cannot write file %s: %s";
inline constexpr std::string_view kCancelledMessage = "The run was cancelled.";
inline constexpr std::string_view kFolderBusyMessage = "another run is writing into %s";
inline constexpr std::string_view kFolderIsLinkMessage =
    "The image folder %s is a symbolic link: pictures are written only into a real folder, "
    "never through a link.";
inline constexpr std::string_view kCannotOpenFolderMessage = "Cannot open the image folder %s: %s";
// %s: the budget in bytes.
inline constexpr std::string_view kOutputBudgetMessage =
    "The container claims more output than this run allows: its pictures would take more than "
    "%s bytes (16 times the source plus 1 GiB unless set otherwise).";

// Replaces each "%s" of `pattern` in turn by the next argument.
std::string FormatText(std::string_view pattern, std::initializer_list<std::string_view> args);

// A path as UTF-8 text, for messages and log lines, and back.
std::string PathText(const std::filesystem::path& path);
std::filesystem::path PathFromText(const std::string& text);

// The characters that separate a path's parts on this system.
#ifdef _WIN32
inline constexpr const char* kPathSeparators = "\\/";
#else
inline constexpr const char* kPathSeparators = "/";
#endif

// What the C library's error number `error` (errno) means, as text.
std::string SystemReason(int error);
#ifdef _WIN32
// What a Windows error code (GetLastError) means, as Windows says it.
std::string WindowsReason(unsigned long error);
#endif

// The general error: a message, and where the operating system gave one, its reason apart from
// the message. The window shows the message alone; the command line adds the reason after it.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message, std::string reason = {})
      : std::runtime_error(message), reason_(std::move(reason)) {}
  std::string Message() const { return what(); }
  // What the system said ("Permission denied"), or "" when the message says all there is.
  const std::string& Reason() const { return reason_; }

 private:
  std::string reason_;
};

// The heap could not satisfy an allocation.
class EOutOfMemory : public Exception {
 public:
  EOutOfMemory() : Exception(std::string(kOutOfMemoryMessage)) {}
};

class EStreamError : public Exception {
 public:
  using Exception::Exception;
};

// A file could not be created (or put in place) for writing: "Cannot create file PATH", and
// what the operating system said as the reason.
class EFCreateError : public EStreamError {
 public:
  explicit EFCreateError(const std::filesystem::path& path, std::string reason = {})
      : EStreamError(FormatText(kCannotCreateFileMessage, {PathText(path)}), std::move(reason)) {}
};

// A write to a file did not put all of its bytes on disk (full disk, file size limit, I/O error).
class EWriteError : public EStreamError {
 public:
  EWriteError(const std::filesystem::path& path, std::string_view reason)
      : EStreamError(FormatText(kCannotWriteFileMessage, {PathText(path), reason})) {}
};

// A run was asked to stop (the window's Cancel, an interrupt of the command line).
class ECancelled : public Exception {
 public:
  ECancelled() : Exception(std::string(kCancelledMessage)) {}
};

// The image folder cannot be written into as it stands: a link, held by another run, or not
// openable.
class EFolderError : public Exception {
 public:
  using Exception::Exception;
};

// The pictures of one run would take more bytes than its budget.
class EOutputBudget : public Exception {
 public:
  explicit EOutputBudget(std::uint64_t budget)
      : Exception(FormatText(kOutputBudgetMessage, {std::to_string(budget)})) {}
};

// zlib reported an error.
class EZlibError : public Exception {
 public:
  using Exception::Exception;
};

// zlib could not compress: the message names the cause.
class ECompressionError : public EZlibError {
 public:
  using EZlibError::EZlibError;
};

}  // namespace kelvane::platform
