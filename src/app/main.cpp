// kelvane: the desktop window. It takes no command-line arguments and keeps no settings.
#include <QApplication>

#include "app/form1.h"
#include "app/window_services.h"
#include "platform/heap.h"

int main(int argc, char** argv) {
  kelvane::platform::KeepHeapForReuse();
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("kelvane"));
  QGuiApplication::setDesktopFileName(QStringLiteral("kelvane"));
  QApplication::setWindowIcon(kelvane::app::ApplicationIcon());
  kelvane::app::DesktopServices services;
  kelvane::app::TForm1 form1(services);
  form1.show();
  return QApplication::exec();
}
