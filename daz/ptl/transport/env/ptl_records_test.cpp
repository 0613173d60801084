// The shared records: connect results by failure code, the statistics
// record's blocks, and the timing table's scaling.
#include "ptl/transport/env/ptl_records.h"

#include <gtest/gtest.h>

#include "ptl/transport/env/ptl_timing.h"

namespace PTL {
namespace {

TEST(PtlRecordsTest, ConnectResultsByCode) {
  struct Row {
    int error;
    uint32_t type, strategy, result;
  } rows[] = {{100, 2, 2, 2}, {101, 2, 2, 2}, {102, 1, 2, 2},  {203, 2, 3, 3}, {204, 2, 2, 4},
              {206, 2, 2, 5}, {207, 1, 2, 5}, {205, 2, 2, 6},  {208, 2, 3, 6}, {209, 2, 2, 7},
              {300, 2, 1, 7}, {301, 2, 1, 1}, {-110, 2, 1, 1}, {204, 1, 1, 7}, {-111, 1, 1, 7}};
  for (const Row& row : rows)
    EXPECT_EQ(PtlConnectResultOf(row.error, row.type, row.strategy), row.result)
        << row.error << "/" << row.type;
}

TEST(PtlRecordsTest, GlobalStatBlocksAndSharedNames) {
  PtlGlobalStat stat;
  EXPECT_EQ(stat.natCheck->natType, 0u);
  EXPECT_EQ(stat.ipv6PingSN->external.family, 0u);
  stat.ipv4PingSN->natServerPort = 8000;
  // Word 14 of the super-node block is the port, as the engine reads it.
  EXPECT_EQ(reinterpret_cast<const uint32_t*>(stat.ipv4PingSN)[13], 8000u);
  ::PtlConnectionStat s{};
  s.connectResult = 8;
  s.connectionType = 1;
  EXPECT_EQ(s.result, 8u);
  EXPECT_EQ(s.transport, 1u);
}

TEST(PtlRecordsTest, TimingTableScales) {
  EXPECT_EQ(PtlTiming::Current().clockIntervalMs, 5000u);
  EXPECT_EQ(PtlTiming::Current().networkInfoIntervalMs, 300000u);
  PtlTiming::ScaleForTest(100);
  EXPECT_EQ(PtlTiming::Current().clockIntervalMs, 50u);
  EXPECT_EQ(PtlTiming::Current().networkInfoIntervalMs, 3000u);
  PtlTiming::Reset();
  EXPECT_EQ(PtlTiming::Current().clockIntervalMs, 5000u);
}

}  // namespace
}  // namespace PTL
