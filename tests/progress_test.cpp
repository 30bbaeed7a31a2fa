// The progress line, on a clock the test drives: not before half a second, then at most ten
// times a second, erased at the end; and when it is drawn at all.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "cli/progress.h"

namespace kelvane::cli {
namespace {

using namespace std::chrono_literals;

TEST(ProgressLine, DrawsAfterHalfASecondAtMostTenTimesASecondAndErasesItself) {
  std::vector<std::string> drawn;
  ProgressLine::Clock::time_point now{};
  {
    ProgressLine line([&](std::string_view text) { drawn.emplace_back(text); }, true,
                      [&] { return now; });
    line.SetSourceBytes(10'000'000);
    line.Update(1, 100);
    now += 499ms;
    line.Update(2, 100);
    EXPECT_TRUE(drawn.empty()) << "drawn before half a second";
    now += 1ms;
    line.Update(25, 100);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0], "25/100 entries, 25%, 5.0 MB/s, 0:02 left");
    now += 99ms;
    line.Update(26, 100);
    EXPECT_EQ(drawn.size(), 1u) << "drawn again within a tenth of a second";
    now += 1ms;
    line.Update(30, 100);
    EXPECT_EQ(drawn.size(), 2u);
  }
  ASSERT_EQ(drawn.size(), 3u);
  EXPECT_EQ(drawn.back(), "") << "the line is erased at the end";

  // Not shown: nothing drawn, nothing erased.
  drawn.clear();
  {
    ProgressLine hidden([&](std::string_view text) { drawn.emplace_back(text); }, false,
                        [&] { return now; });
    now += 5s;
    hidden.Update(1, 2);
  }
  EXPECT_TRUE(drawn.empty());
}

TEST(ProgressLine, ShownAtATerminalUnlessToldOtherwise) {
  using Mode = Arguments::Progress;
  EXPECT_TRUE(ShowsProgress(Mode::Auto, true));
  EXPECT_FALSE(ShowsProgress(Mode::Auto, false));
  EXPECT_TRUE(ShowsProgress(Mode::Always, false));
  EXPECT_FALSE(ShowsProgress(Mode::Never, true));
}

}  // namespace
}  // namespace kelvane::cli
