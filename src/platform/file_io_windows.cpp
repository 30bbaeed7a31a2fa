/*
 * Implements the file interface on Win32 handles. Input files keep the raw handle, while output
 * files are wrapped in a C runtime descriptor so that both systems share one signature. Failures
 * of Win32 calls are worded from GetLastError, those of the runtime's calls from errno.
 */
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <utility>

#include "platform/exceptions.h"
#include "platform/file_io.h"
#include "platform/text.h"

namespace kelvane::platform {
namespace {

HANDLE AsHandle(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

std::optional<InputFile> InputFile::Open(const std::filesystem::path& path) {
  if (path.empty()) return std::nullopt;
  // A folder does not open as a file (no FILE_FLAG_BACKUP_SEMANTICS): choosing one is a file
  // that cannot be opened, as on this system it always was.
  const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  InputFile file(reinterpret_cast<std::intptr_t>(handle));
  BY_HANDLE_FILE_INFORMATION info{};
  // Pipes and consoles fail the disk test; for them the file stays not regular, with size 0.
  if (GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info) &&
      !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    file.regular_ = true;
    // The size comes in two 32-bit halves: high 1 and low 5 make 4294967301.
    file.size_ = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  }
  return file;
}

InputFile::~InputFile() {
  // -1 is the value of INVALID_HANDLE_VALUE, and also what a move leaves behind.
  if (handle_ != -1) CloseHandle(AsHandle(handle_));
}

InputFile::InputFile(InputFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), regular_(other.regular_), size_(other.size_) {}

std::optional<std::size_t> InputFile::Read(std::span<std::uint8_t> bytes, std::string& reason) {
  // ReadFile counts in 32 bits, so a request is capped at 1 GiB. Without the cap a 4 GiB span
  // would be cut to 0 and look like the end of the file.
  const auto want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
  DWORD got = 0;
  if (!ReadFile(AsHandle(handle_), bytes.data(), want, &got, nullptr)) {
    reason = WindowsReason(GetLastError());
    return std::nullopt;
  }
  return got;
}

std::optional<std::size_t> InputFile::ReadAt(std::uint64_t offset, std::span<std::uint8_t> bytes,
                                             std::string& reason) {
  const auto want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
  OVERLAPPED at{};
  // The offset is split into 32-bit halves: 4294967301 becomes Offset 5 and OffsetHigh 1.
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  if (!ReadFile(AsHandle(handle_), bytes.data(), want, &got, &at)) {
    const DWORD error = GetLastError();
    // A read given an OVERLAPPED offset at or past the end fails with this code instead of
    // succeeding with 0 bytes, so it is turned into the 0 that callers expect.
    if (error == ERROR_HANDLE_EOF) return 0;
    reason = WindowsReason(error);
    return std::nullopt;
  }
  return got;
}

int CreateOrReplaceFile(const std::filesystem::path& path) {
  // Share mode 0 keeps others from opening the file until it is closed.
  const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw EFCreateError(path, WindowsReason(GetLastError()));
  // On success the descriptor owns the handle, and _close releases both. On failure the handle is
  // still separate and must be closed here.
  const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    throw EFCreateError(path, SystemReason(errno));
  }
  return fd;
}

long long WriteSome(int fd, std::span<const std::uint8_t> bytes, std::string& reason) {
  const auto want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
  DWORD written = 0;
  // Writes go straight to the handle beneath the descriptor, past the runtime's text translation.
  if (!WriteFile(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), bytes.data(), want, &written,
                 nullptr)) {
    reason = WindowsReason(GetLastError());
    return -1;
  }
  return written;
}

bool CloseFile(int fd, std::string& reason) {
  if (_close(fd) == 0) return true;
  reason = SystemReason(errno);
  return false;
}

}  // namespace kelvane::platform
