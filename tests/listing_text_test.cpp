// The text that kelvane-extract prints for people: counts with their thousands apart.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "cli/listing.h"

namespace kelvane::cli {
namespace {

TEST(ListingText, CountsHaveTheirThousandsApart) {
  const struct {
    std::uint64_t value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {12345, "12,345"},
      {123456, "123,456"},
      {1234567, "1,234,567"},
      {std::numeric_limits<std::uint64_t>::max(), "18,446,744,073,709,551,615"},
  };
  for (const auto& c : cases) EXPECT_EQ(Grouped(c.value), c.text) << c.value;
}

}  // namespace
}  // namespace kelvane::cli
