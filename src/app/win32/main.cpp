// kelvane.exe: the desktop window on Windows. `kelvane.exe FILE` opens with FILE chosen, as if
// Browse had chosen it.
#include <windows.h>
// commctrl.h and shellapi.h need windows.h first.
#include <commctrl.h>
#include <shellapi.h>

#include "app/win32/form1.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_TAB_CLASSES};
  InitCommonControlsEx(&controls);
  kelvane::app::win32::TForm1 form1;
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments != nullptr && count >= 2) form1.OpenSource(std::filesystem::path(arguments[1]));
  LocalFree(arguments);
  return form1.Run();
}
