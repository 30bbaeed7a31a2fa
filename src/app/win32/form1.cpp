#include "app/win32/form1.h"

#include <commctrl.h>
#include <shellapi.h>

#include <iterator>

#include "app/messages.h"
#include "app/win32/text.h"
#include "app/window_layout.h"

namespace kelvane::app::win32 {
namespace {

constexpr wchar_t kClassName[] = L"KelvaneForm1";
constexpr UINT_PTR kPollTimer = 1;
constexpr UINT kPollMilliseconds = 50;
// Numbered on from 101, so Start is 104. WM_COMMAND brings the number back in the low word of its
// first parameter.
enum ControlId { kEdit1Id = 101, kButton3Id, kMemo1Id, kButton1Id };
// Commands of the keyboard: Alt+B presses Browse, Alt+S Start.
enum KeyCommand { kBrowseKeyId = 201, kStartKeyId };

UINT DpiOf(HWND window) {
  // GetDpiForWindow is Windows 10's; older systems (and Wine) without it draw at 96.
  using GetDpi = UINT(WINAPI*)(HWND);
  // Looked up by name once, at the first call. A direct import would keep the program from loading
  // on a system that lacks the function.
  static const auto getDpi = reinterpret_cast<GetDpi>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  const UINT dpi = getDpi != nullptr ? getDpi(window) : 96;
  // A zero would make Scale turn every size into 0.
  return dpi != 0 ? dpi : 96;
}

}  // namespace

TForm1::TForm1(Desktop& desktop) : logic_(*this, desktop) {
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
  // The last argument, this, comes back in WM_NCCREATE, where Procedure picks it up. The size
  // given here is provisional: the dots per inch can be asked only of a window that exists.
  window_ = CreateWindowExW(WS_EX_ACCEPTFILES, kClassName, Wide(kWindowCaption).c_str(),
                            WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, kDesignedFrame.left,
                            kDesignedFrame.top, kDesignedFrame.width, kDesignedFrame.height,
                            nullptr, nullptr, type.hInstance, this);
  dpi_ = DpiOf(window_);
  // The designed frame at this window's dots per inch.
  SetWindowPos(window_, nullptr, Scale(kDesignedFrame.left), Scale(kDesignedFrame.top),
               Scale(kDesignedFrame.width), Scale(kDesignedFrame.height), SWP_NOZORDER);
  CreateControls();
  // Alt with a caption's first letter presses its button, with no letter underlined: the
  // captions read as designed.
  ACCEL keys[] = {{FALT | FVIRTKEY, 'B', kBrowseKeyId}, {FALT | FVIRTKEY, 'S', kStartKeyId}};
  // The commands come back as WM_COMMAND with 1 in the high word. The table is freed in the
  // destructor.
  accelerators_ = CreateAcceleratorTableW(keys, static_cast<int>(std::size(keys)));
  DragAcceptFiles(window_, TRUE);
  ShowWindow(window_, SW_SHOWNORMAL);
  UpdateWindow(window_);
  SetFocus(startButton_);
}

TForm1::~TForm1() {
  // A control does not own the font it is given by WM_SETFONT, so both fonts are deleted here. The
  // window itself is destroyed on WM_CLOSE.
  if (accelerators_ != nullptr) DestroyAcceleratorTable(accelerators_);
  if (font_ != nullptr) DeleteObject(font_);
  if (logFont_ != nullptr) DeleteObject(logFont_);
}

int TForm1::Scale(int designed) const {
  // MulDiv rounds to the nearest whole number: at 120 dots per inch, 13 becomes 16 (from 16.25).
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
  startButton_ = make(L"BUTTON", Wide(kStartCaption), BS_PUSHBUTTON, kButton1Id);
  SetWindowSubclass(startButton_, &StartButtonProcedure, 0, reinterpret_cast<DWORD_PTR>(this));
  log_ = std::make_unique<LogWindow>(
      window_, kMemo1Id, RECT{kMemo1.left, kMemo1.top, kMemo1.right(), kMemo1.bottom()});
  log_->SetFont(logFont_);
  sourceEdit_ = make(L"EDIT", L"", ES_AUTOHSCROLL, kEdit1Id, WS_EX_CLIENTEDGE);
  browseButton_ = make(L"BUTTON", Wide(kBrowseCaption), BS_PUSHBUTTON, kButton3Id);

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
  // A width makes the tooltip one of several lines: the summary of a run that failed has two.
  SendMessageW(tooltip_, TTM_SETMAXTIPWIDTH, 0, 640);
  PlaceControls();
}

void TForm1::PlaceControls() {
  const auto place = [this](HWND control, const DesignedRect& r) {
    MoveWindow(control, Scale(r.left), Scale(r.top), Scale(r.width), Scale(r.height), TRUE);
  };
  place(sourceEdit_, kEdit1);
  place(browseButton_, kButton3);
  place(log_->Handle(), kMemo1);
  place(startButton_, kButton1);
}

void TForm1::OpenSource(const std::filesystem::path& path) {
  logic_.ChooseSource(path);
}

int TForm1::Run() {
  MSG message{};
  // GetMessageW gives 0 for WM_QUIT and -1 for an error; both end the loop.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    // Alt+B and Alt+S; then Tab, Enter and Space on buttons.
    if (accelerators_ != nullptr && TranslateAcceleratorW(window_, accelerators_, &message)) {
      continue;
    }
    // A message taken here or by the accelerators is finished with: dispatching it as well would
    // handle it twice.
    if (IsDialogMessageW(window_, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}

// ---- What the logic shows ----

void TForm1::ShowSource(std::string_view text) {
  SetWindowTextW(sourceEdit_, Wide(text).c_str());
}

void TForm1::AppendLogLines(LineBatch lines) {
  log_->AppendLines(std::move(lines));
}

void TForm1::ShowRunning(bool running) {
  SetWindowTextW(startButton_, Wide(running ? kCancelCaption : kStartCaption).c_str());
  // A disabled Browse ignores the mouse, and Alt+B with it, since that key only sends the button a
  // click.
  EnableWindow(browseButton_, !running);
  if (running) {
    // WM_TIMER then calls logic_.Poll about every 50 milliseconds, on the window's own thread,
    // until the run ends and the timer is stopped.
    SetTimer(window_, kPollTimer, kPollMilliseconds, nullptr);
  } else {
    KillTimer(window_, kPollTimer);
  }
}

void TForm1::ShowCaption(std::string_view caption) {
  SetWindowTextW(window_, Wide(caption).c_str());
}

void TForm1::ShowSummary(std::string_view summary) {
  summary_.clear();
  for (const wchar_t c : Wide(summary)) {
    if (c == L'\n') summary_ += L'\r';  // the control's own line break
    summary_ += c;
  }
  TOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = window_;
  tool.uId = reinterpret_cast<UINT_PTR>(log_->Handle());
  tool.lpszText = summary_.data();
  SendMessageW(tooltip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

void TForm1::CloseWindow() {
  // Posted, not sent: the logic's call returns before WM_CLOSE is handled, and the close still
  // passes through RequestClose.
  PostMessageW(window_, WM_CLOSE, 0, 0);
}

// ---- Messages ----

LRESULT CALLBACK TForm1::Procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<TForm1*>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams);
    // CreateWindowExW has not returned yet, but Handle already needs window_ for the messages that
    // arrive during creation.
    self->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<TForm1*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Messages that come before WM_NCCREATE find no pointer and get the default handling.
  return self != nullptr ? self->Handle(message, w, l) : DefWindowProcW(window, message, w, l);
}

LRESULT CALLBACK TForm1::StartButtonProcedure(HWND button, UINT message, WPARAM w, LPARAM l,
                                              UINT_PTR, DWORD_PTR self) {
  // Reports the moment of pressing; the click, and with it StartOrCancel, follows on release. Bit
  // 30 is set when the key was already down, so a held Space counts once. Alt+S passes here too,
  // as BM_CLICK sends the button a press and a release.
  if (message == WM_LBUTTONDOWN || (message == WM_KEYDOWN && w == VK_SPACE && !(l & (1 << 30)))) {
    reinterpret_cast<TForm1*>(self)->logic_.StartPressed();
  }
  return DefSubclassProc(button, message, w, l);
}

void TForm1::DropFiles(HDROP drop) {
  // One local file is taken as if Browse had chosen it; anything else is refused.
  if (DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0) == 1 && !logic_.Running()) {
    // The length comes without the closing NUL, which still needs room: a path of 8 characters
    // gets a buffer of 9, cut back to 8 after the copy.
    std::wstring file(static_cast<std::size_t>(DragQueryFileW(drop, 0, nullptr, 0)) + 1, L'\0');
    DragQueryFileW(drop, 0, file.data(), static_cast<UINT>(file.size()));
    file.resize(file.size() - 1);
    // Folders, and paths whose attributes cannot be read, are ignored.
    const DWORD attributes = GetFileAttributesW(file.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      logic_.ChooseSource(std::filesystem::path(file));
    }
  }
  // Reached on every path, also for a refused drop, because the drop's memory has to be freed.
  DragFinish(drop);
}

LRESULT TForm1::Handle(UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_COMMAND:
      // The high word tells where a command comes from: BN_CLICKED from a button, 1 from the
      // accelerator table.
      if (HIWORD(w) == BN_CLICKED && LOWORD(w) == kButton3Id) logic_.Browse();
      if (HIWORD(w) == BN_CLICKED && LOWORD(w) == kButton1Id) logic_.StartOrCancel();
      // A key presses its button as the mouse would, press and release (a disabled button
      // takes neither).
      if (HIWORD(w) == 1 && LOWORD(w) == kBrowseKeyId) SendMessageW(browseButton_, BM_CLICK, 0, 0);
      if (HIWORD(w) == 1 && LOWORD(w) == kStartKeyId) SendMessageW(startButton_, BM_CLICK, 0, 0);
      return 0;
    case WM_TIMER:
      if (w == kPollTimer) logic_.Poll();
      return 0;
    case WM_DPICHANGED: {
      // Must be stored before PlaceControls, which scales by it. The new frame is the one the
      // system suggests.
      dpi_ = HIWORD(w);
      const auto* suggested = reinterpret_cast<const RECT*>(l);
      SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      PlaceControls();
      return 0;
    }
    case WM_DROPFILES:
      DropFiles(reinterpret_cast<HDROP>(w));
      return 0;
    case WM_CLOSE:
      // A refusal leaves the window as it is; skipping DefWindowProcW matters, as that would
      // destroy it.
      if (logic_.RequestClose()) DestroyWindow(window_);
      return 0;  // a run is stopping: the window closes once it has
    case WM_DESTROY:
      // Puts WM_QUIT in the queue, which ends the loop in Run with 0 as its result.
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window_, message, w, l);
}

}  // namespace kelvane::app::win32
