// What the desktop does for the Windows window: the system's open dialog, its message boxes,
// and Explorer on a folder.
#pragma once

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string_view>

#include "app/window_logic.h"

namespace kelvane::app::win32 {

class Win32Desktop final : public Desktop {
 public:
  // The window the dialog and the boxes belong to; set once it exists.
  void SetOwner(HWND owner) { owner_ = owner; }

  // The system's open dialog with no initial folder: where it opens (the last folder it was
  // used in, say) is the system's own choice.
  std::optional<std::filesystem::path> ChooseSource() override;
  void ShowMessage(std::string_view text, bool error) override;
  bool OpenFolder(const std::filesystem::path& folder) override;

 private:
  HWND owner_ = nullptr;
};

}  // namespace kelvane::app::win32
