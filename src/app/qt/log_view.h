// The run log on screen: a LogDocument drawn line by line, long lines wrapped at the view's
// width, with a caret and a selection. Only the rows in sight are drawn, so that a log of millions
// of lines costs its strings and four bytes a line. The user may select, copy and type into it as
// into a memo; Tab moves the focus on instead of typing a tab.
#pragma once

#include <QAbstractScrollArea>
#include <QString>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/log_document.h"

namespace kelvane::app {

class LogView final : public QAbstractScrollArea {
  Q_OBJECT

 public:
  explicit LogView(QWidget* parent = nullptr);

  // Adds lines at the end; a view scrolled to its end stays there.
  void AppendLines(LineBatch lines);
  const LogDocument& Document() const { return document_; }
  // The whole text, lines joined with "\n".
  QString Text() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  // One row on screen: bytes [begin, end) of a line.
  struct Segment {
    std::size_t begin;
    std::size_t end;
  };
  std::vector<Segment> Segments(std::string_view line) const;
  int Advance(std::string_view text) const;  // pixels `text` takes
  // Recomputes where each line's rows start, from line `from` on.
  void Relayout(std::size_t from);
  void UpdateScrollBar();
  int VisibleRows() const;
  int TextWidth() const;
  std::int64_t TotalRows() const { return static_cast<std::int64_t>(rowStart_.back()); }
  // The row of a place and its x within the row; the place nearest to a point in the view.
  std::int64_t RowOf(LogDocument::Position p, int* x) const;
  LogDocument::Position PositionAt(std::int64_t row, int x) const;
  LogDocument::Position PositionAt(const QPoint& point) const;
  void MoveCaret(LogDocument::Position to, bool extend);
  void EnsureCaretVisible();
  void Edited(std::size_t fromLine);
  void Copy() const;
  void Paste();

  LogDocument document_;
  std::vector<std::uint32_t> rowStart_{0, 1};  // rowStart_[i]: the first row of line i; one more
  int lineHeight_ = 1;
  int charWidth_ = 1;
  int layoutWidth_ = -1;
  int wantedX_ = -1;  // the caret's x that Up and Down keep to
};

}  // namespace kelvane::app
