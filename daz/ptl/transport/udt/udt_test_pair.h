// Two sockets of one kind on the in-memory wire for socket tests: A is the
// opening side, B is made by the acceptor on A's first syn. Tear-down lets
// deferred closes run before the sockets go.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "ptl/transport/core/event_loop.h"
#include "ptl/transport/env/ptl_timing.h"
#include "ptl/transport/udt/udt_test_wire.h"

namespace PTL {

template <class Socket>
struct WiredSocketPair : ::testing::Test {
  WiredSocketPair(const NetAddr& addrA, const NetAddr& addrB, const NetAddr& addrStranger)
      : linkA(&wire, addrA), linkB(&wire, addrB), linkStranger(&wire, addrStranger) {}

  EventLoop loop;
  TestWire wire;
  FakeUdtLink linkA, linkB, linkStranger;
  RecordingUdtListener la, lb;
  std::unique_ptr<Socket> a, b;
  SynAcceptor acceptor;

  // Resets the timing, starts the loop and puts the three links on the
  // wire, the acceptor behind B's.
  void WireUp() {
    PtlTiming::Reset();
    ASSERT_EQ(loop.Init(), 0);
    wire.Attach(&linkA);
    wire.Attach(&linkB);
    wire.Attach(&linkStranger);
    linkB.dispatcher.acceptor = &acceptor;
  }
  void TearDown() override {
    // A socket whose Close returned 2 lives until its deferred close ran.
    loop.CallQueue().OnCallback();
    a.reset();
    b.reset();
    for (int i = 0; i < 5; ++i) loop.RunOnce(UV_RUN_NOWAIT);
  }
};

}  // namespace PTL
