// The text of the run log: lines of UTF-8 that runs append and the user may edit, with a caret
// and a selection. It holds millions of lines cheaply: their texts one after another in blocks,
// as the batches of appended lines brought them, and where each line lies (an edited line's new
// text goes to a block of its own). It knows nothing of how it is drawn: each window toolkit
// draws it and turns keys and clicks into these operations.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::app {

// Lines handed over in one piece: their texts one after another, and where each ends. Adding a
// line costs no allocation of its own.
class LineBatch {
 public:
  void Add(std::string_view line) {
    text_ += line;
    ends_.push_back(static_cast<std::uint32_t>(text_.size()));
  }
  std::size_t Size() const { return ends_.size(); }
  bool Empty() const { return ends_.empty(); }
  std::string_view operator[](std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(text_).substr(begin, ends_[i] - begin);
  }

 private:
  friend class LogDocument;
  std::string text_;
  std::vector<std::uint32_t> ends_;
};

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
  std::string_view Line(std::size_t index) const {
    const LineRef& line = lines_[index];
    return std::string_view(blocks_[line.block]).substr(line.offset, line.length);
  }
  bool Empty() const { return lines_.size() == 1 && lines_[0].length == 0; }
  // The whole text, lines joined with "\n".
  std::string Text() const;

  // Adds lines at the end, each a line of its own, as a memo adds them: an empty log takes the
  // first line in its one empty line. The caret and the selection stay where they are.
  void AppendLines(LineBatch lines);

  Position Caret() const { return caret_; }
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
  Position End() const { return {lines_.size() - 1, lines_.back().length}; }

 private:
  struct LineRef {
    std::uint32_t block = 0;
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
  };
  void Erase(Position from, Position to);
  // Makes `text` the text of line `index`, in the block of edits.
  void SetLine(std::size_t index, const std::string& text);

  // Block 0 takes the texts of edited lines; the others are appended batches.
  std::vector<std::string> blocks_{std::string()};
  std::vector<LineRef> lines_;
  Position caret_;
  Position anchor_;
};

// Bytes of the UTF-8 character that starts at `at` in `text` (1 for a stray byte).
std::size_t CharacterLength(std::string_view text, std::size_t at);

}  // namespace kelvane::app
