/*
 * Puts the window's requests to the desktop through Qt: picking a file, showing a message and
 * opening a folder. Both dialogs run modally, so their callers wait until the user closes them.
 */
#include "app/window_services.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

namespace kelvane::app {

std::optional<QString> DesktopServices::ExecuteOpenDialog(QFileDialog& dialog) {
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog.selectedFiles();
  // An accepted dialog without a file counts as cancelled, which also keeps first() off an empty
  // list.
  if (chosen.isEmpty()) return std::nullopt;
  return chosen.first();
}

void DesktopServices::ShowMessageBox(QWidget* parent, const QString& caption, const QString& text,
                                     MessageKind kind) {
  QMessageBox box(kind == MessageKind::Error ? QMessageBox::Critical : QMessageBox::NoIcon, caption,
                  text, QMessageBox::Ok, parent);
  box.exec();
}

void DesktopServices::OpenFolder(const QString& folder) {
  // fromLocalFile keeps '#', '%' and spaces as parts of the name; no shell is involved.
  QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

}  // namespace kelvane::app
