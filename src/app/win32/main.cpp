// kelvane.exe: the desktop window on Windows. `kelvane.exe FILE` opens with FILE chosen, as if
// Browse had chosen it.
#include <windows.h>
// commctrl.h and shellapi.h need windows.h first.
#include <commctrl.h>
#include <shellapi.h>

#include <string>
#include <string_view>
#include <vector>

#include "app/win32/desktop.h"
#include "app/win32/form1.h"
#include "app/win32/text.h"
#include "app/window_args.h"
#include "kelvane/kelvane.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  using kelvane::app::WindowArguments;
  std::vector<std::string> texts;
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  for (int i = 1; arguments != nullptr && i < count; ++i) {
    texts.push_back(kelvane::app::win32::Utf8(arguments[i]));
  }
  LocalFree(arguments);
  const std::vector<std::string_view> args(texts.begin(), texts.end());
  const WindowArguments parsed = kelvane::app::ParseWindowArgs(args);
  // A window program has no console to print to: help, the version and a usage error are shown
  // in a message box.
  const auto show = [](const std::string& text, UINT icon) {
    MessageBoxW(nullptr, kelvane::app::win32::Wide(text).c_str(), L"Kelvane", MB_OK | icon);
  };
  switch (parsed.action) {
    case WindowArguments::Action::Help:
      show(kelvane::app::WindowUsageText(), MB_ICONINFORMATION);
      return 0;
    case WindowArguments::Action::Version:
      show(kelvane::VersionText(kelvane::app::kWindowProgramName), MB_ICONINFORMATION);
      return 0;
    case WindowArguments::Action::UsageError:
      show(kelvane::app::WindowUsageErrorText(parsed.error), MB_ICONERROR);
      return 2;
    case WindowArguments::Action::Open:
      break;
  }
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_TAB_CLASSES};
  InitCommonControlsEx(&controls);
  kelvane::app::win32::Win32Desktop desktop;
  kelvane::app::win32::TForm1 form1(desktop);
  desktop.SetOwner(form1.Handle());
  if (!parsed.source.empty()) {
    form1.OpenSource(std::filesystem::path(kelvane::app::win32::Wide(parsed.source)));
  }
  return form1.Run();
}
