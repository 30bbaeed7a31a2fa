// The main window on Qt: the source box with "Browse", the run log and "Start". What it does is
// the window logic's; this class draws the controls, hands the user's actions over and shows
// what the logic asks it to. The desktop's part (dialogs, message boxes, the file manager) is
// a Desktop of its own, given to the window.
#pragma once

#include <QIcon>
#include <QMargins>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <optional>
#include <string_view>

#include "app/window_logic.h"

class QLineEdit;
class QMimeData;
class QPushButton;

namespace kelvane::app::qt {

class LogView;

// The window's and the application's icon, at every size it is drawn in.
QIcon ApplicationIcon();

class TForm1 final : public QWidget, private WindowControls {
  Q_OBJECT

 public:
  // `desktop` must outlive the window.
  explicit TForm1(Desktop& desktop, QWidget* parent = nullptr);
  ~TForm1() override;

  // "Browse": choose a source, show it, and prepare its image folder.
  void Button3Click();
  // "Start": the extraction run over the chosen source on a thread of its own; "Cancel" while
  // a run is under way.
  void Button1Click();
  // A source given on the command line or dropped on the window, as its path's own bytes: as
  // if Browse had chosen it.
  void OpenSource(const std::filesystem::path& path);

  bool Running() const { return logic_.Running(); }
  // The source chosen last and its image folder; both empty before.
  const std::filesystem::path& SourcePath() const { return logic_.SourcePath(); }
  const std::filesystem::path& ImageFolder() const { return logic_.ImageFolder(); }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // WindowControls.
  void ShowSource(std::string_view text) override;
  void AppendLogLines(LineBatch lines) override;
  void ShowRunning(bool running) override;
  void ShowCaption(std::string_view caption) override;
  void ShowSummary(std::string_view summary) override;
  void CloseWindow() override;

  // Sizes the client area so that the outer frame has the designed size and position. The
  // window manager tells the frame's size only after the window appears, so this runs again
  // once when it does.
  void FitDesignedFrame();
  // The local file of a drop that holds exactly one, as its path's bytes.
  static std::optional<std::filesystem::path> DroppedFile(const QMimeData* data);

  WindowLogic logic_;
  QTimer poll_;

  // The controls, each also reachable by its object name (in brackets). They keep their
  // designed place and size whatever the window's size.
  QLineEdit* sourceEdit_;      // the chosen source (Edit1)
  QPushButton* browseButton_;  // "Browse" (Button3)
  LogView* log_;               // the run log (Memo1)
  QPushButton* startButton_;   // "Start", "Cancel" during a run (Button1)

  bool shown_ = false;
  bool frameKnown_ = false;
  bool activatedOnce_ = false;
  QMargins fittedMargins_;
};

}  // namespace kelvane::app::qt
