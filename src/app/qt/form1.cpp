#include "app/qt/form1.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QShortcut>
#include <QShowEvent>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include "app/messages.h"
#include "app/qt/log_view.h"
#include "app/qt/qt_text.h"
#include "app/window_layout.h"

namespace kelvane::app::qt {
namespace {

constexpr int kPollMilliseconds = 50;
constexpr auto kBrowseKey = Qt::ALT | Qt::Key_B;
constexpr auto kStartKey = Qt::ALT | Qt::Key_S;

QRect ToQRect(const DesignedRect& r) {
  return QRect(r.left, r.top, r.width, r.height);
}

template <class Widget>
Widget* Place(QWidget* parent, const char* name, const DesignedRect& geometry) {
  auto* widget = new Widget(parent);  // owned by `parent`
  widget->setObjectName(QString::fromLatin1(name));
  widget->setGeometry(ToQRect(geometry));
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

TForm1::TForm1(Desktop& desktop, QWidget* parent) : QWidget(parent), logic_(*this, desktop) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(ToQString(kWindowCaption));
  setWindowIcon(ApplicationIcon());
  // Until the window is shown and its frame known, the client area takes the whole size.
  setGeometry(ToQRect(kDesignedFrame));
  setAutoFillBackground(true);
  QPalette face = palette();
  face.setColor(QPalette::Window, face.color(QPalette::Button));
  setPalette(face);
  // "MS Sans Serif" at 8 points, or the nearest sans-serif face the system has.
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setStyleHint(QFont::SansSerif);
  font.setPointSize(8);
  setFont(font);
  setAcceptDrops(true);

  sourceEdit_ = Place<QLineEdit>(this, "Edit1", kEdit1);
  browseButton_ = Place<QPushButton>(this, "Button3", kButton3);
  browseButton_->setText(ToQString(kBrowseCaption));
  log_ = Place<LogView>(this, "Memo1", kMemo1);
  startButton_ = Place<QPushButton>(this, "Button1", kButton1);
  startButton_->setText(ToQString(kStartCaption));

  // "Fixedsys" at 13 pixels, or the nearest fixed-pitch face.
  QFont fixed(QStringLiteral("Fixedsys"));
  fixed.setStyleHint(QFont::TypeWriter);
  fixed.setFixedPitch(true);
  fixed.setPixelSize(13);
  log_->setFont(fixed);

  // Tab order: Start, the log, the source box, Browse.
  setTabOrder(startButton_, log_);
  setTabOrder(log_, sourceEdit_);
  setTabOrder(sourceEdit_, browseButton_);
  startButton_->setFocus();
  // Enter presses a focused button, as Space does.
  browseButton_->installEventFilter(this);
  startButton_->installEventFilter(this);

  // Alt with a caption's first letter presses its button, with no letter underlined: the
  // captions read as designed.
  const std::pair<QPushButton*, QKeySequence> keys[] = {{browseButton_, QKeySequence(kBrowseKey)},
                                                        {startButton_, QKeySequence(kStartKey)}};
  for (const auto& [button, sequence] : keys) {
    auto* shortcut = new QShortcut(sequence, this);  // owned by the window
    connect(shortcut, &QShortcut::activated, button, [target = button] { target->animateClick(); });
  }
  connect(browseButton_, &QPushButton::clicked, this, [this] { Button3Click(); });
  connect(startButton_, &QPushButton::pressed, this, [this] { logic_.StartPressed(); });
  connect(startButton_, &QPushButton::clicked, this, [this] { Button1Click(); });
  poll_.setInterval(kPollMilliseconds);
  connect(&poll_, &QTimer::timeout, this, [this] { logic_.Poll(); });
}

TForm1::~TForm1() = default;

void TForm1::Button3Click() {
  logic_.Browse();
}

void TForm1::Button1Click() {
  logic_.StartOrCancel();
}

void TForm1::OpenSource(const std::filesystem::path& path) {
  logic_.ChooseSource(path);
}

// ---- What the logic shows ----

void TForm1::ShowSource(std::string_view text) {
  sourceEdit_->setText(ToQString(text));
}

void TForm1::AppendLogLines(LineBatch lines) {
  log_->AppendLines(std::move(lines));
}

void TForm1::ShowRunning(bool running) {
  startButton_->setText(ToQString(running ? kCancelCaption : kStartCaption));
  browseButton_->setEnabled(!running);
  if (running) {
    poll_.start();
  } else {
    poll_.stop();
  }
}

void TForm1::ShowCaption(std::string_view caption) {
  setWindowTitle(ToQString(caption));
}

void TForm1::ShowSummary(std::string_view summary) {
  log_->setToolTip(ToQString(summary));
}

void TForm1::CloseWindow() {
  QTimer::singleShot(0, this, [this] { close(); });
}

// ---- Events ----

void TForm1::closeEvent(QCloseEvent* event) {
  if (logic_.RequestClose()) {
    event->accept();
  } else {
    event->ignore();  // the run stops first; the window closes once it has
  }
}

std::optional<std::filesystem::path> TForm1::DroppedFile(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls()) return std::nullopt;
  const QList<QUrl> urls = data->urls();
  if (urls.size() != 1 || !urls.front().isLocalFile()) return std::nullopt;
  // The path as it stands in the URL, percent-encoded, turned back into its own bytes: a name
  // that is not UTF-8 keeps them.
  const QByteArray bytes =
      QByteArray::fromPercentEncoding(urls.front().path(QUrl::FullyEncoded).toLatin1());
  return bytes.toStdString();
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  if (!logic_.Running() && DroppedFile(event->mimeData())) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
  const std::optional<std::filesystem::path> file = DroppedFile(event->mimeData());
  if (!file || logic_.Running()) return;
  event->acceptProposedAction();
  OpenSource(*file);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    auto* button = qobject_cast<QPushButton*>(watched);
    if (button != nullptr && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
      button->animateClick();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shown_) return;
  shown_ = true;
  FitDesignedFrame();
}

bool TForm1::event(QEvent* event) {
  // The focused control shows its focus from the start, not only once a key was pressed: the
  // window's first activation would hide it otherwise.
  if (event->type() == QEvent::WindowActivate && !activatedOnce_) {
    activatedOnce_ = true;
    setAttribute(Qt::WA_KeyboardFocusChange);
    if (QWidget* focused = focusWidget()) focused->update();
  }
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
  resize(kDesignedFrame.width - frame.left() - frame.right(),
         kDesignedFrame.height - frame.top() - frame.bottom());
  move(kDesignedFrame.left, kDesignedFrame.top);  // the frame's position, now that it is known
}

}  // namespace kelvane::app::qt
