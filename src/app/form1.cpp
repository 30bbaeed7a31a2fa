#include "app/form1.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QWindow>
#include <filesystem>

#include "extract/image_folder.h"
#include "extract/run.h"

namespace kelvane::app {
namespace {

// The designed frame: outer size and screen position.
constexpr QRect kDesignedFrame(225, 190, 369, 338);

QString FromNative(std::string_view bytes) {
  return QFile::decodeName(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

// The run's side of the window: the log, the "file not found!" box and the file manager.
class WindowHost final : public extract::RunHost {
 public:
  WindowHost(QWidget& form, QPlainTextEdit& log, WindowServices& services)
      : form_(form), log_(log), services_(services) {
    sincePaint_.start();
  }

  void AppendLine(std::string_view line) override {
    log_.appendPlainText(FromNative(line));
    // The run keeps the event loop waiting; the log still shows its progress now and then.
    if (sincePaint_.elapsed() >= 100) {
      log_.repaint();
      sincePaint_.restart();
    }
  }
  void ShowMessage(std::string_view text) override {
    // The box waits for the user: no wait cursor over it.
    QGuiApplication::restoreOverrideCursor();
    services_.ShowMessageBox(&form_, kApplicationTitle, FromNative(text),
                             WindowServices::MessageKind::Plain);
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  }
  void OpenFolder(const std::filesystem::path& folder) override {
    services_.OpenFolder(FromNative(folder.native()));
  }

 private:
  QWidget& form_;
  QPlainTextEdit& log_;
  WindowServices& services_;
  QElapsedTimer sincePaint_;
};

// Shows the wait cursor while it lives.
class WaitCursor {
 public:
  WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

template <class Widget>
Widget* Place(QWidget* parent, const char* name, const QRect& geometry) {
  auto* widget = new Widget(parent);  // owned by `parent`
  widget->setObjectName(QString::fromLatin1(name));
  widget->setGeometry(geometry);
  return widget;
}

}  // namespace

QIcon ApplicationIcon() {
  QIcon icon;
  for (const int size : {KELVANE_ICON_SIZES}) {
    icon.addFile(QStringLiteral(":/kelvane/kelvane-%1.png").arg(size), QSize(size, size));
  }
  return icon;
}

TForm1::TForm1(WindowServices& services, QWidget* parent) : QWidget(parent), services_(services) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Kelvane"));
  setWindowIcon(ApplicationIcon());
  // Until the window is shown and its frame known, the client area takes the whole size.
  setGeometry(kDesignedFrame);
  setAutoFillBackground(true);
  QPalette face = palette();
  face.setColor(QPalette::Window, face.color(QPalette::Button));
  setPalette(face);
  // "MS Sans Serif" at 8 points, or the nearest sans-serif face the system has.
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setStyleHint(QFont::SansSerif);
  font.setPointSize(8);
  setFont(font);

  sourceEdit_ = Place<QLineEdit>(this, "Edit1", QRect(8, 24, 265, 21));
  browseButton_ = Place<QPushButton>(this, "Button3", QRect(280, 24, 75, 25));
  browseButton_->setText(QStringLiteral("Browse"));
  log_ = Place<QPlainTextEdit>(this, "Memo1", QRect(8, 56, 345, 209));
  startButton_ = Place<QPushButton>(this, "Button1", QRect(8, 272, 345, 25));
  startButton_->setText(QStringLiteral("Start"));

  // "Fixedsys" at 13 pixels, or the nearest fixed-pitch face.
  QFont fixed(QStringLiteral("Fixedsys"));
  fixed.setStyleHint(QFont::TypeWriter);
  fixed.setFixedPitch(true);
  fixed.setPixelSize(13);
  log_->setFont(fixed);
  log_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  log_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  log_->setLineWrapMode(QPlainTextEdit::WidgetWidth);

  // Tab order: Start, the log, the source box, Browse.
  setTabOrder(startButton_, log_);
  setTabOrder(log_, sourceEdit_);
  setTabOrder(sourceEdit_, browseButton_);
  startButton_->setFocus();

  openDialog_ = new QFileDialog(this);  // owned by the window
  openDialog_->setObjectName(QStringLiteral("OpenDialog1"));
  openDialog_->setNameFilter(QStringLiteral("RAW (*.raw)"));
  openDialog_->setFileMode(QFileDialog::AnyFile);  // a name that does not exist is accepted
  openDialog_->setAcceptMode(QFileDialog::AcceptOpen);
  openDialog_->setSizeGripEnabled(true);

  connect(browseButton_, &QPushButton::clicked, this,
          [this] { Guarded([this] { Button3Click(); }); });
  connect(startButton_, &QPushButton::clicked, this,
          [this] { Guarded([this] { Button1Click(); }); });
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shown_) return;
  shown_ = true;
  FitDesignedFrame();
}

bool TForm1::event(QEvent* event) {
  // The frame's size arrives from the window manager after the window is mapped; it is known
  // by the time the window is moved or painted.
  if (shown_ && !frameKnown_ && windowHandle() != nullptr &&
      (event->type() == QEvent::Move || event->type() == QEvent::Paint) &&
      windowHandle()->frameMargins() != fittedMargins_) {
    FitDesignedFrame();
  }
  return QWidget::event(event);
}

void TForm1::FitDesignedFrame() {
  if (windowHandle() == nullptr) return;
  const QMargins frame = windowHandle()->frameMargins();
  fittedMargins_ = frame;
  frameKnown_ = !frame.isNull();
  resize(kDesignedFrame.width() - frame.left() - frame.right(),
         kDesignedFrame.height() - frame.top() - frame.bottom());
  move(kDesignedFrame.topLeft());  // the frame's position, now that its size is known
}

void TForm1::Button3Click() {
  const std::optional<QString> chosen = services_.ExecuteOpenDialog(*openDialog_);
  if (!chosen) return;
  sourceEdit_->setText(*chosen);
  sourcePath_ = QFile::encodeName(*chosen).toStdString();
  imageFolder_ = extract::ImageFolderFor(sourcePath_);
  extract::CreateImageFolder(imageFolder_);
}

void TForm1::Button1Click() {
  const WaitCursor wait;
  WindowHost host(*this, *log_, services_);
  extract::ExtractionRun(sourcePath_, imageFolder_, host).Execute();
}

QString TForm1::ErrorText(const QByteArray& message) {
  QByteArray text = message;
  if (!text.isEmpty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
  return QFile::decodeName(text);
}

void TForm1::ShowError(const std::exception& error) {
  services_.ShowMessageBox(this, kApplicationTitle, ErrorText(QByteArray(error.what())),
                           WindowServices::MessageKind::Error);
}

template <class Handler>
void TForm1::Guarded(Handler handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    ShowError(error);
  }
}

}  // namespace kelvane::app
