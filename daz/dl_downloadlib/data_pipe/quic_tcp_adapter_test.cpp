#include "data_pipe/quic_tcp_adapter.h"

#include <gtest/gtest.h>

namespace {

// Rows follow each other on one adapter: the answer turns to QUIC once the
// TCP count reaches the quota, and back when it falls below.
TEST(QuicTcpAdapterTest, QuicOnceTheTcpPipesReachTheQuota) {
  QuicTcpAdapter a(true, 2);
  EXPECT_EQ(a.GetConnType(), QuicTcpAdapter::kTcp);
  a.IncreaseCount(QuicTcpAdapter::kTcp);
  EXPECT_EQ(a.GetConnType(), QuicTcpAdapter::kTcp);
  a.IncreaseCount(QuicTcpAdapter::kTcp);
  EXPECT_EQ(a.GetConnType(), QuicTcpAdapter::kQuic);
  a.IncreaseCount(7);  // any other type is QUIC
  EXPECT_EQ(a.Count(QuicTcpAdapter::kQuic), 1u);
  a.DecreaseCount(QuicTcpAdapter::kTcp);
  EXPECT_EQ(a.GetConnType(), QuicTcpAdapter::kTcp);
  a.DecreaseCount(QuicTcpAdapter::kTcp);
  a.DecreaseCount(QuicTcpAdapter::kTcp);  // stays at 0
  EXPECT_EQ(a.Count(QuicTcpAdapter::kTcp), 0u);
}

TEST(QuicTcpAdapterTest, DefaultsAnswerQuicAndDisabledAnswersTcp) {
  QuicTcpAdapter defaults;  // no settings store: enabled, quota 0
  EXPECT_EQ(defaults.GetConnType(), QuicTcpAdapter::kQuic);
  QuicTcpAdapter off(false, 0);
  off.IncreaseCount(QuicTcpAdapter::kTcp);
  EXPECT_EQ(off.GetConnType(), QuicTcpAdapter::kTcp);
}

}  // namespace
