#include "app/qt/desktop.h"

#include <QFile>
#include <QMessageBox>
#include <QSettings>

#include "app/messages.h"
#include "app/qt/qt_text.h"
#include "platform/file_manager.h"

namespace kelvane::app::qt {
namespace {

// The toolkit's file dialog keeps its history and last folder in its own settings file, read
// when a dialog is made and written when it goes; no flag turns that off. Its settings are put
// where no file can be, so that nothing is read or written on the window's behalf.
void KeepToolkitSettingsNowhere() {
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("/dev/null"));
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("/dev/null"));
}

}  // namespace

std::unique_ptr<QFileDialog> MakeOpenDialog(QWidget* parent) {
  KeepToolkitSettingsNowhere();
  auto dialog = std::make_unique<QFileDialog>(parent);
  // The toolkit's own dialog on every desktop: a desktop's native dialog keeps a history of its
  // own (recently used files).
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setObjectName(QStringLiteral("OpenDialog1"));
  dialog->setNameFilter(ToQString(kDialogFilterName) + QStringLiteral(" (") +
                        ToQString(kDialogFilterMask) + QLatin1Char(')'));
  dialog->setFileMode(QFileDialog::AnyFile);  // a name that does not exist is accepted
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setSizeGripEnabled(true);
  return dialog;
}

std::optional<std::filesystem::path> QtDesktop::ChooseSource() {
  const std::unique_ptr<QFileDialog> dialog = MakeOpenDialog(owner_);
  if (dialog->exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog->selectedFiles();
  if (chosen.isEmpty()) return std::nullopt;
  return QFile::encodeName(chosen.first()).toStdString();
}

void QtDesktop::ShowMessage(std::string_view text, bool error) {
  QMessageBox box(error ? QMessageBox::Critical : QMessageBox::NoIcon, ToQString(kApplicationTitle),
                  ToQString(text), QMessageBox::Ok, owner_);
  box.exec();
}

bool QtDesktop::OpenFolder(const std::filesystem::path& folder) {
  // The desktop's opener takes the path's bytes as one argument: a URL made from Qt's text of a
  // name that is not UTF-8 would name another folder.
  return platform::OpenOnDesktop(folder);
}

}  // namespace kelvane::app::qt
