// Error classes. Every failure of kelvane is an exception that carries a message text and, from
// where it is thrown, the code of the library's Error it stands for; the classes below are the
// ones callers tell apart.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "kelvane/types.h"

namespace kelvane::platform {

// The general error: a message, and where the operating system gave one, its reason apart from
// the message. The window shows the message alone; the command line adds the reason after it.
class Exception : public std::runtime_error {
 public:
  Exception(Error::Code code, const std::string& message, std::string reason = {})
      : std::runtime_error(message), code_(code), reason_(std::move(reason)) {}
  std::string Message() const { return what(); }
  // What the system said ("Permission denied"), or "" when the message says all there is.
  const std::string& Reason() const { return reason_; }
  // The code of the library's Error this failure is.
  Error::Code Code() const { return code_; }

 private:
  Error::Code code_;
  std::string reason_;
};

// What the command line says of an error: its message, then the system's reason in brackets.
inline std::string TextWithReason(const Exception& error) {
  return error.Reason().empty() ? error.Message() : error.Message() + " (" + error.Reason() + ")";
}

// The heap could not satisfy an allocation.
class EOutOfMemory : public Exception {
 public:
  EOutOfMemory();
};

class EStreamError : public Exception {
 public:
  explicit EStreamError(const std::string& message, std::string reason = {})
      : Exception(Error::Code::Output, message, std::move(reason)) {}
};

// A file could not be created (or put in place) for writing: "Cannot create file PATH", and
// what the operating system said as the reason.
class EFCreateError : public EStreamError {
 public:
  explicit EFCreateError(const std::filesystem::path& path, std::string reason = {});
};

// A write to a file did not put all of its bytes on disk (full disk, file size limit, I/O error).
class EWriteError : public EStreamError {
 public:
  EWriteError(const std::filesystem::path& path, std::string_view reason);
};

// A run was asked to stop (the window's Cancel, an interrupt of the command line).
class ECancelled : public Exception {
 public:
  ECancelled();
};

// The image folder cannot be written into as it stands: a link, held by another run, or not
// openable.
class EFolderError : public Exception {
 public:
  explicit EFolderError(const std::string& message, std::string reason = {})
      : Exception(Error::Code::Folder, message, std::move(reason)) {}
};

// The pictures of one run would take more bytes than its budget.
class EOutputBudget : public Exception {
 public:
  explicit EOutputBudget(std::uint64_t budget);
};

// The pixel blocks of one run would inflate to more bytes than its budget of work.
class EInflateBudget : public Exception {
 public:
  explicit EInflateBudget(std::uint64_t budget);
};

// zlib reported an error.
class EZlibError : public Exception {
 public:
  explicit EZlibError(const std::string& message, std::string reason = {})
      : Exception(Error::Code::Picture, message, std::move(reason)) {}
};

// zlib could not compress: the message names the cause.
class ECompressionError : public EZlibError {
 public:
  using EZlibError::EZlibError;
};

}  // namespace kelvane::platform
