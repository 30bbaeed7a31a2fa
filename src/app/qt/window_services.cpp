/*
 * Passes each request straight to a Qt class and keeps no state of its own; the remembered folder
 * lives in QSettings under a single key.
 */
#include "app/qt/window_services.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QSettings>
#include <QUrl>

namespace kelvane::app {
namespace {

constexpr auto kLastFolderKey = "browse/lastFolder";

}  // namespace

std::optional<QString> DesktopServices::ExecuteOpenDialog(QFileDialog& dialog) {
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog.selectedFiles();
  // first() needs a list that is not empty, so an accepted dialog without a file counts as
  // cancelled.
  if (chosen.isEmpty()) return std::nullopt;
  return chosen.first();
}

void DesktopServices::ShowMessageBox(QWidget* parent, const QString& caption, const QString& text,
                                     MessageKind kind) {
  QMessageBox box(kind == MessageKind::Error ? QMessageBox::Critical : QMessageBox::NoIcon, caption,
                  text, QMessageBox::Ok, parent);
  // Returns only once the user has closed the box.
  box.exec();
}

bool DesktopServices::OpenFolder(const QString& folder) {
  // fromLocalFile keeps '#', '%' and spaces as parts of the name; no shell is involved.
  return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

QString DesktopServices::RememberedFolder() {
  // A key not yet stored gives an invalid QVariant, which toString turns into an empty string.
  return QSettings().value(QLatin1String(kLastFolderKey)).toString();
}

void DesktopServices::RememberFolder(const QString& folder) {
  QSettings().setValue(QLatin1String(kLastFolderKey), folder);
}

}  // namespace kelvane::app
