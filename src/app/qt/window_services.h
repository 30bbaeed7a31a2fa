// What the window asks of the desktop: the modal open dialog, modal message boxes, opening a
// folder in the file manager, and the settings kept between sessions. The window reaches them
// only through this seam, so that a test can stand in for them (a modal dialog would block it).
#pragma once

#include <QString>
#include <optional>

class QFileDialog;
class QWidget;

namespace kelvane::app {

class WindowServices {
 public:
  virtual ~WindowServices() = default;

  // Shows `dialog` modally; the chosen file's path, or nothing when the user cancels.
  virtual std::optional<QString> ExecuteOpenDialog(QFileDialog& dialog) = 0;

  enum class MessageKind { Plain, Error };
  // A modal message box with one OK button; Error shows the error icon.
  virtual void ShowMessageBox(QWidget* parent, const QString& caption, const QString& text,
                              MessageKind kind) = 0;

  // Opens `folder` in the file manager, the path as one argument, without waiting; false when
  // no file manager could be asked to.
  virtual bool OpenFolder(const QString& folder) = 0;

  // The folder the open dialog starts in, kept between sessions ("" before the first).
  virtual QString RememberedFolder() = 0;
  virtual void RememberFolder(const QString& folder) = 0;
};

// The real desktop: QFileDialog, QMessageBox, QDesktopServices and QSettings.
class DesktopServices final : public WindowServices {
 public:
  std::optional<QString> ExecuteOpenDialog(QFileDialog& dialog) override;
  void ShowMessageBox(QWidget* parent, const QString& caption, const QString& text,
                      MessageKind kind) override;
  bool OpenFolder(const QString& folder) override;
  QString RememberedFolder() override;
  void RememberFolder(const QString& folder) override;
};

}  // namespace kelvane::app
