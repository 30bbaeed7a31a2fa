// kelvane: the desktop window. `kelvane FILE` opens with FILE chosen, as if Browse had chosen it.
#include <QApplication>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/qt/desktop.h"
#include "app/qt/form1.h"
#include "app/window_args.h"
#include "kelvane/kelvane.h"
#include "platform/heap.h"

namespace {

// Prints `text` to `stream`; false when it could not be written.
bool Print(std::FILE* stream, const std::string& text) {
  return std::fputs(text.c_str(), stream) >= 0 && std::fflush(stream) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  using kelvane::app::WindowArguments;
  // Help and the version are answered before the toolkit starts: they need no display.
  const std::vector<std::string_view> raw(argv + (argc > 0 ? 1 : 0), argv + argc);
  const WindowArguments early = kelvane::app::ParseWindowArgs(raw);
  if (early.action == WindowArguments::Action::Help) {
    return Print(stdout, kelvane::app::WindowUsageText()) ? 0 : 1;
  }
  if (early.action == WindowArguments::Action::Version) {
    return Print(stdout, kelvane::VersionText(kelvane::app::kWindowProgramName)) ? 0 : 1;
  }
  kelvane::platform::KeepHeapForReuse();
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("kelvane"));
  QGuiApplication::setDesktopFileName(QStringLiteral("kelvane"));
  QApplication::setWindowIcon(kelvane::app::qt::ApplicationIcon());
  // The toolkit has taken its own options (-platform, -style, ...) out of argv. What is left is
  // read as the bytes it is, so that a file name that is not UTF-8 keeps them.
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const WindowArguments parsed = kelvane::app::ParseWindowArgs(args);
  if (parsed.action == WindowArguments::Action::UsageError) {
    Print(stderr, kelvane::app::WindowUsageErrorText(parsed.error));
    return 2;
  }
  kelvane::app::qt::QtDesktop desktop;
  kelvane::app::qt::TForm1 form1(desktop);
  desktop.SetOwner(&form1);
  form1.show();
  if (!parsed.source.empty()) form1.OpenSource(std::filesystem::path(parsed.source));
  return QApplication::exec();
}
