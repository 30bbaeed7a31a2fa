/*
 * Turns keys, mouse and clipboard actions into calls on the model, after which Refresh copies the
 * model's scroll range and first row to the scroll bar and asks for a repaint. Painting reads back
 * just the rows in sight. A move of the scroll bar goes the other way: the bar changes first, and
 * scrollContentsBy passes its value to the model. A new font is measured before the size is worked
 * out, since the number of rows that fit depends on the line height.
 */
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
#include <iterator>

#include "app/qt/qt_text.h"

namespace kelvane::app::qt {
namespace {

// Pixels left free beside the text. Drawing adds it to x and the mouse handlers subtract it, so
// both sides must use the same value or clicks land off the character.
constexpr int kMargin = 3;

// The keys the log answers itself: the model's key for each, alone and with Control, and
// whether Shift extends the selection with it.
struct KeyAction {
  int key;
  LogViewModel::Key plain;
  LogViewModel::Key withControl;
  bool shiftExtends;
};
using K = LogViewModel::Key;
// Looked up by key code alone. Where the last value is false, Shift changes nothing: Shift+Return
// acts as Return. Home goes to K::LineStart, and with Control to K::Start.
constexpr KeyAction kKeyActions[] = {
    {Qt::Key_Left, K::Left, K::Left, true},
    {Qt::Key_Right, K::Right, K::Right, true},
    {Qt::Key_Up, K::Up, K::Up, true},
    {Qt::Key_Down, K::Down, K::Down, true},
    {Qt::Key_PageUp, K::PageUp, K::PageUp, true},
    {Qt::Key_PageDown, K::PageDown, K::PageDown, true},
    {Qt::Key_Home, K::LineStart, K::Start, true},
    {Qt::Key_End, K::LineEnd, K::End, true},
    {Qt::Key_Backspace, K::Backspace, K::Backspace, false},
    {Qt::Key_Delete, K::Delete, K::Delete, false},
    {Qt::Key_Return, K::Enter, K::Enter, false},
    {Qt::Key_Enter, K::Enter, K::Enter, false},
};

}  // namespace

LogView::LogView(QWidget* parent) : QAbstractScrollArea(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled);
  viewport()->setCursor(Qt::IBeamCursor);
  viewport()->setBackgroundRole(QPalette::Base);
  // With the vertical bar in place from the start, a growing log does not narrow the viewport, so
  // the width the rows are broken at stays the same.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  UpdateFont();
}

QString LogView::Text() const {
  return ToQString(model_.Text());
}

void LogView::UpdateFont() {
  const QFontMetrics metrics(font());
  // At least 1, because UpdateSize and RowAt divide by it.
  lineHeight_ = std::max(1, metrics.height());
  // The model measures with its own copy of the font, through the same conversion to QString that
  // drawing uses. The copy does not follow the widget's font, so a font change must come through
  // here again.
  model_.SetFont(metrics.horizontalAdvance(QLatin1Char('x')), [font = font()](std::string_view s) {
    return QFontMetrics(font).horizontalAdvance(ToQString(s));
  });
  UpdateSize();
}

void LogView::UpdateSize() {
  // Only whole rows count. A viewport 300 wide and 205 high with lines of 16 gives the model 294
  // pixels and 12 rows; the 13 pixels left over show part of the extra row paintEvent asks for.
  model_.SetViewSize(viewport()->width() - 2 * kMargin,
                     std::max(1, viewport()->height() / lineHeight_));
  Refresh();
}

void LogView::Refresh() {
  QScrollBar* bar = verticalScrollBar();
  // Without the blocker, setRange could clamp the old value and setValue report the new one, and
  // both would come back through scrollContentsBy as if the user had scrolled.
  const QSignalBlocker quiet(bar);
  bar->setRange(0, static_cast<int>(model_.MaxFirstRow()));
  bar->setPageStep(model_.VisibleRows());
  bar->setSingleStep(1);
  bar->setValue(static_cast<int>(model_.FirstVisibleRow()));
  viewport()->update();
}

// The distances are not needed: the bar's value is already the new first row, and the whole
// viewport is drawn again.
void LogView::scrollContentsBy(int, int) {
  model_.ScrollTo(verticalScrollBar()->value());
  viewport()->update();
}

void LogView::AppendLines(LineBatch lines) {
  model_.AppendLines(std::move(lines));
  Refresh();
}

// The result is not limited to existing rows. During a drag y can lie outside the viewport: with
// lines of 16, -20 gives the row above the first visible one, while -5 still gives the first, as
// the division rounds towards zero.
std::int64_t LogView::RowAt(int y) const {
  return model_.FirstVisibleRow() + y / lineHeight_;
}

void LogView::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  const QFontMetrics metrics(font());
  const QPalette& colours = palette();
  const LogDocument& document = model_.Document();
  const LogDocument::Position to = document.SelectionEnd();
  const LogDocument::Position caret = document.Caret();
  const std::vector<LogViewModel::Row> rows =
      model_.RowsFrom(model_.FirstVisibleRow(), model_.VisibleRows() + 1);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const LogViewModel::Row& row = rows[i];
    const std::string_view text = document.Line(row.line);
    const int y = static_cast<int>(i) * lineHeight_;
    // A long line fills several rows, which share its line number; the next row belonging to
    // another line marks the end.
    const bool lastOfLine = i + 1 == rows.size() || rows[i + 1].line != row.line;
    const auto [inSelection, selBegin, selEnd] = model_.SelectionIn(row);
    if (inSelection) {
      // A selection that goes on into the next line covers the line break too. Half a character's
      // width is added for it, so that even an empty line shows as selected.
      const bool toLineEnd = row.line < to.line && lastOfLine;
      const int x0 = kMargin + model_.XOf(row, selBegin);
      const int x1 =
          kMargin + model_.XOf(row, selEnd) + (toLineEnd ? metrics.averageCharWidth() / 2 : 0);
      painter.fillRect(QRect(x0, y, x1 - x0, lineHeight_), colours.highlight());
    }
    // drawText takes the baseline, fillRect the top of the row.
    const int baseline = y + metrics.ascent();
    const auto draw = [&](std::size_t a, std::size_t b, const QColor& colour) {
      if (a >= b) return;
      painter.setPen(colour);
      painter.drawText(kMargin + model_.XOf(row, a), baseline, ToQString(text.substr(a, b - a)));
    };
    // Up to three pieces, in byte offsets of the line: a row 0 to 10 with 4 to 7 selected is drawn
    // as 0 to 4, 4 to 7 and 7 to 10. Empty pieces are skipped.
    draw(row.begin, selBegin, colours.color(QPalette::Text));
    draw(selBegin, selEnd, colours.color(QPalette::HighlightedText));
    draw(selEnd, row.end, colours.color(QPalette::Text));
    // Where a line breaks, one column is both the end of a row and the start of the next. With
    // rows 0 to 10 and 10 to 20, a caret at 10 is drawn on the second row only; a row's end takes
    // it just on the line's last row.
    const bool caretHere = caret.line == row.line && caret.column >= row.begin &&
                           (caret.column < row.end || lastOfLine);
    if (hasFocus() && caretHere) {
      painter.fillRect(QRect(kMargin + model_.XOf(row, caret.column), y, 1, lineHeight_),
                       colours.color(QPalette::Text));
    }
  }
}

void LogView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateSize();
}

void LogView::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange) UpdateFont();
}

bool LogView::event(QEvent* event) {
  // Text keys are the log's, not shortcuts of the window (Alt+B and Alt+S stay the window's).
  if (event->type() == QEvent::ShortcutOverride) {
    auto* key = static_cast<QKeyEvent*>(event);
    // An accepted ShortcutOverride makes Qt deliver the key as an ordinary press instead of firing
    // a shortcut.
    if (!(key->modifiers() & Qt::AltModifier) && !key->text().isEmpty()) event->accept();
  }
  return QAbstractScrollArea::event(event);
}

void LogView::Copy() const {
  const std::string selected = model_.SelectedText();
  // With nothing selected the clipboard keeps what it has.
  if (!selected.empty()) QApplication::clipboard()->setText(ToQString(selected));
}

void LogView::Paste() {
  // The bytes need a name of their own: the view handed to the model points into them.
  const QByteArray text = QApplication::clipboard()->text().toUtf8();
  model_.Paste(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
  Refresh();
}

void LogView::keyPressEvent(QKeyEvent* event) {
  const bool extend = event->modifiers() & Qt::ShiftModifier;
  const bool control = event->modifiers() & Qt::ControlModifier;
  const auto action =
      std::find_if(std::begin(kKeyActions), std::end(kKeyActions),
                   [key = event->key()](const KeyAction& a) { return a.key == key; });
  // The platform's editing keys are tested before the table. Where Shift+Delete means Cut, the
  // table's Delete would otherwise take it.
  if (event->matches(QKeySequence::SelectAll)) {
    model_.SelectAll();
  } else if (event->matches(QKeySequence::Copy)) {
    Copy();
  } else if (event->matches(QKeySequence::Cut)) {
    std::string cut;
    if (model_.Cut(&cut)) QApplication::clipboard()->setText(ToQString(cut));
  } else if (event->matches(QKeySequence::Paste)) {
    Paste();
  } else if (action != std::end(kKeyActions)) {
    model_.Press(control ? action->withControl : action->plain, action->shiftExtends && extend);
  } else {
    const QString text = event->text();
    // Only printable text without Control or Alt is typed. Other keys, Escape for one, go to the
    // base class, and the model stays unchanged.
    if (text.isEmpty() || !text.at(0).isPrint() || control ||
        (event->modifiers() & Qt::AltModifier)) {
      QAbstractScrollArea::keyPressEvent(event);
      return;
    }
    const QByteArray bytes = text.toUtf8();
    model_.Type(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  }
  Refresh();
}

void LogView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QPoint at = event->position().toPoint();
  model_.Click(RowAt(at.y()), at.x() - kMargin, event->modifiers() & Qt::ShiftModifier);
  Refresh();
}

void LogView::mouseMoveEvent(QMouseEvent* event) {
  // A move event has no button of its own, so the buttons held down are asked.
  if (!(event->buttons() & Qt::LeftButton)) return;
  const QPoint at = event->position().toPoint();
  model_.DragTo(RowAt(at.y()), at.x() - kMargin);
  Refresh();
}

void LogView::mouseDoubleClickEvent(QMouseEvent* event) {
  // A double click selects the line it is on.
  const QPoint at = event->position().toPoint();
  model_.SelectLineAt(RowAt(at.y()), at.x() - kMargin);
  Refresh();
}

void LogView::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  // The caret is drawn only with the focus, so gaining or losing it needs a repaint.
  viewport()->update();
}

void LogView::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  viewport()->update();
}

void LogView::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  QAction* copy = menu.addAction(tr("&Copy"), this, [this] { Copy(); });
  // Settled once, when the menu opens; exec then blocks until the menu closes.
  copy->setEnabled(model_.Document().HasSelection());
  menu.addAction(tr("&Paste"), this, [this] { Paste(); });
  menu.addSeparator();
  menu.addAction(tr("Select &All"), this, [this] {
    model_.SelectAll();
    Refresh();
  });
  menu.exec(event->globalPos());
}

}  // namespace kelvane::app::qt
