#include "app/log_document.h"

#include <algorithm>
#include <iterator>

namespace kelvane::app {
namespace {

bool IsContinuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

std::size_t CharacterLength(std::string_view text, std::size_t at) {
  std::size_t length = 1;
  while (at + length < text.size() && IsContinuation(text[at + length]) && length < 4) ++length;
  return length;
}

std::string LogDocument::Text() const {
  std::string text;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines_[i];
  }
  return text;
}

void LogDocument::AppendLines(std::vector<std::string> lines) {
  auto from = lines.begin();
  if (from != lines.end() && Empty()) lines_[0] = std::move(*from++);
  lines_.insert(lines_.end(), std::make_move_iterator(from), std::make_move_iterator(lines.end()));
}

std::string LogDocument::SelectedText() const {
  const Position from = SelectionStart();
  const Position to = SelectionEnd();
  if (from.line == to.line) return lines_[from.line].substr(from.column, to.column - from.column);
  std::string text = lines_[from.line].substr(from.column);
  for (std::size_t i = from.line + 1; i < to.line; ++i) text += "\n" + lines_[i];
  text += "\n" + lines_[to.line].substr(0, to.column);
  return text;
}

LogDocument::Position LogDocument::Clamp(Position p) const {
  p.line = std::min(p.line, lines_.size() - 1);
  const std::string& line = lines_[p.line];
  p.column = std::min(p.column, line.size());
  while (p.column > 0 && p.column < line.size() && IsContinuation(line[p.column])) --p.column;
  return p;
}

LogDocument::Position LogDocument::Previous(Position p) const {
  p = Clamp(p);
  if (p.column == 0) return p.line == 0 ? p : Position{p.line - 1, lines_[p.line - 1].size()};
  const std::string& line = lines_[p.line];
  do {
    --p.column;
  } while (p.column > 0 && IsContinuation(line[p.column]));
  return p;
}

LogDocument::Position LogDocument::Next(Position p) const {
  p = Clamp(p);
  const std::string& line = lines_[p.line];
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
  if (from.line == to.line) {
    lines_[from.line].erase(from.column, to.column - from.column);
  } else {
    lines_[from.line].replace(from.column, std::string::npos, lines_[to.line].substr(to.column));
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(from.line) + 1,
                 lines_.begin() + static_cast<std::ptrdiff_t>(to.line) + 1);
  }
  caret_ = anchor_ = from;
}

void LogDocument::InsertText(std::string_view text) {
  if (HasSelection()) Erase(SelectionStart(), SelectionEnd());
  Position at = caret_;
  std::string tail = lines_[at.line].substr(at.column);
  lines_[at.line].erase(at.column);
  std::vector<std::string> added;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    const std::string_view piece = text.substr(start, end - start);
    if (added.empty() && start == 0) {
      lines_[at.line] += piece;
    } else {
      added.emplace_back(piece);
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  std::string& last = added.empty() ? lines_[at.line] : added.back();
  const Position caret{at.line + added.size(), last.size()};
  last += tail;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at.line) + 1,
                std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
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
