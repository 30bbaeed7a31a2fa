// What the desktop does for the Qt window: the modal open dialog, modal message boxes and
// opening a folder in the file manager. Tests put a stand-in of their own in its place (a
// modal dialog would block them).
#pragma once

#include <QFileDialog>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "app/window_logic.h"

class QWidget;

namespace kelvane::app::qt {

// The open dialog as the window shows it: the filter "RAW (*.raw)", any name accepted (a file
// that does not exist too), the size grip, and no initial folder. A fresh one each time: no
// name typed last time, and nothing of it stays on screen once it has gone. It keeps no
// settings: no history, no last folder, in no file.
std::unique_ptr<QFileDialog> MakeOpenDialog(QWidget* parent);

class QtDesktop final : public Desktop {
 public:
  // The window the dialogs and boxes belong to; set once it exists.
  void SetOwner(QWidget* owner) { owner_ = owner; }

  std::optional<std::filesystem::path> ChooseSource() override;
  void ShowMessage(std::string_view text, bool error) override;
  // The path's bytes as one argument of the desktop's opener; no shell.
  bool OpenFolder(const std::filesystem::path& folder) override;

 private:
  QWidget* owner_ = nullptr;
};

}  // namespace kelvane::app::qt
