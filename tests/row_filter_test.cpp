// Filtered rows against hand-computed bytes, and the rule that chooses between them.
#include <gtest/gtest.h>

#include <vector>

#include "png/image_data_encoder.h"
#include "png/png_object.h"

namespace kelvane::png {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Filtered(const RowFilter& filter, int type) {
  const auto row = filter.Filtered(type);
  return Bytes(row.begin(), row.end());
}

int Feed(RowFilter& filter, const Bytes& raw) {
  std::copy(raw.begin(), raw.end(), filter.Raw().begin());
  return filter.Choose();
}

TEST(RowFilter, EachTypeAgainstKnownBytes) {
  // Two pixels of 2 bytes; the first row is filtered against zeros, the second against the
  // first row's packed bytes.
  RowFilter filter(kAllFilters, 6, 2);
  Feed(filter, {10, 200, 30, 20, 250, 5});
  EXPECT_EQ(Filtered(filter, 0), (Bytes{0, 10, 200, 30, 20, 250, 5}));
  EXPECT_EQ(Filtered(filter, 1), (Bytes{1, 10, 200, 20, 76, 220, 241}));
  EXPECT_EQ(Filtered(filter, 2), (Bytes{2, 10, 200, 30, 20, 250, 5}));
  EXPECT_EQ(Filtered(filter, 3), (Bytes{3, 10, 200, 25, 176, 235, 251}));
  EXPECT_EQ(Filtered(filter, 4), (Bytes{4, 10, 200, 20, 76, 220, 241}));

  Feed(filter, {12, 190, 25, 60, 240, 9});
  EXPECT_EQ(Filtered(filter, 0), (Bytes{0, 12, 190, 25, 60, 240, 9}));
  EXPECT_EQ(Filtered(filter, 1), (Bytes{1, 12, 190, 13, 126, 215, 205}));
  EXPECT_EQ(Filtered(filter, 2), (Bytes{2, 2, 246, 251, 40, 246, 4}));
  // Average: raw - (left + up) / 2, the sum taken without overflow (25 + 250 at byte 4).
  EXPECT_EQ(Filtered(filter, 3), (Bytes{3, 7, 90, 4, 211, 103, 233}));
  EXPECT_EQ(Filtered(filter, 4), (Bytes{4, 2, 246, 251, 40, 246, 205}));
}

TEST(RowFilter, PaethBreaksTiesLeftThenAboveThenUpperLeft) {
  RowFilter filter(kFilterPaeth, 4, 1);
  Feed(filter, {10, 30, 0, 10});
  // Predictions 10 (above), 30 (above and upper left tie: above), 30 (upper left), 50 (left).
  Feed(filter, {0, 60, 50, 77});
  EXPECT_EQ(Filtered(filter, 4), (Bytes{4, 246, 30, 20, 27}));
}

TEST(RowFilter, ChoiceRule) {
  struct Case {
    const char* what;
    std::uint8_t allowed;
    std::int32_t length, stride;
    Bytes raw;
    int chosen;
    Bytes prior = {};
  };
  const Case cases[] = {
      {"an empty set writes None", 0, 4, 4, {1, 2, 3, 4}, 0},
      {"None alone", kFilterNone, 4, 4, {1, 1, 1, 1}, 0},
      {"one type is taken without counting", kFilterPaeth, 4, 4, {9, 8, 7, 6}, 4},
      {"the longest run of repeats wins",
       kFilterNone | kFilterSub,
       8,
       1,
       {1, 2, 3, 4, 5, 6, 7, 8},
       1},
      {"a tie goes to the lower type", kFilterSub | kFilterUp, 6, 1, {5, 5, 5, 5, 5, 5}, 1},
      {"no repeats anywhere takes None, though None is not allowed",
       kFilterSub | kFilterUp,
       4,
       4,
       {1, 2, 3, 4},
       0},
      {"rows of two bytes never count", kAllFilters, 2, 1, {7, 7}, 0},
      // One RGBA pixel: Sub = {8, 8, 3, 4} repeats only at position 1, which never counts;
      // Up = {7, 6, 0, 0} repeats at position 3.
      {"a one-pixel row counts positions 2 and 3 only",
       kFilterSub | kFilterUp,
       4,
       4,
       {8, 8, 3, 4},
       2,
       {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    RowFilter filter(c.allowed, c.length, c.stride);
    if (!c.prior.empty()) Feed(filter, c.prior);
    EXPECT_EQ(Feed(filter, c.raw), c.chosen) << c.what;
  }
}

TEST(RowFilter, PriorRowIsThePreviousPackedRow) {
  RowFilter filter(kFilterUp | kFilterPaeth, 4, 1);
  EXPECT_EQ(Feed(filter, {4, 4, 4, 4}), 2);  // against zeros Up keeps the repeats: tie, lower
  EXPECT_EQ(Filtered(filter, 2), (Bytes{2, 4, 4, 4, 4}));
  Feed(filter, {5, 9, 1, 4});
  EXPECT_EQ(Filtered(filter, 2), (Bytes{2, 1, 5, 253, 0}));
}

}  // namespace
}  // namespace kelvane::png
