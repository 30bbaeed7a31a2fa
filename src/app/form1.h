// The main window: a source path box with "Browse", the run log and "Start".
#pragma once

#include <QIcon>
#include <QMargins>
#include <QString>
#include <QWidget>
#include <exception>
#include <filesystem>

#include "app/window_services.h"

class QFileDialog;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace kelvane::app {

// The application title: the caption of every message box the tool shows.
inline const QString kApplicationTitle = QStringLiteral("Kelvane :)");

// The window's and the application's icon, at every size it is drawn in.
QIcon ApplicationIcon();

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  // `services` must outlive the window.
  explicit TForm1(WindowServices& services, QWidget* parent = nullptr);

  // "Browse": choose a source, show it, and prepare its image folder.
  void Button3Click();
  // "Start": the extraction run over the chosen source, to its end, inside the click.
  void Button1Click();

  // The source chosen by the last Browse that got as far as choosing one, and its image folder;
  // both empty before.
  const std::filesystem::path& SourcePath() const { return sourcePath_; }
  const std::filesystem::path& ImageFolder() const { return imageFolder_; }

  // How an error that leaves a click handler is shown: the message, with a full stop added when its
  // last character sorts after ".", in an error box captioned with the application title.
  void ShowError(const std::exception& error);
  static QString ErrorText(const QByteArray& message);

 protected:
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;

 private:
  // Runs a click handler; an exception leaving it is shown, never passed to the event loop.
  template <class Handler>
  void Guarded(Handler handler);

  // Sizes the client area so that the outer frame has the designed size and position. The
  // window manager tells the frame's size only after the window appears, so this runs again
  // once when it does.
  void FitDesignedFrame();

  WindowServices& services_;
  std::filesystem::path sourcePath_;
  std::filesystem::path imageFolder_;

  // The controls, each also reachable by its object name (in brackets).
  QLineEdit* sourceEdit_;      // the chosen source (Edit1)
  QPushButton* browseButton_;  // "Browse" (Button3)
  QPlainTextEdit* log_;        // the run log (Memo1)
  QPushButton* startButton_;   // "Start" (Button1)
  QFileDialog* openDialog_;    // (OpenDialog1)

  bool shown_ = false;
  bool frameKnown_ = false;
  QMargins fittedMargins_;
};

}  // namespace kelvane::app
