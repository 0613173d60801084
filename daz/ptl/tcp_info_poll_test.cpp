#include "ptl/tcp_info_poll.h"

#include <gtest/gtest.h>

#include <vector>

#include "ptl/ptl.h"

namespace {

// A connection and a one-shot timer on a clock the test moves.
class ManualHost : public TcpInfoPoll::Host {
 public:
  bool IsTcp() const override { return tcp; }
  bool IsConnected() const override { return connected; }
  bool IsIncoming() const override { return incoming; }
  const tagPtlTcpInfo* ReadTcpInfo() override {
    ++reads;
    return withRecord ? &record : nullptr;
  }
  bool ArmTimer(uint64_t ms) override {
    armed.push_back(ms);
    due = now + ms;
    pending = true;
    return true;
  }
  void ReleaseTimer() override {
    pending = false;
    ++releases;
  }
  void Deliver(const tagPtlTcpInfo* info) override { delivered.push_back({now, info != nullptr}); }

  // Moves the clock on by `ms`, firing the timer when it falls due.
  void Advance(TcpInfoPoll& poll, uint64_t ms) {
    const uint64_t until = now + ms;
    while (pending && due <= until) {
      now = due;
      pending = false;
      poll.OnTimer();
    }
    now = until;
  }

  struct Delivery {
    uint64_t at;
    bool record;
    bool operator==(const Delivery& o) const { return at == o.at && record == o.record; }
  };
  bool tcp = true, connected = true, incoming = false, withRecord = true;
  tagPtlTcpInfo record{};
  uint64_t now = 0, due = 0;
  bool pending = false;
  int reads = 0, releases = 0;
  std::vector<uint64_t> armed;
  std::vector<Delivery> delivered;
};

TEST(TcpInfoPollTest, FirstRecordAtStartThenEveryIntervalOfAtLeastASecond) {
  ManualHost host;
  TcpInfoPoll poll(host);
  ASSERT_EQ(poll.Start(500), TcpInfoPoll::kStarted);
  EXPECT_EQ(host.armed, std::vector<uint64_t>{1000});
  host.Advance(poll, 3500);
  const std::vector<ManualHost::Delivery> want{{0, true}, {1000, true}, {2000, true}, {3000, true}};
  EXPECT_EQ(host.delivered, want);
  EXPECT_TRUE(poll.Running());
}

// The interval only grows: each row starts again after a stop.
TEST(TcpInfoPollTest, TheIntervalIsTheLargestEverAsked) {
  ManualHost host;
  TcpInfoPoll poll(host);
  struct Row {
    uint64_t asked, armed;
  } rows[] = {{500, 1000}, {3000, 3000}, {1000, 3000}, {0, 3000}, {4000, 4000}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.asked);
    host.armed.clear();
    ASSERT_EQ(poll.Start(r.asked), TcpInfoPoll::kStarted);
    EXPECT_EQ(host.armed, std::vector<uint64_t>{r.armed});
    host.Advance(poll, r.armed);
    EXPECT_EQ(host.armed, (std::vector<uint64_t>{r.armed, r.armed}));
    poll.Stop();
    EXPECT_FALSE(host.pending);
  }
}

TEST(TcpInfoPollTest, StartsThatAreRefused) {
  struct Row {
    const char* what;
    bool tcp, connected, incoming;
    int code;
  } rows[] = {
      {"UDT", false, true, false, TcpInfoPoll::kNotTcp},
      {"not connected", true, false, false, TcpInfoPoll::kNotConnected},
      {"incoming", true, true, true, TcpInfoPoll::kNotConnected},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ManualHost host;
    host.tcp = r.tcp;
    host.connected = r.connected;
    host.incoming = r.incoming;
    TcpInfoPoll poll(host);
    EXPECT_EQ(poll.Start(1000), r.code);
    EXPECT_FALSE(poll.Running());
    EXPECT_TRUE(host.delivered.empty());
    EXPECT_TRUE(host.armed.empty());
  }
  ManualHost host;
  TcpInfoPoll poll(host);
  ASSERT_EQ(poll.Start(1000), TcpInfoPoll::kStarted);
  EXPECT_EQ(poll.Start(2000), TcpInfoPoll::kAlreadyPolling);
  EXPECT_EQ(host.armed, std::vector<uint64_t>{1000});
  EXPECT_EQ(host.delivered.size(), 1u);
}

// No record: the null is handed over and the polling ends there.
TEST(TcpInfoPollTest, ANullRecordIsNotPolledAgain) {
  ManualHost host;
  TcpInfoPoll poll(host);
  ASSERT_EQ(poll.Start(1000), TcpInfoPoll::kStarted);
  host.withRecord = false;
  host.Advance(poll, 5000);
  const std::vector<ManualHost::Delivery> want{{0, true}, {1000, false}};
  EXPECT_EQ(host.delivered, want);
  EXPECT_FALSE(poll.Running());
  EXPECT_FALSE(host.pending);
  // It may be started again.
  host.withRecord = true;
  EXPECT_EQ(poll.Start(1000), TcpInfoPoll::kStarted);
}

TEST(TcpInfoPollTest, ALostConnectionEndsThePolling) {
  ManualHost host;
  TcpInfoPoll poll(host);
  ASSERT_EQ(poll.Start(1000), TcpInfoPoll::kStarted);
  host.Advance(poll, 1000);
  host.connected = false;
  host.Advance(poll, 5000);
  EXPECT_EQ(host.delivered.size(), 2u);
  EXPECT_FALSE(poll.Running());
  EXPECT_EQ(host.reads, 2);
}

}  // namespace
