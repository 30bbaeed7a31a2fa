// The run log's text: appended lines, and what the user's keys do to it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/log_document.h"
#include "app/log_view_model.h"

namespace kelvane::app {
namespace {

using Position = LogDocument::Position;

LineBatch Batch(std::initializer_list<std::string_view> lines) {
  LineBatch batch;
  for (const std::string_view line : lines) batch.Add(line);
  return batch;
}

TEST(LogDocument, AppendedLinesAreLinesOfTheirOwn) {
  LogDocument log;
  EXPECT_TRUE(log.Empty());
  EXPECT_EQ(log.Text(), "");
  log.AppendLines(Batch({"first", "second"}));
  log.AppendLines(Batch({}));
  log.AppendLines(Batch({"third"}));
  EXPECT_EQ(log.LineCount(), 3u);
  EXPECT_EQ(log.Text(), "first\nsecond\nthird");
  // A line typed by the user stays a line of its own: the next appended line follows it.
  log.MoveCaret(log.End(), false);
  log.InsertText("\ntyped");
  log.AppendLines(Batch({"fourth"}));
  EXPECT_EQ(log.Text(), "first\nsecond\nthird\ntyped\nfourth");
}

TEST(LogDocument, TypingDeletingAndSelectingAcrossLines) {
  LogDocument log;
  log.AppendLines(Batch({"abc", "Grüße", "xyz"}));
  log.MoveCaret({1, 2}, false);  // between "Gr" and "ü"
  log.MoveCaret(log.Next({1, 2}), true);
  EXPECT_EQ(log.SelectedText(), "ü") << "a character of two bytes is one step";
  log.InsertText("ue");
  EXPECT_EQ(log.Line(1), "Grueße");
  log.MoveCaret({0, 1}, false);
  log.MoveCaret({2, 1}, true);
  EXPECT_EQ(log.SelectedText(), "bc\nGrueße\nx");
  log.InsertText("1\n2");
  EXPECT_EQ(log.Text(), "a1\n2yz");
  EXPECT_EQ(log.Caret(), (Position{1, 1}));
  log.DeleteBackward();
  log.DeleteBackward();  // joins the line with the one before
  EXPECT_EQ(log.Text(), "a1yz");
  log.MoveCaret({0, 4}, false);
  log.DeleteForward();  // at the very end: nothing
  log.MoveCaret({0, 0}, false);
  log.DeleteBackward();  // at the very start: nothing
  EXPECT_EQ(log.Text(), "a1yz");
  log.SelectAll();
  EXPECT_EQ(log.SelectedText(), "a1yz");
  log.DeleteForward();
  EXPECT_TRUE(log.Empty());
}

TEST(LogDocument, PlacesAreKeptInsideTheTextAndOnCharacterStarts) {
  LogDocument log;
  log.AppendLines(Batch({"a\xC3\xA9", "b"}));  // "aé"
  EXPECT_EQ(log.Clamp({0, 2}), (Position{0, 1})) << "inside a character";
  EXPECT_EQ(log.Clamp({9, 9}), (Position{1, 1}));
  EXPECT_EQ(log.Next({0, 3}), (Position{1, 0})) << "over the line break";
  EXPECT_EQ(log.Previous({1, 0}), (Position{0, 3}));
  EXPECT_EQ(log.Previous({0, 3}), (Position{0, 1}));
}

// A view 10 characters wide (of 8 pixels each) and 3 rows high.
LogViewModel View() {
  LogViewModel view;
  view.SetFont(8, [](std::string_view text) { return static_cast<int>(text.size()) * 8; });
  view.SetViewSize(80, 3);
  return view;
}

TEST(LogViewModel, WrapsLongLinesAndFollowsTheEnd) {
  LogViewModel view = View();
  view.AppendLines(Batch({"short", "exactly 10", "twenty-one characters", "x"}));
  // 1 + 1 + 3 + 1 rows; the view was at its end and stays there.
  EXPECT_EQ(view.TotalRows(), 6);
  EXPECT_EQ(view.FirstVisibleRow(), 3);
  const auto rows = view.RowsFrom(2, 3);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ((std::vector<std::size_t>{rows[0].line, rows[0].begin, rows[0].end}),
            (std::vector<std::size_t>{2, 0, 10}));
  EXPECT_EQ((std::vector<std::size_t>{rows[2].line, rows[2].begin, rows[2].end}),
            (std::vector<std::size_t>{2, 20, 21}));
  // Scrolled up, appending does not pull the view down.
  view.ScrollTo(0);
  view.AppendLines(Batch({"more"}));
  EXPECT_EQ(view.FirstVisibleRow(), 0);
  // Narrower: more rows; a click lands on the character nearest to it.
  view.SetViewSize(40, 3);
  EXPECT_EQ(view.TotalRows(), 1 + 2 + 5 + 1 + 1);
  view.Click(2, 8 * 2 + 3, false);  // the second row of "exactly 10", nearest its third letter
  EXPECT_EQ(view.Document().Caret(), (LogDocument::Position{1, 7}));
}

TEST(LogViewModel, KeysMoveByRowAndEditTheText) {
  LogViewModel view = View();
  view.AppendLines(Batch({"abcdefghijklmno", "xyz"}));
  view.Click(0, 8 * 3, false);                 // before "d"
  view.Press(LogViewModel::Key::Down, false);  // the same x one row down: before "n"
  EXPECT_EQ(view.Document().Caret(), (LogDocument::Position{0, 13}));
  view.Press(LogViewModel::Key::Down, false);  // "xyz" is shorter: its end
  EXPECT_EQ(view.Document().Caret(), (LogDocument::Position{1, 3}));
  view.Press(LogViewModel::Key::LineStart, true);
  EXPECT_EQ(view.SelectedText(), "xyz");
  EXPECT_TRUE(view.Type("new"));
  view.Press(LogViewModel::Key::Start, false);
  view.Press(LogViewModel::Key::Enter, false);
  EXPECT_EQ(view.Text(), "\nabcdefghijklmno\nnew");
  std::string cut;
  view.SelectAll();
  EXPECT_TRUE(view.Cut(&cut));
  EXPECT_EQ(cut, "\nabcdefghijklmno\nnew");
  EXPECT_TRUE(view.Document().Empty());
}

// What each row shows as selected: a part of its first and last rows, the whole of the rows
// between (an empty line inside the selection too), nothing outside it.
TEST(LogViewModel, SelectionInEachRow) {
  LogViewModel view = View();
  view.AppendLines(Batch({"abcdefghijklmno", "", "xyz", "after"}));
  view.Click(1, 8 * 2, false);                // before "m", on the second row of the first line
  view.Press(LogViewModel::Key::Down, true);  // to the empty line
  view.Press(LogViewModel::Key::Down, true);  // and on to "xyz" at the same x: before "z"
  std::vector<std::string> shown;
  for (const LogViewModel::Row& row : view.RowsFrom(0, 5)) {
    const auto [selected, begin, end] = view.SelectionIn(row);
    shown.push_back(selected ? std::to_string(begin) + "-" + std::to_string(end) : "none");
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"none", "12-15", "0-0", "0-2", "none"}));
  EXPECT_EQ(view.SelectedText(), "mno\n\nxy");
}

}  // namespace
}  // namespace kelvane::app
