#include "app/qt/log_view.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

namespace kelvane::app {
namespace {

constexpr int kMargin = 3;

bool IsAscii(std::string_view text) {
  unsigned char any = 0;
  for (const char c : text) any |= static_cast<unsigned char>(c);  // a loop the compiler widens
  return any < 0x80;
}

QString ToQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

LogView::LogView(QWidget* parent) : QAbstractScrollArea(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled);
  viewport()->setCursor(Qt::IBeamCursor);
  viewport()->setBackgroundRole(QPalette::Base);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  const QFontMetrics metrics(font());
  lineHeight_ = std::max(1, metrics.height());
  charWidth_ = std::max(1, metrics.horizontalAdvance(QLatin1Char('x')));
}

QString LogView::Text() const {
  return ToQString(document_.Text());
}

int LogView::Advance(std::string_view text) const {
  if (IsAscii(text)) return static_cast<int>(text.size()) * charWidth_;
  return QFontMetrics(font()).horizontalAdvance(ToQString(text));
}

int LogView::TextWidth() const {
  return std::max(charWidth_, viewport()->width() - 2 * kMargin);
}

int LogView::VisibleRows() const {
  return std::max(1, viewport()->height() / lineHeight_);
}

std::vector<LogView::Segment> LogView::Segments(std::string_view line) const {
  const int width = TextWidth();
  std::vector<Segment> segments;
  if (IsAscii(line)) {
    const std::size_t columns = static_cast<std::size_t>(std::max(1, width / charWidth_));
    for (std::size_t begin = 0; begin < line.size(); begin += columns) {
      segments.push_back({begin, std::min(line.size(), begin + columns)});
    }
  } else {
    const QFontMetrics metrics(font());
    std::size_t begin = 0;
    int x = 0;
    for (std::size_t at = 0; at < line.size();) {
      const std::size_t length = CharacterLength(line, at);
      const int advance = metrics.horizontalAdvance(ToQString(line.substr(at, length)));
      if (x + advance > width && at > begin) {
        segments.push_back({begin, at});
        begin = at;
        x = 0;
      }
      x += advance;
      at += length;
    }
    if (begin < line.size()) segments.push_back({begin, line.size()});
  }
  if (segments.empty()) segments.push_back({0, 0});
  return segments;
}

void LogView::Relayout(std::size_t from) {
  const std::size_t lines = document_.LineCount();
  rowStart_.resize(lines + 1);
  const int width = TextWidth();
  const std::size_t columns = static_cast<std::size_t>(std::max(1, width / charWidth_));
  for (std::size_t i = from; i < lines; ++i) {
    const std::string_view line = document_.Line(i);
    std::size_t rows = 1;
    if (line.size() > columns || !IsAscii(line)) rows = Segments(line).size();
    rowStart_[i + 1] = rowStart_[i] + static_cast<std::uint32_t>(rows);
  }
  layoutWidth_ = width;
  UpdateScrollBar();
}

void LogView::UpdateScrollBar() {
  QScrollBar* bar = verticalScrollBar();
  bar->setRange(0, static_cast<int>(std::max<std::int64_t>(0, TotalRows() - VisibleRows())));
  bar->setPageStep(VisibleRows());
  bar->setSingleStep(1);
}

void LogView::AppendLines(LineBatch lines) {
  if (lines.Empty()) return;
  QScrollBar* bar = verticalScrollBar();
  const bool atEnd = bar->value() == bar->maximum();
  const bool wasEmpty = document_.Empty();
  const std::size_t first = wasEmpty ? 0 : document_.LineCount();
  document_.AppendLines(std::move(lines));
  Relayout(first);
  if (atEnd) bar->setValue(bar->maximum());
  viewport()->update();
}

std::int64_t LogView::RowOf(LogDocument::Position p, int* x) const {
  const std::string_view line = document_.Line(p.line);
  const std::vector<Segment> segments = Segments(line);
  std::size_t index = 0;
  while (index + 1 < segments.size() && p.column >= segments[index + 1].begin) ++index;
  if (x != nullptr) {
    const Segment& s = segments[index];
    *x = Advance(line.substr(s.begin, p.column - s.begin));
  }
  return static_cast<std::int64_t>(rowStart_[p.line] + index);
}

LogDocument::Position LogView::PositionAt(std::int64_t row, int x) const {
  row = std::clamp<std::int64_t>(row, 0, TotalRows() - 1);
  const auto found =
      std::upper_bound(rowStart_.begin(), rowStart_.end() - 1, static_cast<std::uint32_t>(row));
  const auto line = static_cast<std::size_t>(found - rowStart_.begin() - 1);
  const std::string_view text = document_.Line(line);
  const std::vector<Segment> segments = Segments(text);
  const Segment& s = segments[std::min<std::size_t>(static_cast<std::size_t>(row - rowStart_[line]),
                                                    segments.size() - 1)];
  // The character boundary nearest to x.
  std::size_t column = s.begin;
  int at = 0;
  while (column < s.end) {
    const std::size_t length = CharacterLength(text, column);
    const int advance = Advance(text.substr(column, length));
    if (at + advance / 2 >= x) break;
    at += advance;
    column += length;
  }
  return {line, column};
}

LogDocument::Position LogView::PositionAt(const QPoint& point) const {
  const std::int64_t row = verticalScrollBar()->value() + point.y() / lineHeight_;
  return PositionAt(row, point.x() - kMargin);
}

void LogView::paintEvent(QPaintEvent*) {
  if (layoutWidth_ != TextWidth()) Relayout(0);
  QPainter painter(viewport());
  const QFontMetrics metrics(font());
  const QPalette& colours = palette();
  const std::int64_t firstRow = verticalScrollBar()->value();
  const std::int64_t lastRow = std::min(TotalRows(), firstRow + VisibleRows() + 1);
  if (firstRow >= lastRow) return;
  auto found = std::upper_bound(rowStart_.begin(), rowStart_.end() - 1,
                                static_cast<std::uint32_t>(firstRow));
  std::size_t line = static_cast<std::size_t>(found - rowStart_.begin() - 1);
  const LogDocument::Position from = document_.SelectionStart();
  const LogDocument::Position to = document_.SelectionEnd();
  const LogDocument::Position caret = document_.Caret();
  for (; line < document_.LineCount() && rowStart_[line] < lastRow; ++line) {
    const std::string_view text = document_.Line(line);
    const std::vector<Segment> segments = Segments(text);
    for (std::size_t i = 0; i < segments.size(); ++i) {
      const std::int64_t row = rowStart_[line] + static_cast<std::int64_t>(i);
      if (row < firstRow || row >= lastRow) continue;
      const int y = static_cast<int>(row - firstRow) * lineHeight_;
      const Segment& s = segments[i];
      // The selected part of this row, as bytes of the line.
      std::size_t selBegin = s.end;
      std::size_t selEnd = s.end;
      if (document_.HasSelection() && LogDocument::Position{line, s.end} >= from &&
          LogDocument::Position{line, s.begin} <= to) {
        selBegin = line == from.line ? std::max(s.begin, std::min(from.column, s.end)) : s.begin;
        selEnd = line == to.line ? std::min(s.end, std::max(to.column, s.begin)) : s.end;
        const bool toLineEnd = line < to.line && i + 1 == segments.size();
        const int x0 = kMargin + Advance(text.substr(s.begin, selBegin - s.begin));
        const int x1 = kMargin + Advance(text.substr(s.begin, selEnd - s.begin)) +
                       (toLineEnd ? charWidth_ / 2 : 0);
        painter.fillRect(QRect(x0, y, x1 - x0, lineHeight_), colours.highlight());
      }
      const int baseline = y + metrics.ascent();
      const auto draw = [&](std::size_t a, std::size_t b, const QColor& colour) {
        if (a >= b) return;
        painter.setPen(colour);
        painter.drawText(kMargin + Advance(text.substr(s.begin, a - s.begin)), baseline,
                         ToQString(text.substr(a, b - a)));
      };
      draw(s.begin, selBegin, colours.color(QPalette::Text));
      draw(selBegin, selEnd, colours.color(QPalette::HighlightedText));
      draw(selEnd, s.end, colours.color(QPalette::Text));
      const bool caretHere = caret.line == line && caret.column >= s.begin &&
                             (caret.column < s.end || i + 1 == segments.size());
      if (hasFocus() && caretHere) {
        const int x = kMargin + Advance(text.substr(s.begin, caret.column - s.begin));
        painter.fillRect(QRect(x, y, 1, lineHeight_), colours.color(QPalette::Text));
      }
    }
  }
}

void LogView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  QScrollBar* bar = verticalScrollBar();
  const bool atEnd = bar->value() == bar->maximum();
  Relayout(0);
  if (atEnd) bar->setValue(bar->maximum());
}

void LogView::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    const QFontMetrics metrics(font());
    lineHeight_ = std::max(1, metrics.height());
    charWidth_ = std::max(1, metrics.horizontalAdvance(QLatin1Char('x')));
    Relayout(0);
  }
}

bool LogView::event(QEvent* event) {
  // Shortcuts of the window (Alt+B, Alt+S) and Tab are not text for the log.
  if (event->type() == QEvent::ShortcutOverride) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (!(key->modifiers() & Qt::AltModifier) && !key->text().isEmpty()) event->accept();
  }
  return QAbstractScrollArea::event(event);
}

void LogView::MoveCaret(LogDocument::Position to, bool extend) {
  document_.MoveCaret(to, extend);
  EnsureCaretVisible();
  viewport()->update();
}

void LogView::EnsureCaretVisible() {
  const std::int64_t row = RowOf(document_.Caret(), nullptr);
  QScrollBar* bar = verticalScrollBar();
  if (row < bar->value()) bar->setValue(static_cast<int>(row));
  if (row >= bar->value() + VisibleRows()) bar->setValue(static_cast<int>(row - VisibleRows() + 1));
}

void LogView::Edited(std::size_t fromLine) {
  Relayout(std::min(fromLine, document_.LineCount() - 1));
  EnsureCaretVisible();
  viewport()->update();
}

void LogView::Copy() const {
  if (document_.HasSelection()) {
    QApplication::clipboard()->setText(ToQString(document_.SelectedText()));
  }
}

void LogView::Paste() {
  const QByteArray text = QApplication::clipboard()->text().toUtf8();
  const std::size_t from = document_.SelectionStart().line;
  document_.InsertText(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
  Edited(from);
}

void LogView::keyPressEvent(QKeyEvent* event) {
  const bool extend = event->modifiers() & Qt::ShiftModifier;
  const bool control = event->modifiers() & Qt::ControlModifier;
  const LogDocument::Position caret = document_.Caret();
  int x = 0;
  const auto vertical = [&](std::int64_t rows) {
    const std::int64_t row = RowOf(caret, &x);
    if (wantedX_ < 0) wantedX_ = x;
    MoveCaret(PositionAt(row + rows, wantedX_), extend);
  };
  if (event->matches(QKeySequence::SelectAll)) {
    document_.SelectAll();
    viewport()->update();
  } else if (event->matches(QKeySequence::Copy)) {
    Copy();
  } else if (event->matches(QKeySequence::Cut)) {
    Copy();
    const std::size_t from = document_.SelectionStart().line;
    if (document_.HasSelection()) document_.DeleteBackward();
    Edited(from);
  } else if (event->matches(QKeySequence::Paste)) {
    Paste();
  } else {
    switch (event->key()) {
      case Qt::Key_Left:
        MoveCaret(document_.Previous(caret), extend);
        break;
      case Qt::Key_Right:
        MoveCaret(document_.Next(caret), extend);
        break;
      case Qt::Key_Up:
        vertical(-1);
        return;
      case Qt::Key_Down:
        vertical(1);
        return;
      case Qt::Key_PageUp:
        vertical(-VisibleRows());
        return;
      case Qt::Key_PageDown:
        vertical(VisibleRows());
        return;
      case Qt::Key_Home:
        MoveCaret(control ? LogDocument::Position{} : LogDocument::Position{caret.line, 0}, extend);
        break;
      case Qt::Key_End:
        MoveCaret(control ? document_.End()
                          : LogDocument::Position{caret.line, document_.Line(caret.line).size()},
                  extend);
        break;
      case Qt::Key_Backspace: {
        const std::size_t from = document_.Previous(document_.SelectionStart()).line;
        document_.DeleteBackward();
        Edited(from);
        break;
      }
      case Qt::Key_Delete: {
        const std::size_t from = document_.SelectionStart().line;
        document_.DeleteForward();
        Edited(from);
        break;
      }
      case Qt::Key_Return:
      case Qt::Key_Enter: {
        const std::size_t from = document_.SelectionStart().line;
        document_.InsertText("\n");
        Edited(from);
        break;
      }
      default: {
        const QString text = event->text();
        if (text.isEmpty() || !text.at(0).isPrint() || control ||
            (event->modifiers() & Qt::AltModifier)) {
          QAbstractScrollArea::keyPressEvent(event);
          return;
        }
        const QByteArray bytes = text.toUtf8();
        const std::size_t from = document_.SelectionStart().line;
        document_.InsertText(
            std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        Edited(from);
      }
    }
  }
  wantedX_ = -1;
}

void LogView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  MoveCaret(PositionAt(event->position().toPoint()), event->modifiers() & Qt::ShiftModifier);
  wantedX_ = -1;
}

void LogView::mouseMoveEvent(QMouseEvent* event) {
  if (event->buttons() & Qt::LeftButton) MoveCaret(PositionAt(event->position().toPoint()), true);
}

void LogView::mouseDoubleClickEvent(QMouseEvent* event) {
  // A double click selects the line it is on.
  const LogDocument::Position at = PositionAt(event->position().toPoint());
  document_.MoveCaret({at.line, 0}, false);
  MoveCaret({at.line, document_.Line(at.line).size()}, true);
}

void LogView::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  viewport()->update();
}

void LogView::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  viewport()->update();
}

void LogView::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  QAction* copy = menu.addAction(tr("&Copy"), this, [this] { Copy(); });
  copy->setEnabled(document_.HasSelection());
  menu.addAction(tr("&Paste"), this, [this] { Paste(); });
  menu.addSeparator();
  menu.addAction(tr("Select &All"), this, [this] {
    document_.SelectAll();
    viewport()->update();
  });
  menu.exec(event->globalPos());
}

}  // namespace kelvane::app
