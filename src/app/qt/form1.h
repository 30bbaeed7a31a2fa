// The main window on Qt: the source box with "Browse", the run log and "Start". What it does is
// the window logic's; this class draws the controls, hands the user's actions over and shows
// what the logic asks it to.
#pragma once

#include <QIcon>
#include <QMargins>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/qt/window_services.h"
#include "app/window_logic.h"

class QLineEdit;
class QMimeData;
class QPushButton;

namespace kelvane::app {

class LogView;

// The window's and the application's icon, at every size it is drawn in.
QIcon ApplicationIcon();

class TForm1 final : public QWidget, private WindowSkin {
  Q_OBJECT

 public:
  // `services` must outlive the window.
  explicit TForm1(WindowServices& services, QWidget* parent = nullptr);
  ~TForm1() override;

  // "Browse": choose a source, show it, and prepare its image folder.
  void Button3Click();
  // "Start": the extraction run over the chosen source on a thread of its own; "Cancel" while
  // a run is under way.
  void Button1Click();
  // A source given on the command line or dropped on the window: as if Browse had chosen it.
  void OpenSource(const QString& path);

  bool Running() const { return logic_.Running(); }
  // The source chosen last and its image folder; both empty before.
  const std::filesystem::path& SourcePath() const { return logic_.SourcePath(); }
  const std::filesystem::path& ImageFolder() const { return logic_.ImageFolder(); }

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // WindowSkin.
  std::optional<std::filesystem::path> ChooseSource(const std::filesystem::path& folder) override;
  void ShowMessage(std::string_view text, bool error) override;
  bool OpenFolder(const std::filesystem::path& folder) override;
  void ShowSource(std::string_view text) override;
  void AppendLogLines(LineBatch lines) override;
  void ShowRunning(bool running) override;
  void ShowCaption(std::string_view caption) override;
  void ShowSummary(std::string_view summary) override;
  std::filesystem::path RememberedFolder() override;
  void RememberFolder(const std::filesystem::path& folder) override;
  void CloseWindow() override;

  // Sizes the client area so that the outer frame has the designed size and position. The
  // window manager tells the frame's size only after the window appears, so this runs again
  // once when it does.
  void FitDesignedFrame();
  // Puts the controls where they belong in a client area of the current size: the log grows
  // with the window, the buttons keep to their edges.
  void PlaceControls();
  // The local file of a drop that holds exactly one.
  static std::optional<QString> DroppedFile(const QMimeData* data);

  WindowServices& services_;
  WindowLogic logic_;
  QTimer poll_;

  // The controls, each also reachable by its object name (in brackets).
  QLineEdit* sourceEdit_;      // the chosen source (Edit1)
  QPushButton* browseButton_;  // "Browse" (Button3)
  LogView* log_;               // the run log (Memo1)
  QPushButton* startButton_;   // "Start", "Cancel" during a run (Button1)

  QSize designedClient_;
  bool shown_ = false;
  bool frameKnown_ = false;
  bool activatedOnce_ = false;
  QMargins fittedMargins_;
};

}  // namespace kelvane::app
