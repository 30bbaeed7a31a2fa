/*
 * Turns window messages into calls on a LogViewModel and paints what the model then holds.
 * Procedure finds the object through the window's user data, and Handle offers a message to the
 * mouse handler, then the keyboard handler, then its own switch. Handlers that change the model
 * end in Refresh, which brings the scroll bar and caret into line and invalidates the window; the
 * drawing itself waits for WM_PAINT. Font and size feed the model too: SetFont sets the line
 * height, from which UpdateSize works out how many rows fit.
 */
#include "app/win32/log_window.h"

#include <windowsx.h>

#include <algorithm>
#include <iterator>

#include "app/win32/text.h"

namespace kelvane::app::win32 {
namespace {

constexpr wchar_t kClassName[] = L"KelvaneLog";
// Mouse positions have this taken off before they reach the model; painting and the caret add it
// back.
constexpr int kMargin = 3;
// Numbered from 1, because TrackPopupMenu returns 0 when the menu is dismissed without a choice.
enum MenuCommand { kCopy = 1, kPaste, kSelectAll };

void RegisterClassOnce() {
  // A static local is initialised once, so a second LogWindow does not try to register the same
  // class name again, which would fail.
  static const bool registered = [] {
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    // Without CS_DBLCLKS Windows would send no WM_LBUTTONDBLCLK, and a double click could not
    // select a line.
    type.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    type.hInstance = GetModuleHandleW(nullptr);
    type.hCursor = LoadCursorW(nullptr, IDC_IBEAM);
    type.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
    type.lpszClassName = kClassName;
    type.lpfnWndProc = DefWindowProcW;  // replaced by the instance's procedure at creation
    return RegisterClassExW(&type) != 0;
  }();
  static_cast<void>(registered);
}

// The pixels `text` takes in `font`.
int Measure(HFONT font, std::string_view text) {
  const std::wstring wide = Wide(text);
  HDC dc = GetDC(nullptr);
  // The previous font goes back in before the DC is released, so that `font` is not left selected
  // in it.
  const HGDIOBJ old = SelectObject(dc, font);
  SIZE size{};
  GetTextExtentPoint32W(dc, wide.data(), static_cast<int>(wide.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return size.cx;
}

}  // namespace

LogWindow::LogWindow(HWND parent, int id, const RECT& area) {
  RegisterClassOnce();
  window_ = CreateWindowExW(
      WS_EX_CLIENTEDGE, kClassName, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL, area.left,
      area.top, area.right - area.left, area.bottom - area.top, parent,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
  // The object is stored before the procedure is swapped in, so Procedure can find it from its
  // first message on. Messages sent during creation went to DefWindowProcW, WM_SIZE among them;
  // the size first reaches the model through SetFont below.
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Procedure));
  SetFont(static_cast<HFONT>(GetStockObject(ANSI_FIXED_FONT)));
  // The scroll bar is always there, as in a memo with a vertical scroll bar.
  Refresh();
}

// The font stays the caller's: it is never deleted here, yet it must stay valid as long as it is
// in use, since both Paint and the measuring function given to the model hold the handle.
void LogWindow::SetFont(HFONT font) {
  font_ = font;
  HDC dc = GetDC(window_);
  const HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(window_, dc);
  // At least 1, because RowAt and UpdateSize divide by it.
  lineHeight_ = std::max<int>(1, metrics.tmHeight);
  model_.SetFont(Measure(font, "x"), [font](std::string_view text) { return Measure(font, text); });
  UpdateSize();
}

void LogWindow::UpdateSize() {
  RECT client{};
  GetClientRect(window_, &client);
  // Only whole rows count: a client height of 205 with 16-pixel lines gives 12, and Paint fills
  // the 13 pixels left over with part of one more row. A control lower than one line still counts
  // as showing one.
  model_.SetViewSize(client.right - 2 * kMargin, std::max<int>(1, client.bottom / lineHeight_));
  Refresh();
}

void LogWindow::AppendLines(LineBatch lines) {
  model_.AppendLines(std::move(lines));
  Refresh();
}

void LogWindow::Refresh() {
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  // SIF_DISABLENOSCROLL greys the bar when all rows fit instead of hiding it, which would change
  // the client width.
  info.fMask = SIF_ALL | SIF_DISABLENOSCROLL;
  info.nMin = 0;
  // The range counts rows; a page shows VisibleRows() of them.
  info.nMax = static_cast<int>(std::max<std::int64_t>(model_.TotalRows() - 1, 0));
  // Windows stops the thumb at nMax - nPage + 1: with 100 rows and a page of 12 the last position
  // is 99 - 12 + 1 = 88, which puts the last row at the bottom.
  info.nPage = static_cast<UINT>(model_.VisibleRows());
  info.nPos = static_cast<int>(model_.FirstVisibleRow());
  SetScrollInfo(window_, SB_VERT, &info, TRUE);
  PlaceCaret();
  // The background has to be erased as well: Paint draws transparent text and fills only the
  // selected bands, so old text would otherwise show through.
  InvalidateRect(window_, nullptr, TRUE);
}

void LogWindow::PlaceCaret() {
  // The caret exists only between WM_SETFOCUS and WM_KILLFOCUS.
  if (!focused_) return;
  int x = 0;
  const std::int64_t row = model_.RowOf(model_.Document().Caret(), &x);
  const std::int64_t shown = row - model_.FirstVisibleRow();
  // A row equal to VisibleRows() is the partly visible one at the bottom and still counts as
  // shown. For a row out of sight the caret is parked two lines above the top edge.
  SetCaretPos(kMargin + x, shown >= 0 && shown <= model_.VisibleRows()
                               ? static_cast<int>(shown) * lineHeight_
                               : -lineHeight_ * 2);
}

std::int64_t LogWindow::RowAt(int y) const {
  // With row 40 at the top and 16-pixel lines, y = 50 gives 40 + 3 = 43. During a captured drag y
  // can be negative, and -20 gives the row above the top one.
  return model_.FirstVisibleRow() + y / lineHeight_;
}

void LogWindow::Paint() {
  PAINTSTRUCT paint{};
  HDC dc = BeginPaint(window_, &paint);
  const HGDIOBJ oldFont = SelectObject(dc, font_);
  SetBkMode(dc, TRANSPARENT);
  const LogDocument& document = model_.Document();
  // One row beyond the whole ones, to cover the strip left at the bottom.
  const std::vector<LogViewModel::Row> rows =
      model_.RowsFrom(model_.FirstVisibleRow(), model_.VisibleRows() + 1);
  const COLORREF text = GetSysColor(COLOR_WINDOWTEXT);
  const COLORREF selected = GetSysColor(COLOR_HIGHLIGHTTEXT);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const LogViewModel::Row& row = rows[i];
    const std::string_view line = document.Line(row.line);
    const int y = static_cast<int>(i) * lineHeight_;
    const auto [inSelection, selBegin, selEnd] = model_.SelectionIn(row);
    if (inSelection) {
      const RECT band{kMargin + model_.XOf(row, selBegin), y, kMargin + model_.XOf(row, selEnd),
                      y + lineHeight_};
      FillRect(dc, &band, GetSysColorBrush(COLOR_HIGHLIGHT));
    }
    // Draws the bytes from a to b of the line, starting where the model places a, so the pieces
    // meet the edges of the band. A row of 10 to 30 with 15 to 20 selected is drawn as 10-15,
    // 15-20 and 20-30; empty pieces are skipped.
    const auto draw = [&](std::size_t a, std::size_t b, COLORREF colour) {
      if (a >= b) return;
      const std::wstring piece = Wide(line.substr(a, b - a));
      SetTextColor(dc, colour);
      TextOutW(dc, kMargin + model_.XOf(row, a), y, piece.data(), static_cast<int>(piece.size()));
    };
    draw(row.begin, selBegin, text);
    draw(selBegin, selEnd, selected);
    draw(selEnd, row.end, text);
  }
  SelectObject(dc, oldFont);
  EndPaint(window_, &paint);
}

void LogWindow::Copy() const {
  // Lines on the Windows clipboard end in CR LF.
  std::wstring text;
  for (const wchar_t c : Wide(model_.SelectedText())) {
    if (c == L'\n') text += L'\r';
    text += c;
  }
  // Leaving before EmptyClipboard means that copying with nothing selected keeps what the
  // clipboard held.
  if (text.empty() || !OpenClipboard(window_)) return;
  EmptyClipboard();
  // CF_UNICODETEXT needs a terminating null: "a", CR, LF, "b" is 4 units, so 5 * 2 = 10 bytes.
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
    std::copy_n(text.c_str(), text.size() + 1, static_cast<wchar_t*>(GlobalLock(memory)));
    GlobalUnlock(memory);
    // Once SetClipboardData succeeds the memory belongs to the system; it is freed here only on
    // failure.
    if (!SetClipboardData(CF_UNICODETEXT, memory)) GlobalFree(memory);
  }
  CloseClipboard();
}

void LogWindow::Paste() {
  if (!OpenClipboard(window_)) return;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    // The handle stays the clipboard's, so the text is copied out while it is locked and the
    // handle is not freed.
    std::wstring text(static_cast<const wchar_t*>(GlobalLock(data)));
    GlobalUnlock(data);
    // Undoes the CR LF that Copy writes, leaving LF alone as the line end. A CR without an LF is
    // dropped too.
    text.erase(std::remove(text.begin(), text.end(), L'\r'), text.end());
    model_.Paste(Utf8(text));
  }
  CloseClipboard();
  Refresh();
}

namespace {

// The keys the log answers itself: the model's key for each, alone and with Control, and
// whether Shift extends the selection with it. Backspace and Enter come as characters.
struct KeyAction {
  WPARAM key;
  LogViewModel::Key plain;
  LogViewModel::Key withControl;
  bool shiftExtends;
};
using K = LogViewModel::Key;
// Control changes only Home and End, from the ends of the line to the ends of the text.
constexpr KeyAction kKeyActions[] = {
    {VK_LEFT, K::Left, K::Left, true},
    {VK_RIGHT, K::Right, K::Right, true},
    {VK_UP, K::Up, K::Up, true},
    {VK_DOWN, K::Down, K::Down, true},
    {VK_PRIOR, K::PageUp, K::PageUp, true},
    {VK_NEXT, K::PageDown, K::PageDown, true},
    {VK_HOME, K::LineStart, K::Start, true},
    {VK_END, K::LineEnd, K::End, true},
    {VK_DELETE, K::Delete, K::Delete, false},
};

}  // namespace

// False for a key outside the table, which HandleKeyboard then leaves to the default procedure.
bool LogWindow::Key(WPARAM key) {
  const auto action = std::find_if(std::begin(kKeyActions), std::end(kKeyActions),
                                   [key](const KeyAction& a) { return a.key == key; });
  if (action == std::end(kKeyActions)) return false;
  const bool extend = GetKeyState(VK_SHIFT) < 0;
  const bool control = GetKeyState(VK_CONTROL) < 0;
  model_.Press(control ? action->withControl : action->plain, action->shiftExtends && extend);
  Refresh();
  return true;
}

// Takes WM_CHAR codes, in which Control with a letter arrives as the letter's place in the
// alphabet: A is 1, V is 22.
void LogWindow::Character(wchar_t c) {
  switch (c) {
    case 1:  // Ctrl+A
      model_.SelectAll();
      break;
    case 3:  // Ctrl+C
      Copy();
      break;
    case 22:  // Ctrl+V
      Paste();
      // Paste has already refreshed.
      return;
    case 24: {  // Ctrl+X
      // Copy reads the selection, so it must come before Cut. The text Cut hands back is not
      // needed then.
      Copy();
      std::string cut;
      model_.Cut(&cut);
      break;
    }
    case L'\b':
      model_.Press(LogViewModel::Key::Backspace, false);
      break;
    case L'\r':
      model_.Press(LogViewModel::Key::Enter, false);
      break;
    default:
      // Other control codes, such as Escape (27), type nothing.
      if (c >= L' ') model_.Type(Utf8(std::wstring_view(&c, 1)));
      break;
  }
  Refresh();
}

void LogWindow::Scroll(WORD request) {
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_ALL;
  GetScrollInfo(window_, SB_VERT, &info);
  std::int64_t first = model_.FirstVisibleRow();
  switch (request) {
    case SB_LINEUP:
      --first;
      break;
    case SB_LINEDOWN:
      ++first;
      break;
    case SB_PAGEUP:
      first -= model_.VisibleRows();
      break;
    case SB_PAGEDOWN:
      first += model_.VisibleRows();
      break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
      // The full position comes from GetScrollInfo, since the message itself carries only 16 bits
      // of it.
      first = info.nTrackPos;
      break;
    case SB_TOP:
      first = 0;
      break;
    case SB_BOTTOM:
      first = model_.MaxFirstRow();
      break;
    default:
      break;
  }
  model_.ScrollTo(first);
  Refresh();
}

void LogWindow::ContextMenu(LPARAM at) {
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, model_.Document().HasSelection() ? MF_STRING : MF_STRING | MF_GRAYED, kCopy,
              L"&Copy");
  AppendMenuW(menu, MF_STRING, kPaste, L"&Paste");
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, kSelectAll, L"Select &All");
  // TPM_RETURNCMD makes the call return the chosen command instead of sending WM_COMMAND to the
  // window.
  const int chosen = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, GET_X_LPARAM(at),
                                    GET_Y_LPARAM(at), 0, window_, nullptr);
  DestroyMenu(menu);
  if (chosen == kCopy) Copy();
  if (chosen == kPaste) Paste();
  if (chosen == kSelectAll) {
    model_.SelectAll();
    Refresh();
  }
}

LRESULT CALLBACK LogWindow::Procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  auto* self = reinterpret_cast<LogWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  return self != nullptr ? self->Handle(message, w, l) : DefWindowProcW(window, message, w, l);
}

LRESULT LogWindow::Handle(UINT message, WPARAM w, LPARAM l) {
  // A result of 0 still counts as handled: what is tested is whether there is a result at all.
  if (const std::optional<LRESULT> done = HandleMouse(message, w, l)) return *done;
  if (const std::optional<LRESULT> done = HandleKeyboard(message, w, l)) return *done;
  switch (message) {
    case WM_PAINT:
      Paint();
      return 0;
    case WM_SIZE:
      UpdateSize();
      return 0;
    case WM_SETFOCUS:
      focused_ = true;
      // A thread's windows share one caret, so it is made on gaining the focus and destroyed on
      // losing it. It starts hidden, hence ShowCaret once it is placed.
      CreateCaret(window_, nullptr, 1, lineHeight_);
      PlaceCaret();
      ShowCaret(window_);
      return 0;
    case WM_KILLFOCUS:
      focused_ = false;
      DestroyCaret();
      return 0;
    case WM_VSCROLL:
      Scroll(LOWORD(w));
      return 0;
    case WM_COPY:
      Copy();
      return 0;
    case WM_PASTE:
      Paste();
      return 0;
    case WM_CONTEXTMENU:
      ContextMenu(l);
      return 0;
    default:
      return DefWindowProcW(window_, message, w, l);
  }
}

std::optional<LRESULT> LogWindow::HandleMouse(UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_MOUSEWHEEL:
      // Three rows a notch; turning the wheel forward is positive and moves up, so one notch at
      // row 10 asks for row 7.
      model_.ScrollTo(model_.FirstVisibleRow() - GET_WHEEL_DELTA_WPARAM(w) / WHEEL_DELTA * 3);
      break;
    case WM_LBUTTONDOWN:
      SetFocus(window_);
      // Capture keeps the moves and the button's release coming here when the pointer leaves the
      // control during a drag.
      SetCapture(window_);
      model_.Click(RowAt(GET_Y_LPARAM(l)), GET_X_LPARAM(l) - kMargin, (w & MK_SHIFT) != 0);
      break;
    case WM_MOUSEMOVE:
      if (!(w & MK_LBUTTON)) return 0;
      model_.DragTo(RowAt(GET_Y_LPARAM(l)), GET_X_LPARAM(l) - kMargin);
      break;
    case WM_LBUTTONUP:
      ReleaseCapture();
      return 0;
    case WM_LBUTTONDBLCLK:
      model_.SelectLineAt(RowAt(GET_Y_LPARAM(l)), GET_X_LPARAM(l) - kMargin);
      break;
    default:
      return std::nullopt;
  }
  Refresh();
  return 0;
}

std::optional<LRESULT> LogWindow::HandleKeyboard(UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_GETDLGCODE: {
      // Arrows, characters and Enter are the log's; Tab stays the dialog manager's, which moves
      // the focus on.
      const auto* pending = reinterpret_cast<const MSG*>(l);
      // The dialog manager passes the message it is about to handle, or null for a general
      // question; only Enter pressed down is claimed this way.
      const bool enter =
          pending != nullptr && pending->message == WM_KEYDOWN && pending->wParam == VK_RETURN;
      return DLGC_WANTARROWS | DLGC_WANTCHARS | (enter ? DLGC_WANTMESSAGE : 0);
    }
    case WM_KEYDOWN:
      if (Key(w)) return 0;
      return std::nullopt;
    case WM_CHAR:
      Character(static_cast<wchar_t>(w));
      return 0;
    default:
      return std::nullopt;
  }
}

}  // namespace kelvane::app::win32
