/*
 * Checks the two arithmetic helpers of the page release against tables of named cases, with no
 * window or mapped memory: first regions to merged byte ranges, then ranges to pages of 4096
 * bytes.
 */
#include "platform/orbplayer/OrbBackingRelease.h"

#include <gtest/gtest.h>

namespace {

using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;

TEST(OrbBackingRelease, AreasBecomeMergedByteRanges) {
  struct Case {
    const char* name;
    QRegion area;
    std::size_t bytesPerLine;
    Ranges ranges;
  };
  // With 40 bytes a row, rows 1 and 2 in full are [40, 80) and [80, 120), which touch and merge.
  const Case cases[] = {
      {"full rows run together", QRegion(0, 1, 10, 2), 40, {{40, 120}}},
      {"part rows stay apart", QRegion(2, 0, 3, 2), 40, {{8, 20}, {48, 60}}},
      {"side by side in a row", QRegion(0, 0, 2, 1) + QRegion(2, 0, 3, 1), 40, {{0, 20}}},
      {"nothing", QRegion(), 40, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(orb_backing::byteRanges(c.area, c.bytesPerLine), c.ranges) << c.name;
  }
}

TEST(OrbBackingRelease, OnlyWholePagesInsideARangeAreTaken) {
  struct Case {
    const char* name;
    Ranges ranges;
    std::uintptr_t start;
    Ranges pages;
  };
  // "ends cut to pages" covers addresses 4196 to 13096; rounded inward that is 8192 to 12288,
  // hence offset 4096.
  const Case cases[] = {
      {"aligned", {{0, 8192}}, 4096, {{0, 8192}}},
      {"ends cut to pages", {{100, 9000}}, 4096, {{4096, 4096}}},
      {"memory not on a page", {{0, 8192}}, 4096 + 10, {{4086, 4096}}},
      {"less than a page", {{10, 4000}}, 0, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(orb_backing::wholePages(c.ranges, c.start, 4096), c.pages) << c.name;
  }
}

}  // namespace
