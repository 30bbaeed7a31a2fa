// The run log as a Windows control: draws the rows of a LogViewModel that are in sight and hands
// keys, clicks, drags, the wheel and the clipboard over to it. It takes no Tab (the dialog
// manager moves the focus on), so the log can be selected, copied and typed into as a memo.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "app/log_view_model.h"

namespace kelvane::app::win32 {

class LogWindow {
 public:
  // Makes the control, a child of `parent` with the identifier `id`.
  LogWindow(HWND parent, int id, const RECT& area);
  LogWindow(const LogWindow&) = delete;
  LogWindow& operator=(const LogWindow&) = delete;

  HWND Handle() const { return window_; }
  void AppendLines(LineBatch lines);
  void SetFont(HFONT font);
  std::string Text() const { return model_.Text(); }

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM w, LPARAM l);
  // The messages by family: painting, focus, scrolling and the clipboard here, the mouse's and
  // the keyboard's in their own (nothing when the message is not of that family).
  LRESULT Handle(UINT message, WPARAM w, LPARAM l);
  std::optional<LRESULT> HandleMouse(UINT message, WPARAM w, LPARAM l);
  std::optional<LRESULT> HandleKeyboard(UINT message, WPARAM w, LPARAM l);
  void Scroll(WORD request);
  void ContextMenu(LPARAM at);
  void Character(wchar_t c);
  void Paint();
  void UpdateSize();
  // After the model changed: the scroll bar follows it, the caret moves, the control is redrawn.
  void Refresh();
  void PlaceCaret();
  std::int64_t RowAt(int y) const;
  void Copy() const;
  void Paste();
  bool Key(WPARAM key);

  HWND window_ = nullptr;
  HFONT font_ = nullptr;
  LogViewModel model_;
  int lineHeight_ = 16;
  bool focused_ = false;
};

}  // namespace kelvane::app::win32
