// The text of the run log: lines of UTF-8 that runs append and the user may edit, with a caret
// and a selection. It holds millions of lines cheaply (a string each) and knows nothing of how
// it is drawn: each window toolkit draws it and turns keys and clicks into these operations.
#pragma once

#include <compare>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::app {

class LogDocument {
 public:
  // A place between characters: a line and a byte offset in it, at a character's start.
  struct Position {
    std::size_t line = 0;
    std::size_t column = 0;
    friend auto operator<=>(const Position&, const Position&) = default;
  };

  LogDocument() : lines_(1) {}

  // Always at least one line; an empty log is one empty line.
  std::size_t LineCount() const { return lines_.size(); }
  std::string_view Line(std::size_t index) const { return lines_[index]; }
  bool Empty() const { return lines_.size() == 1 && lines_[0].empty(); }
  // The whole text, lines joined with "\n".
  std::string Text() const;

  // Adds lines at the end, each a line of its own, as a memo adds them: an empty log takes the
  // first line in its one empty line. The caret and the selection stay where they are.
  void AppendLines(std::vector<std::string> lines);

  Position Caret() const { return caret_; }
  Position Anchor() const { return anchor_; }
  bool HasSelection() const { return caret_ != anchor_; }
  Position SelectionStart() const { return std::min(caret_, anchor_); }
  Position SelectionEnd() const { return std::max(caret_, anchor_); }
  std::string SelectedText() const;

  // Moves the caret to `to` (made a valid place first); without `extend` the selection goes.
  void MoveCaret(Position to, bool extend);
  void SelectAll();

  // Puts `text` in place of the selection (or at the caret); "\n" in it starts a new line. The
  // caret follows the text.
  void InsertText(std::string_view text);
  // The selection, or else the character before (after) the caret; at a line's start (end)
  // the line joins the one before (after).
  void DeleteBackward();
  void DeleteForward();

  // The nearest valid place: inside the text, at a character's start.
  Position Clamp(Position p) const;
  Position Previous(Position p) const;  // one character back, over a line break too
  Position Next(Position p) const;      // one character on
  Position End() const { return {lines_.size() - 1, lines_.back().size()}; }

 private:
  void Erase(Position from, Position to);

  std::vector<std::string> lines_;
  Position caret_;
  Position anchor_;
};

// Bytes of the UTF-8 character that starts at `at` in `text` (1 for a stray byte).
std::size_t CharacterLength(std::string_view text, std::size_t at);

}  // namespace kelvane::app
