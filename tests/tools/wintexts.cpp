// kelvane-wintexts: prints the controls of a top-level window as a user reads them, a line each:
// the control's class, a tab, and its text. For tests that drive the Windows window under Wine.
//   kelvane-wintexts TITLE     the window whose title is exactly TITLE
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), length,
                      nullptr, nullptr);
  return text;
}

std::wstring TextOf(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

BOOL CALLBACK PrintControl(HWND control, LPARAM) {
  wchar_t type[64] = {};
  GetClassNameW(control, type, 64);
  std::printf("%s\t%s\n", Utf8(type).c_str(), Utf8(TextOf(control)).c_str());
  return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fputs("usage: kelvane-wintexts TITLE\n", stderr);
    return 2;
  }
  HWND window = FindWindowW(nullptr, argv[1]);
  if (window == nullptr) {
    std::fputs("kelvane-wintexts: no such window\n", stderr);
    return 1;
  }
  EnumChildWindows(window, &PrintControl, 0);
  return 0;
}
