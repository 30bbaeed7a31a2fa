// The run log's text: appended lines, and what the user's keys do to it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/log_document.h"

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

}  // namespace
}  // namespace kelvane::app
