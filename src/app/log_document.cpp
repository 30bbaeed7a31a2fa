/*
 * Keeps each line as a reference into a text block, so an edit writes new text and redirects the
 * reference instead of shifting bytes. Appended batches become blocks of their own, while Erase
 * and InsertText build whole lines and hand them to SetLine, which adds them to block 0. That
 * block may move as it grows, so a view from Line() must not outlive an edit. Both edits leave
 * caret and anchor on one place, which ends the selection.
 */
#include "app/log_document.h"

#include <algorithm>

namespace kelvane::app {
namespace {

bool IsContinuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

// Counts the continuation bytes after `at`, up to 4 bytes in all: E2 82 AC gives 3. It returns 1
// even at the text's end, so callers check for that first.
std::size_t CharacterLength(std::string_view text, std::size_t at) {
  std::size_t length = 1;
  while (at + length < text.size() && IsContinuation(text[at + length]) && length < 4) ++length;
  return length;
}

std::string LogDocument::Text() const {
  std::string text;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (i > 0) text += '\n';
    text += Line(i);
  }
  return text;
}

void LogDocument::SetLine(std::size_t index, const std::string& text) {
  std::string& edits = blocks_[0];
  // The offset is the block's size before the append: with 10 bytes there, "abc" becomes {0, 10,
  // 3}. The line's former bytes stay in their block.
  lines_[index] = {0, static_cast<std::uint32_t>(edits.size()),
                   static_cast<std::uint32_t>(text.size())};
  edits += text;
}

void LogDocument::AppendLines(LineBatch lines) {
  if (lines.Empty()) return;
  const bool replaceFirst = Empty();
  const auto block = static_cast<std::uint32_t>(blocks_.size());
  blocks_.push_back(std::move(lines.text_));  // the batch's text becomes a block as it is
  std::uint32_t begin = 0;
  for (std::size_t i = 0; i < lines.Size(); ++i) {
    // Ends 2, 2, 3 give offsets 0, 2, 2 and lengths 2, 0, 1, so an empty line needs no special
    // case.
    const LineRef line{block, begin, lines.ends_[i] - begin};
    if (i == 0 && replaceFirst) {
      lines_[0] = line;
    } else {
      lines_.push_back(line);
    }
    begin = lines.ends_[i];
  }
}

std::string LogDocument::SelectedText() const {
  const Position from = SelectionStart();
  const Position to = SelectionEnd();
  if (from.line == to.line) {
    return std::string(Line(from.line).substr(from.column, to.column - from.column));
  }
  std::string text(Line(from.line).substr(from.column));
  for (std::size_t i = from.line + 1; i < to.line; ++i) (text += '\n') += Line(i);
  (text += '\n') += Line(to.line).substr(0, to.column);
  return text;
}

LogDocument::Position LogDocument::Clamp(Position p) const {
  // The line is settled first because the column's limit depends on it. The column may equal the
  // line's size, the place after its last character.
  p.line = std::min(p.line, lines_.size() - 1);
  const std::string_view line = Line(p.line);
  p.column = std::min(p.column, line.size());
  while (p.column > 0 && p.column < line.size() && IsContinuation(line[p.column])) --p.column;
  return p;
}

LogDocument::Position LogDocument::Previous(Position p) const {
  p = Clamp(p);
  // At the log's start the place comes back unchanged, which DeleteBackward takes as nothing to
  // erase.
  if (p.column == 0) return p.line == 0 ? p : Position{p.line - 1, lines_[p.line - 1].length};
  const std::string_view line = Line(p.line);
  do {
    --p.column;
  } while (p.column > 0 && IsContinuation(line[p.column]));
  return p;
}

LogDocument::Position LogDocument::Next(Position p) const {
  p = Clamp(p);
  const std::string_view line = Line(p.line);
  if (p.column == line.size()) return p.line + 1 == lines_.size() ? p : Position{p.line + 1, 0};
  p.column += CharacterLength(line, p.column);
  return p;
}

void LogDocument::MoveCaret(Position to, bool extend) {
  caret_ = Clamp(to);
  if (!extend) anchor_ = caret_;
}

void LogDocument::SelectAll() {
  anchor_ = {};
  caret_ = End();
}

void LogDocument::Erase(Position from, Position to) {
  // Expects valid places with `from` not after `to`. The joined line is a copy because SetLine
  // appends to the block these views may point into. Within one line the range of lines to remove
  // is empty.
  std::string joined(Line(from.line).substr(0, from.column));
  joined += Line(to.line).substr(to.column);
  SetLine(from.line, joined);
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(from.line) + 1,
               lines_.begin() + static_cast<std::ptrdiff_t>(to.line) + 1);
  caret_ = anchor_ = from;
}

void LogDocument::InsertText(std::string_view text) {
  if (HasSelection()) Erase(SelectionStart(), SelectionEnd());
  const Position at = caret_;
  const std::string head(Line(at.line).substr(0, at.column));
  const std::string tail(Line(at.line).substr(at.column));
  // The inserted text's lines: the first joins the head, the last the tail.
  std::vector<std::string> pieces;
  // There is at least one piece, even for empty text; "\n" gives two empty ones, which splits the
  // line.
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    pieces.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  pieces.front().insert(0, head);
  // Taken after the head is added but before the tail, so the caret lands between them: "x\ny" put
  // into "ab|cd" gives "abx" and "ycd", with the caret at column 1 of the second.
  const Position caret{at.line + pieces.size() - 1, pieces.back().size()};
  pieces.back() += tail;
  SetLine(at.line, pieces.front());
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at.line) + 1, pieces.size() - 1,
                LineRef{});
  for (std::size_t i = 1; i < pieces.size(); ++i) SetLine(at.line + i, pieces[i]);
  caret_ = anchor_ = caret;
}

void LogDocument::DeleteBackward() {
  if (HasSelection()) return Erase(SelectionStart(), SelectionEnd());
  const Position before = Previous(caret_);
  if (before != caret_) Erase(before, caret_);
}

void LogDocument::DeleteForward() {
  if (HasSelection()) return Erase(SelectionStart(), SelectionEnd());
  const Position after = Next(caret_);
  if (after != caret_) Erase(caret_, after);
}

}  // namespace kelvane::app
