// The congestion window and the retransmission timeout, one row per case:
// a sequence of acks, losses and samples from a fresh state, then the
// fields it must leave.
#include "ptl/transport/udt/udt_socket_reno_cc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace PTL {
namespace {

struct Step {
  char op;  // 'a' ack, 'f' fast retransmit, 't' timeout, 'r' rtt sample, 'w' set cwnd
  uint32_t value;
  int times;
};

struct Row {
  std::string name;
  std::vector<Step> steps;
  int64_t cwnd, ssthresh, rto, rttVar, srtt, rtoMultiplier;  // -1: not checked
};

TEST(UdtSocketRenoCC, Table) {
  const std::vector<Row> rows = {
      {"fresh", {}, 1427, 918 * 1427, 3000, 3000, 0, 2},
      {"slow start after ten acks", {{'a', 0, 10}}, 11 * 1427, 918 * 1427, -1, -1, -1, 2},
      {"fast retransmit at 100000", {{'w', 100000, 1}, {'f', 0, 1}}, 87500, 87500, -1, -1, -1, 2},
      {"timeout at 100000", {{'w', 100000, 1}, {'t', 0, 1}}, 75000, 87500, -1, -1, -1, 2},
      {"fast retransmit raises 20000", {{'w', 20000, 1}, {'f', 0, 1}}, 22832, 22832, -1, -1, -1, 2},
      {"cwnd capped at 918 M (1310720 bytes)", {{'a', 0, 2000}}, 918 * 1427, -1, -1, -1, -1, 2},
      {"cwnd floor after timeouts", {{'t', 0, 40}}, 1427, 22832, -1, -1, -1, -1},
      {"ten losses keep multiplier", {{'t', 0, 10}}, -1, -1, -1, -1, -1, 2},
      {"eleventh loss doubles", {{'t', 0, 11}}, -1, -1, -1, -1, -1, 4},
      {"twelfth loss doubles again", {{'t', 0, 12}}, -1, -1, -1, -1, -1, 8},
      {"multiplier stops at 1024", {{'f', 0, 40}}, -1, -1, -1, -1, -1, 1024},
      {"an ack brings it back", {{'t', 0, 12}, {'a', 0, 1}}, -1, -1, -1, -1, -1, 2},
      {"first sample 10 ms", {{'r', 10, 1}}, -1, -1, 30, 10, 0, -1},
      {"first sample 200 ms", {{'r', 200, 1}}, -1, -1, 200, 200, 0, -1},
      {"first sample 0 taken as 1", {{'r', 0, 1}}, -1, -1, 30, 1, 0, -1},
      // srtt unseeded: err = 200, srtt = 25, rttVar = 200 + 0 = 200, rto = 825.
      {"second sample from unseeded srtt", {{'r', 200, 2}}, -1, -1, 825, 200, 25, -1},
      // 0 becomes 1: err = 1 - 0, srtt += 0, rttVar = 10 + (1 - 10) / 4 = 8.
      {"later sample 0 taken as 1", {{'r', 10, 1}, {'r', 0, 1}}, -1, -1, 32, 8, 0, -1},
      {"rto capped at 15000", {{'r', 200, 1}, {'r', 60000, 1}}, -1, -1, 15000, -1, -1, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    UdtSocketRenoCC cc(1427);
    for (const Step& s : row.steps) {
      for (int i = 0; i < s.times; ++i) {
        switch (s.op) {
          case 'a':
            cc.HandlePacketAck();
            break;
          case 'f':
            cc.HandlePacketLost(false);
            break;
          case 't':
            cc.HandlePacketLost(true);
            break;
          case 'r':
            cc.UpdateRTT(s.value);
            break;
          case 'w':
            cc.cwnd = s.value;
            break;
        }
        EXPECT_LE(cc.cwnd, 918u * 1427);
        EXPECT_GE(cc.cwnd, 1427u);
      }
    }
    if (row.cwnd >= 0) {
      EXPECT_EQ(cc.cwnd, row.cwnd);
    }
    if (row.ssthresh >= 0) {
      EXPECT_EQ(cc.ssthresh, row.ssthresh);
    }
    if (row.rto >= 0) {
      EXPECT_EQ(cc.rto, row.rto);
    }
    if (row.rttVar >= 0) {
      EXPECT_EQ(cc.rttVar, row.rttVar);
    }
    if (row.srtt >= 0) {
      EXPECT_EQ(cc.srtt, row.srtt);
    }
    if (row.rtoMultiplier >= 0) {
      EXPECT_EQ(cc.rtoMultiplier, row.rtoMultiplier);
    }
  }
}

TEST(UdtSocketRenoCC, CongestionAvoidanceGrowsAboutOneSegmentPerWindow) {
  UdtSocketRenoCC cc(1427);
  cc.cwnd = cc.ssthresh = 100000;
  cc.HandlePacketAck();
  EXPECT_EQ(cc.cwnd, 100000u + 1427u * 1427u / 100000u);
}

}  // namespace
}  // namespace PTL
