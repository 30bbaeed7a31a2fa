#include "app/win32/desktop.h"

#include <commdlg.h>

#include <string>
#include <vector>

#include "app/messages.h"
#include "app/win32/text.h"
#include "platform/file_manager.h"

namespace kelvane::app::win32 {

std::optional<std::filesystem::path> Win32Desktop::ChooseSource() {
  // A fresh dialog each time: the name box starts empty.
  std::vector<wchar_t> file(32768, L'\0');
  std::wstring filter = Wide(kDialogFilterName);
  filter.push_back(L'\0');
  filter += Wide(kDialogFilterMask);
  filter.push_back(L'\0');
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner_;
  dialog.lpstrFilter = filter.c_str();  // ends in two NULs: the one above and the string's own
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  // A name that does not exist is accepted; the read-only box is hidden; the dialog can be sized.
  dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_NOCHANGEDIR;
  if (!GetOpenFileNameW(&dialog)) return std::nullopt;
  return std::filesystem::path(file.data());
}

void Win32Desktop::ShowMessage(std::string_view text, bool error) {
  MessageBoxW(owner_, Wide(text).c_str(), Wide(kApplicationTitle).c_str(),
              MB_OK | (error ? MB_ICONERROR : 0));
}

bool Win32Desktop::OpenFolder(const std::filesystem::path& folder) {
  return platform::OpenOnDesktop(folder);
}

}  // namespace kelvane::app::win32
