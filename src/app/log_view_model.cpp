/*
 * Turns the document's lines into wrapped rows and maps between rows, pixels and text places. Only
 * each line's first row number is stored, in rowStart_; the rows themselves are worked out by
 * RowsOfLine when asked for. Input becomes a place through PositionAt or the document, and
 * MoveCaret then scrolls it into sight. After a text change the rows must be laid out again from
 * the first changed line before anything looks up a row, which Edited and AppendLines see to.
 */
#include "app/log_view_model.h"

#include <algorithm>

namespace kelvane::app {
namespace {

// Gathers the bits of all bytes, so the top bit shows if one byte had it. Empty text counts as
// ASCII.
bool IsAscii(std::string_view text) {
  unsigned char any = 0;
  for (const char c : text) any |= static_cast<unsigned char>(c);  // a loop the compiler widens
  return any < 0x80;
}

}  // namespace

int LogViewModel::Advance(std::string_view text) const {
  // Without a measure, each byte of other text counts as one character width.
  if (IsAscii(text) || !measure_) return static_cast<int>(text.size()) * charWidth_;
  return measure_(text);
}

void LogViewModel::SetFont(int charWidth, Measure measure) {
  // The layout divides by this width, so it is kept at 1 or more.
  charWidth_ = std::max(1, charWidth);
  measure_ = std::move(measure);
  Relayout(0);
}

void LogViewModel::SetViewSize(int textWidth, int visibleRows) {
  // Asked before the height and the layout change, as both move the end.
  const bool atEnd = firstRow_ >= MaxFirstRow();
  visibleRows_ = std::max(1, visibleRows);
  if (std::max(charWidth_, textWidth) != textWidth_) {
    textWidth_ = std::max(charWidth_, textWidth);
    Relayout(0);
  }
  ScrollTo(atEnd ? MaxFirstRow() : firstRow_);
}

std::int64_t LogViewModel::MaxFirstRow() const {
  // With 100 rows and 30 in sight this is 70; a log shorter than the view gives 0 and so counts as
  // being at its end.
  return std::max<std::int64_t>(0, TotalRows() - visibleRows_);
}

void LogViewModel::ScrollTo(std::int64_t firstRow) {
  firstRow_ = std::clamp<std::int64_t>(firstRow, 0, MaxFirstRow());
}

std::vector<LogViewModel::Row> LogViewModel::RowsOfLine(std::size_t line) const {
  const std::string_view text = document_.Line(line);
  std::vector<Row> rows;
  if (IsAscii(text)) {
    // At 640 pixels and 8 per character there are 80 columns, so 200 bytes become [0,80), [80,160)
    // and [160,200).
    const auto columns = static_cast<std::size_t>(std::max(1, textWidth_ / charWidth_));
    for (std::size_t begin = 0; begin < text.size(); begin += columns) {
      rows.push_back({line, begin, std::min(text.size(), begin + columns)});
    }
  } else {
    std::size_t begin = 0;
    int x = 0;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t length = CharacterLength(text, at);
      const int advance = Advance(text.substr(at, length));
      // A character wider than the view still gets a row: `at > begin` keeps an empty row from
      // being cut before it.
      if (x + advance > textWidth_ && at > begin) {
        rows.push_back({line, begin, at});
        begin = at;
        x = 0;
      }
      x += advance;
      at += length;
    }
    if (begin < text.size()) rows.push_back({line, begin, text.size()});
  }
  // An empty line takes one row too, so the row starts rise strictly, as the searches in them
  // need.
  if (rows.empty()) rows.push_back({line, 0, 0});
  return rows;
}

// Relies on rowStart_[from] being right already and adds up from there: lines of 1, 3 and 1 rows
// give 0, 1, 4, 5, the last being the total.
void LogViewModel::Relayout(std::size_t from) {
  const std::size_t lines = document_.LineCount();
  rowStart_.resize(lines + 1);
  const auto columns = static_cast<std::size_t>(std::max(1, textWidth_ / charWidth_));
  for (std::size_t i = from; i < lines; ++i) {
    const std::string_view line = document_.Line(i);
    std::size_t rows = 1;
    // A short ASCII line is known to fit, so no rows are built for it; this keeps the layout of
    // many lines cheap.
    if (line.size() > columns || !IsAscii(line)) rows = RowsOfLine(i).size();
    rowStart_[i + 1] = rowStart_[i] + static_cast<std::uint32_t>(rows);
  }
}

void LogViewModel::AppendLines(LineBatch lines) {
  if (lines.Empty()) return;
  const bool atEnd = firstRow_ >= MaxFirstRow();
  // An empty log's one line is replaced, so the layout starts at it; otherwise the old lines keep
  // their rows.
  const std::size_t first = document_.Empty() ? 0 : document_.LineCount();
  document_.AppendLines(std::move(lines));
  Relayout(first);
  if (atEnd) ScrollTo(MaxFirstRow());
}

std::vector<LogViewModel::Row> LogViewModel::RowsFrom(std::int64_t first, int count) const {
  std::vector<Row> rows;
  if (first >= TotalRows() || count <= 0) return rows;
  const auto found =
      std::upper_bound(rowStart_.begin(), rowStart_.end() - 1, static_cast<std::uint32_t>(first));
  std::size_t line = static_cast<std::size_t>(found - rowStart_.begin() - 1);
  for (; line < document_.LineCount() && static_cast<int>(rows.size()) < count; ++line) {
    const std::vector<Row> lineRows = RowsOfLine(line);
    for (std::size_t i = 0; i < lineRows.size(); ++i) {
      const std::int64_t row = rowStart_[line] + static_cast<std::int64_t>(i);
      // The first line found may begin above `first`; its earlier rows are passed over.
      if (row >= first && static_cast<int>(rows.size()) < count) rows.push_back(lineRows[i]);
    }
  }
  return rows;
}

// `column` must not lie before the row's begin, or the unsigned difference wraps.
int LogViewModel::XOf(const Row& row, std::size_t column) const {
  return Advance(document_.Line(row.line).substr(row.begin, column - row.begin));
}

LogViewModel::RowSelection LogViewModel::SelectionIn(const Row& row) const {
  const LogDocument::Position from = document_.SelectionStart();
  const LogDocument::Position to = document_.SelectionEnd();
  // The comparisons are strict, so a row the selection merely touches counts, with an empty range.
  if (!document_.HasSelection() || LogDocument::Position{row.line, row.end} < from ||
      LogDocument::Position{row.line, row.begin} > to) {
    return {false, row.end, row.end};
  }
  // Clamping handles wrapped lines: columns 10 to 200 selected give the row [80,160) all its
  // bytes.
  return {true, row.line == from.line ? std::clamp(from.column, row.begin, row.end) : row.begin,
          row.line == to.line ? std::clamp(to.column, row.begin, row.end) : row.end};
}

// A column where one row ends and the next begins belongs to the next, at x 0.
std::int64_t LogViewModel::RowOf(LogDocument::Position p, int* x) const {
  const std::vector<Row> rows = RowsOfLine(p.line);
  std::size_t index = 0;
  while (index + 1 < rows.size() && p.column >= rows[index + 1].begin) ++index;
  if (x != nullptr) *x = XOf(rows[index], p.column);
  return static_cast<std::int64_t>(rowStart_[p.line] + index);
}

LogDocument::Position LogViewModel::PositionAt(std::int64_t row, int x) const {
  row = std::clamp<std::int64_t>(row, 0, TotalRows() - 1);
  const auto found =
      std::upper_bound(rowStart_.begin(), rowStart_.end() - 1, static_cast<std::uint32_t>(row));
  const auto line = static_cast<std::size_t>(found - rowStart_.begin() - 1);
  const std::string_view text = document_.Line(line);
  const std::vector<Row> rows = RowsOfLine(line);
  const Row& r =
      rows[std::min<std::size_t>(static_cast<std::size_t>(row - rowStart_[line]), rows.size() - 1)];
  // The character boundary nearest to x.
  std::size_t column = r.begin;
  int at = 0;
  while (column < r.end) {
    const std::size_t length = CharacterLength(text, column);
    const int advance = Advance(text.substr(column, length));
    // Stops at the first character whose middle is at or past x: with widths of 8, x 11 gives the
    // first boundary and x 13 the second.
    if (at + advance / 2 >= x) break;
    at += advance;
    column += length;
  }
  return {line, column};
}

// Leaves wantedX_ alone, because Up and Down come through here and need it kept.
void LogViewModel::MoveCaret(LogDocument::Position to, bool extend) {
  document_.MoveCaret(to, extend);
  EnsureCaretVisible();
}

void LogViewModel::EnsureCaretVisible() {
  const std::int64_t row = RowOf(document_.Caret(), nullptr);
  if (row < firstRow_) ScrollTo(row);
  // Scrolls no further than needed: row 50 with 20 in sight makes 31 the first row.
  if (row >= firstRow_ + visibleRows_) ScrollTo(row - visibleRows_ + 1);
}

void LogViewModel::Edited(std::size_t fromLine) {
  Relayout(std::min(fromLine, document_.LineCount() - 1));
  // The text may have become shorter, so the old first row is brought back within range before the
  // caret is looked for.
  ScrollTo(firstRow_);
  EnsureCaretVisible();
}

bool LogViewModel::Press(Key key, bool extend) {
  const LogDocument::Position caret = document_.Caret();
  const auto vertical = [&](std::int64_t rows) {
    int x = 0;
    const std::int64_t row = RowOf(caret, &x);
    // Set by the first vertical move only, so passing through a short line does not lose the x.
    // Negative means none is kept.
    if (wantedX_ < 0) wantedX_ = x;
    MoveCaret(PositionAt(row + rows, wantedX_), extend);
  };
  // Read before the edit, which ends the selection and may move the caret.
  const std::size_t editedFrom = document_.SelectionStart().line;
  switch (key) {
    case Key::Up:
      vertical(-1);
      return false;
    case Key::Down:
      vertical(1);
      return false;
    case Key::PageUp:
      vertical(-visibleRows_);
      return false;
    case Key::PageDown:
      vertical(visibleRows_);
      return false;
    default:
      break;
  }
  wantedX_ = -1;
  switch (key) {
    case Key::Left:
      MoveCaret(document_.Previous(caret), extend);
      return false;
    case Key::Right:
      MoveCaret(document_.Next(caret), extend);
      return false;
    case Key::LineStart:
      MoveCaret({caret.line, 0}, extend);
      return false;
    case Key::LineEnd:
      MoveCaret({caret.line, document_.Line(caret.line).size()}, extend);
      return false;
    case Key::Start:
      MoveCaret({}, extend);
      return false;
    case Key::End:
      MoveCaret(document_.End(), extend);
      return false;
    case Key::Backspace: {
      const std::size_t from = document_.Previous(document_.SelectionStart()).line;
      document_.DeleteBackward();
      Edited(from);
      return true;
    }
    case Key::Delete:
      document_.DeleteForward();
      Edited(editedFrom);
      return true;
    case Key::Enter:
      document_.InsertText("\n");
      Edited(editedFrom);
      return true;
    default:
      return false;
  }
}

bool LogViewModel::Type(std::string_view text) {
  wantedX_ = -1;
  const std::size_t from = document_.SelectionStart().line;
  document_.InsertText(text);
  Edited(from);
  return true;
}

bool LogViewModel::Paste(std::string_view text) {
  return Type(text);
}

bool LogViewModel::Cut(std::string* text) {
  if (!document_.HasSelection()) return false;
  *text = document_.SelectedText();
  // The text is copied out and the line noted before deletion, which leaves neither to be had.
  const std::size_t from = document_.SelectionStart().line;
  document_.DeleteBackward();
  Edited(from);
  return true;
}

void LogViewModel::Click(std::int64_t row, int x, bool extend) {
  wantedX_ = -1;
  MoveCaret(PositionAt(row, x), extend);
}

void LogViewModel::DragTo(std::int64_t row, int x) {
  MoveCaret(PositionAt(row, x), true);
}

void LogViewModel::SelectLineAt(std::int64_t row, int x) {
  const LogDocument::Position at = PositionAt(row, x);
  // Sets the anchor without scrolling; only the caret's final place, the end of the whole wrapped
  // line, is brought into sight.
  document_.MoveCaret({at.line, 0}, false);
  MoveCaret({at.line, document_.Line(at.line).size()}, true);
}

void LogViewModel::SelectAll() {
  // Goes straight to the document, so the view stays where it is although the caret moves to the
  // end.
  document_.SelectAll();
}

}  // namespace kelvane::app
