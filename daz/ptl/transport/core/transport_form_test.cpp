// The older transport's form: no capability bit 23, versions 1 to 3 only on
// the wire, the broker's commands with version 3, and no sockets made again
// after a lost connection. The default form is the transport as it is.
#include "ptl/transport/core/transport_form.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ptl/transport/core/event_loop.h"
#include "ptl/transport/discovery/peer_capability.h"
#include "ptl/transport/env/ptl_settings.h"
#include "ptl/transport/protocol/ptl_cmd_dispatcher.h"
#include "ptl/transport/udt/udp_transport.h"

namespace PTL {
namespace {

const PtlTransportForm kOlder{false, 3, false};

struct FormScope {
  explicit FormScope(const PtlTransportForm& form) { SetTransportForm(form); }
  ~FormScope() { SetTransportForm(PtlTransportForm()); }
};

TEST(PtlTransportFormTest, CapabilityWordAndVersionsFollowTheForm) {
  struct Case {
    bool older;
    uint32_t localV4Bit, ipv6View;
    uint8_t versionEx, broker;
  };
  for (const Case& c : {Case{false, PeerCapability::kVuzoVersions4, 0x00C01000u, 41, 41},
                        Case{true, 0, 0x00401000u, 3, 3}}) {
    SCOPED_TRACE(c.older ? "older" : "default");
    FormScope scope(c.older ? kOlder : PtlTransportForm());
    const PeerCapability local = PeerCapability::GetLocalDefaultCapability(true, false);
    EXPECT_EQ(static_cast<uint32_t>(local) & PeerCapability::kVuzoVersions4, c.localV4Bit);
    EXPECT_TRUE(local.IsSupportVuzoVersions1());
    EXPECT_EQ(static_cast<uint32_t>(PeerCapability(0xFFFFFFFFu).GetIPv6Capability()), c.ipv6View);
    EXPECT_EQ(local.ToString().find("no_vuzo_v4") != std::string::npos, c.older);
    PtlSettings settings;
    EXPECT_EQ(settings.GetObscureVersionEx(), c.versionEx);
    // The broker's commands take the form's version whatever the
    // environment offers.
    EXPECT_EQ(BrokerCommandVersion(settings.GetObscureVersionEx()), c.broker);
    EXPECT_EQ(BrokerCommandVersion(2), c.older ? 3 : 2);
  }
}

// Each ping read, by its mark (the address field, which the test sets to
// the version the ping was sent with).
struct PingSink : PtlCmdPingRespHandler {
  std::vector<uint32_t> marks;
  void OnReceivePtlCmdPingResp(const PtlCmdPingResp* ping, const NetAddr*) override {
    marks.push_back(ping->externalIP);
  }
  bool Read(uint32_t mark) const {
    return std::find(marks.begin(), marks.end(), mark) != marks.end();
  }
};

// A sender of the default form and a receiver opened under the older one.
TEST(PtlTransportFormTest, OlderTransportReadsVersionsOneToThreeAndKeepsItsSockets) {
  EventLoop loop;
  ASSERT_EQ(loop.Init(), 0);
  const uint32_t lo = htonl(INADDR_LOOPBACK);
  UdpTransport sender(&loop), older(&loop);
  ASSERT_EQ(sender.Open(lo, 0, 0), 0);
  {
    FormScope scope(kOlder);
    ASSERT_EQ(older.Open(lo, 0, 0), 0);
    PingSink sink;
    older.GetDispatcher()->pingRespHandler = &sink;
    const NetAddr to(AF_INET, "127.0.0.1", older.GetIPv4Port());
    auto runUntilRead = [&](uint32_t mark) {
      Timer* tick = loop.CreateTimer([](Timer*) {}, 0);
      tick->Start(20, 20);
      for (int i = 0; i < 2000 && !sink.Read(mark); ++i) loop.RunOnce(UV_RUN_ONCE);
      tick->Release();
    };
    auto send = [&](uint8_t version) {
      PtlCmdPingResp ping;
      ping.externalIP = version;
      return sender.SendCommand(to, &ping, version);
    };
    // A version-4 datagram is not read as what it is; the version-3 one
    // sent after it (loopback keeps the order) is. (The older transport's
    // own versions may now and then take a version-4 datagram's scrambled
    // bytes for one of theirs: what they read then is noise, never the
    // ping that was sent, so the reads are told apart by their marks.)
    ASSERT_EQ(send(41), 0);
    ASSERT_EQ(send(3), 0);
    runUntilRead(3);
    ASSERT_TRUE(sink.Read(3));
    EXPECT_FALSE(sink.Read(41));
    ASSERT_EQ(send(43), 0);
    ASSERT_EQ(send(1), 0);
    runUntilRead(1);
    EXPECT_TRUE(sink.Read(1));
    EXPECT_FALSE(sink.Read(43));

    UdpSocket* socket = older.IPv4Socket();
    older.OnRecv(socket, UV_ENOTCONN, nullptr, nullptr, 0);
    EXPECT_EQ(older.IPv4Socket(), socket);
    older.GetDispatcher()->pingRespHandler = nullptr;
  }
  sender.Close();
  older.Close();
  loop.Run();
}

}  // namespace
}  // namespace PTL
