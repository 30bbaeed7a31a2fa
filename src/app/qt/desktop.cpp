#include "app/qt/desktop.h"

#include <QDesktopServices>
#include <QFile>
#include <QMessageBox>
#include <QUrl>

#include "app/messages.h"

namespace kelvane::app::qt {
namespace {

QString ToQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

std::unique_ptr<QFileDialog> MakeOpenDialog(QWidget* parent) {
  auto dialog = std::make_unique<QFileDialog>(parent);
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
  return QDesktopServices::openUrl(QUrl::fromLocalFile(QFile::decodeName(
      QByteArray(folder.native().data(), static_cast<qsizetype>(folder.native().size())))));
}

}  // namespace kelvane::app::qt
