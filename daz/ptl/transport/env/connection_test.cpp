// The connect result a connection reports, and the disposal of a
// connection nobody owns.
#include "ptl/transport/env/connection.h"

#include <gtest/gtest.h>

#include <vector>

namespace PTL {
namespace {

// Counts opens and closes and keeps the break errors in order, so a test can check what reached
// the listener.
struct Recorder : ConnecitonEvent {
  std::vector<int> breaks;
  int opens = 0, closes = 0;
  void OnConnecitonOpen(Connection*, void*) override { ++opens; }
  void OnConnecitonSend(Connection*, int, const uint8_t*, uint32_t, void*) override {}
  void OnConnecitonRecv(Connection*, int, const uint8_t*, uint32_t, void*) override {}
  void OnConnecitonBreak(Connection*, int e, void*) override { breaks.push_back(e); }
  void OnConnecitonClose(Connection*) override { ++closes; }
};

// Counts destructor runs. Connections of the other tests raise it too, so the orphan test sets it
// to 0 before each round.
int g_deleted = 0;

struct TestConnection : Connection {
  // What Close returns: true claims the connection closed at once, false leaves it to the test to
  // raise the close event.
  bool closesAtOnce = true;
  int closeCalls = 0;
  using Connection::Connection;
  ~TestConnection() override { ++g_deleted; }
  int Open() override { return 0; }
  int Accept() override { return 0; }
  bool Close() override {
    ++closeCalls;
    return closesAtOnce;
  }
  int Send(const uint8_t*, uint32_t) override { return 0; }
  int Recv(uint8_t*, uint32_t, uint32_t) override { return 0; }
  uint32_t GetMTU() const override { return 0; }
  int GetPeerName(NetAddr&) override { return 0; }
  int GetSockName(NetAddr&) override { return 0; }
};

// Type, strategy and error decide the result together: error 42 gives 7 for TCP direct but 1 for
// UDT broker.
TEST(ConnectionTest, ConnectResultOfABreakBeforeOpen) {
  struct Row {
    PtlConnectionType type;
    PtlConnectStrategy strategy;
    int error;
    uint32_t result;
  };
  // The direct rows give 7 for each of their errors, 206, 42, 101 and 300, while the broker and
  // punch hole rows give a different result for each error.
  const Row rows[] = {
      {kPtlConnectionTcp, kPtlStrategyDirect, 206, 7},
      {kPtlConnectionTcp, kPtlStrategyDirect, 42, 7},
      {kPtlConnectionTcp, kPtlStrategyDirect, 101, 7},
      {kPtlConnectionUdt, kPtlStrategyBroker, 208, 6},
      {kPtlConnectionUdt, kPtlStrategyBroker, 207, 5},
      {kPtlConnectionUdt, kPtlStrategyBroker, 42, 1},
      {kPtlConnectionUdt, kPtlStrategyPunchHole, 203, 3},
      {kPtlConnectionUdt, kPtlStrategyPunchHole, 204, 4},
      {kPtlConnectionUdt, kPtlStrategyDirect, 300, 7},
      {kPtlConnectionTcp, kPtlStrategyBroker, 102, 2},
  };
  for (const Row& r : rows) {
    Recorder rec;
    // A null context is only stored and a null peer address is skipped, so the base class can be
    // tested without an environment.
    TestConnection c(nullptr, "peer", PeerCapability(), nullptr, r.type, r.strategy, &rec, nullptr);
    EXPECT_EQ(c.GetState(), Connection::kReady);
    c.NotifyBreak(r.error);
    EXPECT_EQ(c.Stat().connectResult, r.result)
        << r.type << "/" << r.strategy << " error " << r.error;
    EXPECT_EQ(rec.breaks, std::vector<int>{r.error});
  }
}

// Takes one connection through break, break, open, break: the result goes 5, 6, 8 and stays 8,
// while the listener still hears all three breaks.
TEST(ConnectionTest, OpenedStaysOpenedAndEarlierBreaksAreOverwritten) {
  Recorder rec;
  TestConnection c(nullptr, "peer", PeerCapability(), nullptr, kPtlConnectionUdt,
                   kPtlStrategyBroker, &rec, nullptr);
  c.NotifyBreak(207);
  EXPECT_EQ(c.Stat().connectResult, 5u);
  c.NotifyBreak(208);  // only "opened" is kept
  EXPECT_EQ(c.Stat().connectResult, 6u);
  c.NotifyOpen();
  c.NotifyBreak(301);
  EXPECT_EQ(c.Stat().connectResult, 8u);
  EXPECT_EQ(rec.opens, 1);
  EXPECT_EQ(rec.breaks.size(), 3u);
}

// An incoming connection never passes through the ready state, and its type and strategy must show
// up in the statistics as well.
TEST(ConnectionTest, IncomingStartsConnected) {
  Recorder rec;
  TestConnection c(nullptr, kPtlConnectionUdt, kPtlStrategyPunchHole, &rec, nullptr);
  EXPECT_TRUE(c.IsIncoming());
  EXPECT_EQ(c.GetState(), Connection::kConnected);
  EXPECT_TRUE(c.GetPeerID().empty());
  EXPECT_EQ(c.Stat().connectionType, kPtlConnectionUdt);
  EXPECT_EQ(c.Stat().connectStrategy, kPtlStrategyPunchHole);
}

// Covers both answers of Close: true must delete within DestroyOrphanConnection, false only when
// the close event arrives.
TEST(ConnectionTest, OrphanDestroyerDeletesOnce) {
  for (bool atOnce : {true, false}) {
    g_deleted = 0;
    Recorder rec;
    // On the heap because the code under test deletes it; the pointer is dead once g_deleted is 1.
    auto* c = new TestConnection(nullptr, kPtlConnectionUdt, kPtlStrategyDirect, &rec, nullptr);
    c->closesAtOnce = atOnce;
    DestroyOrphanConnection(c);
    EXPECT_EQ(g_deleted, atOnce ? 1 : 0);
    if (!atOnce) {
      // The connection may be read only in this branch, where it is still alive after the call.
      EXPECT_EQ(c->GetEventListener(), &g_orhpanConnectionDestroyer);
      c->NotifyBreak(303);  // ignored
      c->NotifyClose();
      EXPECT_EQ(g_deleted, 1);
    }
    EXPECT_EQ(rec.closes, 0);  // the old listener hears nothing more
    EXPECT_TRUE(rec.breaks.empty());
  }
}

}  // namespace
}  // namespace PTL
