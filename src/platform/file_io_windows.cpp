#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <utility>

#include "platform/exceptions.h"
#include "platform/file_io.h"
#include "platform/messages.h"
#include "platform/text.h"

namespace kelvane::platform {
namespace {

HANDLE AsHandle(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return {info.dwVolumeSerialNumber,
          (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow,
          (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow,
          static_cast<std::int64_t>((std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                                    info.ftLastWriteTime.dwLowDateTime)};
}

// What stands at `path` itself, a link not followed: its information, when something does.
std::optional<BY_HANDLE_FILE_INFORMATION> InformationAt(const std::filesystem::path& path) {
  const HANDLE handle = CreateFileW(
      path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool got = GetFileInformationByHandle(handle, &info) != 0;
  const DWORD type = GetFileType(handle);
  CloseHandle(handle);
  if (!got) return std::nullopt;
  if (type != FILE_TYPE_DISK) info.dwFileAttributes |= FILE_ATTRIBUTE_DEVICE;
  return info;
}

}  // namespace

Standing StandingAt(const std::filesystem::path& path) {
  const std::optional<BY_HANDLE_FILE_INFORMATION> info = InformationAt(path);
  if (!info) return Standing::Nothing;
  if (info->dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return Standing::Link;
  if (info->dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) {
    return Standing::Other;
  }
  return Standing::RegularFile;
}

std::optional<FileIdentity> IdentityAt(const std::filesystem::path& path) {
  const std::optional<BY_HANDLE_FILE_INFORMATION> info = InformationAt(path);
  if (!info) return std::nullopt;
  return IdentityOf(*info);
}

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

FileIdentity InputFile::Identity() const {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(AsHandle(handle_), &info)) return {};
  return IdentityOf(info);
}

std::int64_t InputFile::StatusChanged() const {
  FILE_BASIC_INFO info{};
  if (!GetFileInformationByHandleEx(AsHandle(handle_), FileBasicInfo, &info, sizeof info)) return 0;
  return info.ChangeTime.QuadPart;
}

FileAccess InputFile::Access() const {
  return {};
}

// ---- FileLock ----

std::optional<FileLock> FileLock::TryTake(const InputFile& file) {
  // The file's identity (its volume and file index) names a mutex that every process of this
  // session sees.
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(AsHandle(file.handle_), &info)) {
    throw Exception(Error::Code::Output, std::string(kCannotLockFileMessage),
                    WindowsReason(GetLastError()));
  }
  const std::wstring name = L"Local\\kelvane-file-" + std::to_wstring(info.dwVolumeSerialNumber) +
                            L"-" + std::to_wstring(info.nFileIndexHigh) + L"-" +
                            std::to_wstring(info.nFileIndexLow);
  const HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
  if (mutex == nullptr) {
    throw Exception(Error::Code::Output, std::string(kCannotLockFileMessage),
                    WindowsReason(GetLastError()));
  }
  FileLock lock(reinterpret_cast<std::intptr_t>(mutex));
  const DWORD result = WaitForSingleObject(mutex, 0);
  if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) return lock;
  return std::nullopt;
}

FileLock::~FileLock() {
  if (handle_ == -1) return;
  ReleaseMutex(AsHandle(handle_));
  CloseHandle(AsHandle(handle_));
}

FileLock::FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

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

int OpenExistingForOverwrite(const std::filesystem::path& path) {
  const HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw EFCreateError(path, WindowsReason(GetLastError()));
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    CloseHandle(handle);
    throw EFCreateError(path, std::string(kNotAFileToReplace));
  }
  if (!SetEndOfFile(handle)) {
    const DWORD error = GetLastError();
    CloseHandle(handle);
    throw EFCreateError(path, WindowsReason(error));
  }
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

long long WriteSomeAt(int fd, std::span<const std::uint8_t> bytes, std::uint64_t offset,
                      std::string& reason) {
  const auto want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD written = 0;
  if (!WriteFile(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), bytes.data(), want, &written, &at)) {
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
