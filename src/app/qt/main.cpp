// kelvane: the desktop window. `kelvane FILE` opens with FILE chosen, as if Browse had chosen it.
#include <QApplication>
#include <QStringList>

#include "app/qt/form1.h"
#include "app/qt/window_services.h"
#include "platform/heap.h"

int main(int argc, char** argv) {
  kelvane::platform::KeepHeapForReuse();
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("kelvane"));
  QApplication::setOrganizationName(QStringLiteral("kelvane"));
  QGuiApplication::setDesktopFileName(QStringLiteral("kelvane"));
  QApplication::setWindowIcon(kelvane::app::ApplicationIcon());
  kelvane::app::DesktopServices services;
  kelvane::app::TForm1 form1(services);
  form1.show();
  const QStringList arguments = QApplication::arguments();
  if (arguments.size() >= 2) form1.OpenSource(arguments.at(1));
  return QApplication::exec();
}
