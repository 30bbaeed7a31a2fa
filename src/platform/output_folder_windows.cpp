#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/exceptions.h"
#include "platform/messages.h"
#include "platform/output_folder.h"
#include "platform/text.h"

namespace kelvane::platform {
namespace {

HANDLE AsHandle(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

std::wstring Wide(const std::filesystem::path& path) {
  return path.native();
}

}  // namespace

// ---- OutputFolder ----

OutputFolder::OutputFolder(std::filesystem::path path) : path_(std::move(path)) {
  // The folder itself, never through a link or junction (FILE_FLAG_OPEN_REPARSE_POINT). Without
  // FILE_SHARE_DELETE nobody can rename or remove it, nor put a link in its place, while the run
  // holds it.
  const HANDLE handle = CreateFileW(
      path_.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
        error == ERROR_INVALID_NAME) {
      // What making a file in it would meet: its path is not there.
      openError_ = error == ERROR_INVALID_NAME ? error : ERROR_PATH_NOT_FOUND;
      return;
    }
    throw EFolderError(
        FormatText(kCannotOpenFolderMessage, {PathText(path_), WindowsReason(error)}));
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) {
    const DWORD error = GetLastError();
    CloseHandle(handle);
    throw EFolderError(
        FormatText(kCannotOpenFolderMessage, {PathText(path_), WindowsReason(error)}));
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    CloseHandle(handle);
    throw EFolderError(FormatText(kFolderIsLinkMessage, {PathText(path_)}));
  }
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    CloseHandle(handle);  // a plain file where the folder goes: as if the folder were missing
    openError_ = ERROR_DIRECTORY;
    return;
  }
  handle_ = reinterpret_cast<std::intptr_t>(handle);
}

OutputFolder::~OutputFolder() {
  if (lock_ != 0) {
    ReleaseMutex(AsHandle(lock_));
    CloseHandle(AsHandle(lock_));
  }
  if (handle_ != -1) CloseHandle(AsHandle(handle_));
}

bool OutputFolder::TryLock() {
  if (handle_ == -1) return locked_ = true;
  if (lock_ == 0) {
    // The folder's identity (its volume and file index) names a mutex that every run of this
    // session sees; nothing is added to the folder itself.
    BY_HANDLE_FILE_INFORMATION info{};
    GetFileInformationByHandle(AsHandle(handle_), &info);
    const std::wstring name =
        L"Local\\kelvane-folder-" + std::to_wstring(info.dwVolumeSerialNumber) + L"-" +
        std::to_wstring(info.nFileIndexHigh) + L"-" + std::to_wstring(info.nFileIndexLow);
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    if (mutex == nullptr) {
      throw EFolderError(
          FormatText(kCannotOpenFolderMessage, {PathText(path_), WindowsReason(GetLastError())}));
    }
    lock_ = reinterpret_cast<std::intptr_t>(mutex);
  }
  const DWORD result = WaitForSingleObject(AsHandle(lock_), 0);
  if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) return locked_ = true;
  return false;
}

// Held without delete sharing, the folder cannot be removed or replaced while it is open.
bool OutputFolder::StillInPlace() const {
  return true;
}

bool OutputFolder::RemoveIfEmpty() {
  if (handle_ == -1) return false;
  CloseHandle(AsHandle(handle_));
  handle_ = -1;
  openError_ = ERROR_PATH_NOT_FOUND;
  // Removes nothing but an empty folder, and nothing that another run holds open.
  const bool removed = RemoveDirectoryW(path_.c_str()) != 0;
  if (lock_ != 0) {
    ReleaseMutex(AsHandle(lock_));
    CloseHandle(AsHandle(lock_));
    lock_ = 0;
  }
  locked_ = false;
  return removed;
}

int OutputFolder::RemoveLeftovers(const std::function<bool(std::string_view name)>& isOutputName) {
  if (handle_ == -1) return 0;
  WIN32_FIND_DATAW found{};
  const std::wstring pattern = Wide(path_ / L".*.kelvane-*");
  const HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  int removed = 0;
  do {
    const std::string name = PathText(std::filesystem::path(found.cFileName));
    if (!IsTemporaryName(name, isOutputName) ||
        (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
      continue;
    }
    if (DeleteFileW(Wide(path_ / found.cFileName).c_str())) ++removed;
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return removed;
}

std::optional<std::vector<std::uint8_t>> OutputFolder::ReadExisting(std::string_view name,
                                                                    std::uint64_t most) {
  if (handle_ == -1) return std::nullopt;
  // The entry itself, never what a link or junction points at.
  const HANDLE file = CreateFileW(Wide(PathOf(name)).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<std::vector<std::uint8_t>> whole;
  BY_HANDLE_FILE_INFORMATION info{};
  LARGE_INTEGER size{};
  if (GetFileInformationByHandle(file, &info) &&
      !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
      GetFileType(file) == FILE_TYPE_DISK && GetFileSizeEx(file, &size) && size.QuadPart >= 0 &&
      static_cast<std::uint64_t>(size.QuadPart) <= most) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size.QuadPart) + 1);
    std::size_t got = 0;
    while (got < bytes.size()) {
      DWORD read = 0;
      const auto ask = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - got, 1u << 30));
      if (!ReadFile(file, bytes.data() + got, ask, &read, nullptr) || read == 0) break;
      got += read;
    }
    // A file that grew while it was read (one byte past its size came) is not taken.
    if (got + 1 == bytes.size()) {
      bytes.pop_back();
      whole = std::move(bytes);
    }
  }
  CloseHandle(file);
  return whole;
}

std::optional<std::uint64_t> OutputFolder::SizeOf(std::string_view name) {
  if (handle_ == -1) return std::nullopt;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(Wide(PathOf(name)).c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes &
       (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))) {
    return std::nullopt;
  }
  return std::uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow;
}

std::vector<std::string> OutputFolder::Names() {
  std::vector<std::string> names;
  if (handle_ == -1) return names;
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW(Wide(path_ / L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = PathText(std::filesystem::path(found.cFileName));
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

bool OutputFolder::Remove(std::string_view name) {
  if (handle_ == -1) return false;
  const std::wstring path = Wide(PathOf(name));
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return false;
  }
  return DeleteFileW(path.c_str()) != 0;
}

std::unique_ptr<PendingFile> OutputFolder::CreatePending(std::string_view name,
                                                         const WriteLimits& limits) {
  if (handle_ == -1) throw EFCreateError(PathOf(name), WindowsReason(openError_));
  for (int attempt = 0;; ++attempt) {
    std::string temp = NextTemporaryName(name);
    // A new file only (CREATE_NEW): a name that exists, as a file or as a link, is never opened.
    const HANDLE file =
        CreateFileW(Wide(PathOf(temp)).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(file), _O_BINARY);
      if (fd < 0) {
        CloseHandle(file);
        DeleteFileW(Wide(PathOf(temp)).c_str());
        throw EFCreateError(PathOf(name), SystemReason(errno));
      }
      return std::make_unique<TemporaryFile>(handle_, path_, std::move(temp), std::string(name), fd,
                                             limits);
    }
    const DWORD error = GetLastError();
    if ((error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) && attempt < 100) continue;
    throw EFCreateError(PathOf(name), WindowsReason(error));
  }
}

// ---- TemporaryFile ----

TemporaryFile::~TemporaryFile() {
  if (tempName_.empty()) return;
  try {
    writer_.Close();
  } catch (...) {
    // The file is removed below; what it held does not matter.
  }
  DeleteFileW(Wide(folderPath_ / PathFromText(tempName_)).c_str());
}

void TemporaryFile::SetAccess(const FileAccess&, bool) {}

void TemporaryFile::Reserve(std::uint64_t) {}

void TemporaryFile::Commit() {
  Finish();
  // Whatever stands under the final name (a file, a link) is replaced, not followed.
  if (!MoveFileExW(Wide(folderPath_ / PathFromText(tempName_)).c_str(),
                   Wide(folderPath_ / PathFromText(FinalName())).c_str(),
                   MOVEFILE_REPLACE_EXISTING)) {
    throw EFCreateError(writer_.ShownPath(), WindowsReason(GetLastError()));
  }
  tempName_.clear();
}

}  // namespace kelvane::platform
