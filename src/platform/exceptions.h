// Error classes. Every failure of kelvane is an exception that carries a message text; the
// classes below are the ones callers tell apart.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kelvane::platform {

// Message texts of this layer. "%s" is replaced by FormatMessage.
inline constexpr std::string_view kOutOfMemoryMessage = "Out of memory";
inline constexpr std::string_view kCannotCreateFileMessage = "Cannot create file %s";
// Second %s: the reason the operating system gave.
inline constexpr std::string_view kCannotWriteFileMessage = "Cannot write file %s: %s";

// Replaces each "%s" of `pattern` in turn by the next argument.
std::string FormatMessage(std::string_view pattern, std::initializer_list<std::string_view> args);

// The general error: a message and nothing else.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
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

// A file could not be created (or replaced) for writing.
class EFCreateError : public EStreamError {
 public:
  explicit EFCreateError(const std::filesystem::path& path)
      : EStreamError(FormatMessage(kCannotCreateFileMessage, {path.native()})) {}
};

// A write to a file did not put all of its bytes on disk (full disk, file size limit, I/O error).
class EWriteError : public EStreamError {
 public:
  EWriteError(const std::filesystem::path& path, std::string_view reason)
      : EStreamError(FormatMessage(kCannotWriteFileMessage, {path.native(), reason})) {}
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
