#include "app/win32/form1.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

#include <algorithm>
#include <vector>

#include "app/win32/text.h"
#include "platform/exceptions.h"
#include "platform/file_manager.h"

namespace kelvane::app::win32 {
namespace {

constexpr wchar_t kClassName[] = L"KelvaneForm1";
constexpr wchar_t kSettingsKey[] = L"Software\\kelvane";
constexpr wchar_t kLastFolderValue[] = L"LastFolder";
constexpr UINT_PTR kPollTimer = 1;
constexpr UINT kPollMilliseconds = 50;

// The designed frame (outer size and screen position) and where the controls stand in the
// designed client area, at 96 dots per inch.
constexpr RECT kDesignedFrame{225, 190, 225 + 369, 190 + 338};
constexpr RECT kEdit1{8, 24, 8 + 265, 24 + 21};
constexpr RECT kButton3{280, 24, 280 + 75, 24 + 25};
constexpr RECT kMemo1{8, 56, 8 + 345, 56 + 209};
constexpr RECT kButton1{8, 272, 8 + 345, 272 + 25};
enum ControlId { kEdit1Id = 101, kButton3Id, kMemo1Id, kButton1Id };

UINT DpiOf(HWND window) {
  // GetDpiForWindow is Windows 10's; older systems (and Wine) without it draw at 96.
  using GetDpi = UINT(WINAPI*)(HWND);
  static const auto getDpi = reinterpret_cast<GetDpi>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  const UINT dpi = getDpi != nullptr ? getDpi(window) : 96;
  return dpi != 0 ? dpi : 96;
}

std::wstring Caption(std::string_view caption) {
  return L"&" + Wide(caption);  // Alt and the first letter press the button
}

}  // namespace

TForm1::TForm1() : logic_(*this) {
  WNDCLASSEXW type{};
  type.cbSize = sizeof type;
  type.lpfnWndProc = &Procedure;
  type.hInstance = GetModuleHandleW(nullptr);
  type.hIcon = LoadIconW(type.hInstance, L"MAINICON");
  type.hIconSm = type.hIcon;
  type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  type.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  type.lpszClassName = kClassName;
  RegisterClassExW(&type);
  window_ = CreateWindowExW(WS_EX_ACCEPTFILES, kClassName, Wide(kWindowCaption).c_str(),
                            WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, kDesignedFrame.left,
                            kDesignedFrame.top, kDesignedFrame.right - kDesignedFrame.left,
                            kDesignedFrame.bottom - kDesignedFrame.top, nullptr, nullptr,
                            type.hInstance, this);
  dpi_ = DpiOf(window_);
  // The designed frame at this window's dots per inch.
  SetWindowPos(window_, nullptr, Scale(kDesignedFrame.left), Scale(kDesignedFrame.top),
               Scale(kDesignedFrame.right - kDesignedFrame.left),
               Scale(kDesignedFrame.bottom - kDesignedFrame.top), SWP_NOZORDER);
  CreateControls();
  DragAcceptFiles(window_, TRUE);
  ShowWindow(window_, SW_SHOWNORMAL);
  UpdateWindow(window_);
  SetFocus(startButton_);
}

TForm1::~TForm1() {
  if (font_ != nullptr) DeleteObject(font_);
  if (logFont_ != nullptr) DeleteObject(logFont_);
}

int TForm1::Scale(int designed) const {
  return MulDiv(designed, static_cast<int>(dpi_), 96);
}

void TForm1::CreateControls() {
  // "MS Sans Serif" at 8 points, and "Fixedsys" at 13 pixels with the Russian character set for
  // the log, as designed.
  font_ = CreateFontW(-MulDiv(8, static_cast<int>(dpi_), 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE,
                      FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                      DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, L"MS Sans Serif");
  logFont_ = CreateFontW(-Scale(13), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, RUSSIAN_CHARSET,
                         OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                         FIXED_PITCH | FF_MODERN, L"Fixedsys");
  HINSTANCE instance = GetModuleHandleW(nullptr);
  const auto make = [&](const wchar_t* type, const std::wstring& text, DWORD style, int id,
                        DWORD extended = 0) {
    HWND control = CreateWindowExW(
        extended, type, text.c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, 0, 0, 10, 10,
        window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
    return control;
  };
  // Made in the tab order: Start, the log, the source box, Browse.
  startButton_ = make(L"BUTTON", Caption(kStartCaption), BS_PUSHBUTTON, kButton1Id);
  log_ = std::make_unique<LogWindow>(window_, kMemo1Id, kMemo1);
  log_->SetFont(logFont_);
  sourceEdit_ = make(L"EDIT", L"", ES_AUTOHSCROLL, kEdit1Id, WS_EX_CLIENTEDGE);
  browseButton_ = make(L"BUTTON", Caption(kBrowseCaption), BS_PUSHBUTTON, kButton3Id);

  tooltip_ = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr,
                             instance, nullptr);
  TOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = window_;
  tool.uId = reinterpret_cast<UINT_PTR>(log_->Handle());
  tool.lpszText = const_cast<wchar_t*>(L"");
  SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  PlaceControls();
}

void TForm1::PlaceControls() {
  RECT client{};
  GetClientRect(window_, &client);
  // The designed client area: the designed frame less this window's frame.
  RECT frame{0, 0, 0, 0};
  AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, WS_EX_ACCEPTFILES);
  const int designedWidth =
      Scale(kDesignedFrame.right - kDesignedFrame.left) - (frame.right - frame.left);
  const int designedHeight =
      Scale(kDesignedFrame.bottom - kDesignedFrame.top) - (frame.bottom - frame.top);
  const int dx = std::max(0, static_cast<int>(client.right) - designedWidth);
  const int dy = std::max(0, static_cast<int>(client.bottom) - designedHeight);
  const auto place = [&](HWND control, const RECT& r, int moveX, int moveY, int growX, int growY) {
    MoveWindow(control, Scale(r.left) + moveX, Scale(r.top) + moveY,
               Scale(r.right - r.left) + growX, Scale(r.bottom - r.top) + growY, TRUE);
  };
  place(sourceEdit_, kEdit1, 0, 0, dx, 0);
  place(browseButton_, kButton3, dx, 0, 0, 0);
  place(log_->Handle(), kMemo1, 0, 0, dx, dy);
  place(startButton_, kButton1, 0, dy, dx, 0);
}

void TForm1::OpenSource(const std::filesystem::path& path) {
  logic_.ChooseSource(path);
}

int TForm1::Run() {
  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    // Tab, Enter and Space on buttons, and Alt with a button's underlined letter.
    if (IsDialogMessageW(window_, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}

// ---- What the logic asks of the window ----

std::optional<std::filesystem::path> TForm1::ChooseSource(const std::filesystem::path& folder) {
  // A fresh dialog each time: the name box starts empty, in the folder given.
  std::vector<wchar_t> file(32768, L'\0');
  const std::wstring start = folder.native();
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = window_;
  dialog.lpstrFilter = L"RAW\0*.raw\0\0";
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.lpstrInitialDir = start.empty() ? nullptr : start.c_str();
  // A name that does not exist is accepted; the read-only box is hidden; the dialog can be sized.
  dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_NOCHANGEDIR;
  if (!GetOpenFileNameW(&dialog)) return std::nullopt;
  return std::filesystem::path(file.data());
}

void TForm1::ShowMessage(std::string_view text, bool error) {
  MessageBoxW(window_, Wide(text).c_str(), Wide(kApplicationTitle).c_str(),
              MB_OK | (error ? MB_ICONERROR : 0));
}

bool TForm1::OpenFolder(const std::filesystem::path& folder) {
  return platform::OpenInFileManager(folder);
}

void TForm1::ShowSource(std::string_view text) {
  SetWindowTextW(sourceEdit_, Wide(text).c_str());
}

void TForm1::AppendLogLines(LineBatch lines) {
  log_->AppendLines(std::move(lines));
}

void TForm1::ShowRunning(bool running) {
  SetWindowTextW(startButton_, Caption(running ? kCancelCaption : kStartCaption).c_str());
  EnableWindow(browseButton_, !running);
  if (running) {
    SetTimer(window_, kPollTimer, kPollMilliseconds, nullptr);
  } else {
    KillTimer(window_, kPollTimer);
  }
}

void TForm1::ShowCaption(std::string_view caption) {
  SetWindowTextW(window_, Wide(caption).c_str());
}

void TForm1::ShowSummary(std::string_view summary) {
  summary_ = Wide(summary);
  TOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = window_;
  tool.uId = reinterpret_cast<UINT_PTR>(log_->Handle());
  tool.lpszText = summary_.data();
  SendMessageW(tooltip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

std::filesystem::path TForm1::RememberedFolder() {
  wchar_t folder[32768];
  DWORD size = sizeof folder;
  if (RegGetValueW(HKEY_CURRENT_USER, kSettingsKey, kLastFolderValue, RRF_RT_REG_SZ, nullptr,
                   folder, &size) != ERROR_SUCCESS) {
    return {};
  }
  return std::filesystem::path(folder);
}

void TForm1::RememberFolder(const std::filesystem::path& folder) {
  const std::wstring text = folder.native();
  RegSetKeyValueW(HKEY_CURRENT_USER, kSettingsKey, kLastFolderValue, REG_SZ, text.c_str(),
                  static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

void TForm1::CloseWindow() {
  PostMessageW(window_, WM_CLOSE, 0, 0);
}

// ---- Messages ----

LRESULT CALLBACK TForm1::Procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<TForm1*>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams);
    self->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<TForm1*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  return self != nullptr ? self->Handle(message, w, l) : DefWindowProcW(window, message, w, l);
}

LRESULT TForm1::Handle(UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_COMMAND:
      if (HIWORD(w) == BN_CLICKED && LOWORD(w) == kButton3Id) logic_.Browse();
      if (HIWORD(w) == BN_CLICKED && LOWORD(w) == kButton1Id) logic_.StartOrCancel();
      return 0;
    case WM_TIMER:
      if (w == kPollTimer) logic_.Poll();
      return 0;
    case WM_SIZE:
      if (log_) PlaceControls();
      return 0;
    case WM_GETMINMAXINFO: {
      // The designed size is the smallest.
      auto* limits = reinterpret_cast<MINMAXINFO*>(l);
      limits->ptMinTrackSize = {Scale(kDesignedFrame.right - kDesignedFrame.left),
                                Scale(kDesignedFrame.bottom - kDesignedFrame.top)};
      return 0;
    }
    case WM_DPICHANGED: {
      dpi_ = HIWORD(w);
      const auto* suggested = reinterpret_cast<const RECT*>(l);
      SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_DROPFILES: {
      // One local file is taken as if Browse had chosen it; anything else is refused.
      auto* drop = reinterpret_cast<HDROP>(w);
      if (DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0) == 1 && !logic_.Running()) {
        std::wstring file(static_cast<std::size_t>(DragQueryFileW(drop, 0, nullptr, 0)) + 1, L'\0');
        DragQueryFileW(drop, 0, file.data(), static_cast<UINT>(file.size()));
        file.resize(file.size() - 1);
        const DWORD attributes = GetFileAttributesW(file.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
          logic_.ChooseSource(std::filesystem::path(file));
        }
      }
      DragFinish(drop);
      return 0;
    }
    case WM_CLOSE:
      if (logic_.RequestClose()) DestroyWindow(window_);
      return 0;  // a run is stopping: the window closes once it has
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window_, message, w, l);
}

}  // namespace kelvane::app::win32
