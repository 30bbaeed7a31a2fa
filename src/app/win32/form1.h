// The main window on Windows, with the system's own controls: the source box with "Browse", the
// run log and "Start". What it does is the window logic's; this class draws the controls, hands
// the user's actions over and shows what the logic asks it to.
#pragma once

#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/win32/log_window.h"
#include "app/window_logic.h"

namespace kelvane::app::win32 {

class TForm1 final : private WindowControls {
 public:
  // `desktop` must outlive the window.
  explicit TForm1(Desktop& desktop);
  ~TForm1() override;
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  HWND Handle() const { return window_; }
  // A source given on the command line: as if Browse had chosen it.
  void OpenSource(const std::filesystem::path& path);
  // Runs the message loop until the window is closed; the program's exit status.
  int Run();

 private:
  // WindowControls.
  void ShowSource(std::string_view text) override;
  void AppendLogLines(LineBatch lines) override;
  void ShowRunning(bool running) override;
  void ShowCaption(std::string_view caption) override;
  void ShowSummary(std::string_view summary) override;
  void CloseWindow() override;

  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM w, LPARAM l);
  LRESULT Handle(UINT message, WPARAM w, LPARAM l);
  // Start's own messages: a press of the mouse button or of Space begins a press.
  static LRESULT CALLBACK StartButtonProcedure(HWND button, UINT message, WPARAM w, LPARAM l,
                                               UINT_PTR id, DWORD_PTR self);
  void CreateControls();
  // Puts the controls in their designed places at the window's dots per inch. They keep them
  // whatever the window's size.
  void PlaceControls();
  void DropFiles(HDROP drop);
  int Scale(int designed) const;

  HWND window_ = nullptr;
  HWND sourceEdit_ = nullptr;       // Edit1
  HWND browseButton_ = nullptr;     // Button3, "Browse"
  std::unique_ptr<LogWindow> log_;  // Memo1
  HWND startButton_ = nullptr;      // Button1, "Start"; "Cancel" during a run
  HWND tooltip_ = nullptr;          // the summary, over the log
  std::wstring summary_;
  HFONT font_ = nullptr;
  HFONT logFont_ = nullptr;
  HACCEL accelerators_ = nullptr;  // Alt+B, Alt+S
  UINT dpi_ = 96;
  WindowLogic logic_;
};

}  // namespace kelvane::app::win32
