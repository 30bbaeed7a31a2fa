// What a view of the run log does, for every window toolkit: the LogDocument laid out in rows of
// the view's width (long lines wrapped), the rows scrolled into sight, and what keys, clicks and
// drags do to the caret, the selection and the text. A toolkit's view draws the rows in sight and
// hands its input over; it tells this model how wide text is (any font), the view's size, and
// how many rows it shows.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/log_document.h"

namespace kelvane::app {

class LogViewModel {
 public:
  // The pixels a piece of text takes in the view's font.
  using Measure = std::function<int(std::string_view text)>;

  enum class Key {
    Left,
    Right,
    Up,
    Down,
    PageUp,
    PageDown,
    LineStart,
    LineEnd,
    Start,
    End,
    Backspace,
    Delete,
    Enter,
  };

  // One row on screen: bytes [begin, end) of line `line`.
  struct Row {
    std::size_t line = 0;
    std::size_t begin = 0;
    std::size_t end = 0;
  };

  LogViewModel() = default;

  const LogDocument& Document() const { return document_; }
  std::string Text() const { return document_.Text(); }

  // The font: the width of one ASCII character (a fixed pitch is assumed for ASCII text) and how
  // to measure anything else. Lays the text out again.
  void SetFont(int charWidth, Measure measure);
  // The width text may take, and how many rows are in sight. Lays the text out again when the
  // width changed, keeping a view that was at its end there.
  void SetViewSize(int textWidth, int visibleRows);

  // Adds lines at the end; a view at its end stays there.
  void AppendLines(LineBatch lines);

  // Rows in all, the first row in sight, and the most it may be.
  std::int64_t TotalRows() const { return static_cast<std::int64_t>(rowStart_.back()); }
  std::int64_t FirstVisibleRow() const { return firstRow_; }
  std::int64_t MaxFirstRow() const;
  void ScrollTo(std::int64_t firstRow);
  int VisibleRows() const { return visibleRows_; }

  // The rows from `first` on, at most `count` of them.
  std::vector<Row> RowsFrom(std::int64_t first, int count) const;
  // Pixels from a row's start to `column` of its line.
  int XOf(const Row& row, std::size_t column) const;
  // The selected bytes of a row, [begin, end) of its line. `selected` tells whether the
  // selection reaches the row at all (it may take none of its bytes: an empty line inside it);
  // when not, begin and end are both the row's end.
  struct RowSelection {
    bool selected = false;
    std::size_t begin = 0;
    std::size_t end = 0;
  };
  RowSelection SelectionIn(const Row& row) const;
  // The row a place is on, and its x.
  std::int64_t RowOf(LogDocument::Position p, int* x) const;

  // Input. Each returns true when the text changed.
  bool Press(Key key, bool extend);
  bool Type(std::string_view text);
  void Click(std::int64_t row, int x, bool extend);
  void DragTo(std::int64_t row, int x);
  void SelectLineAt(std::int64_t row, int x);
  void SelectAll();
  std::string SelectedText() const { return document_.SelectedText(); }
  bool Cut(std::string* text);
  bool Paste(std::string_view text);

 private:
  std::vector<Row> RowsOfLine(std::size_t line) const;
  int Advance(std::string_view text) const;
  void Relayout(std::size_t fromLine);
  LogDocument::Position PositionAt(std::int64_t row, int x) const;
  void MoveCaret(LogDocument::Position to, bool extend);
  void EnsureCaretVisible();
  void Edited(std::size_t fromLine);

  LogDocument document_;
  std::vector<std::uint32_t> rowStart_{0, 1};  // rowStart_[i]: the first row of line i; one more
  int charWidth_ = 8;
  Measure measure_;
  int textWidth_ = 640;
  int visibleRows_ = 1;
  std::int64_t firstRow_ = 0;
  int wantedX_ = -1;  // the caret's x that Up and Down keep to
};

}  // namespace kelvane::app
