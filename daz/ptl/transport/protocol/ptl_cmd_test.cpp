// Every command against bytes built by hand from its body table: encoding
// is exact, decoding gives the same values, GetLength equals the bytes
// written, and every truncation fails with 5.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ptl/transport/protocol/ptl_cmd.h"
#include "ptl/transport/protocol/ptl_cmd_server.h"
#include "ptl/transport/protocol/ptl_cmd_setup.h"
#include "ptl/transport/protocol/ptl_cmd_udt.h"

namespace PTL {
namespace {

// Little-endian bytes, written the way the body tables read.
struct W {
  std::vector<uint8_t> b;
  W& u8(uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  W& u16(uint32_t v) { return u8(v).u8(v >> 8); }
  W& u32(uint32_t v) { return u16(v).u16(v >> 16); }
  W& raw(const std::string& s) {
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  W& str(const std::string& s) { return u32(static_cast<uint32_t>(s.size())).raw(s); }
  W& ip4() { return u8(1).u8(2).u8(3).u8(4); }  // 1.2.3.4
  W& ip6() {
    for (int i = 0; i < 15; ++i) u8(0);
    return u8(1);  // ::1
  }
};

const uint32_t kIp4 = 0x04030201;  // 1.2.3.4 as it lies in memory
in6_addr Ip6() { return in6addr_loopback; }
SNInfo Sn4(const std::string& id) {
  SNInfo s;
  s.peerID = id;
  s.addr = NetAddr(AF_INET, "1.2.3.4", 8000);
  return s;
}
SNInfo Sn6(const std::string& id) {
  SNInfo s;
  s.peerID = id;
  s.addr = NetAddr(AF_INET6, "::1", 8000);
  return s;
}

struct Golden {
  const char* name;
  std::function<PtlCmd*()> make;   // filled for sending
  std::function<PtlCmd*()> blank;  // a fresh object of the class
  std::vector<uint8_t> body;
  uint32_t version;
  uint8_t type;
};

std::vector<uint8_t> Header(uint32_t version, uint8_t type) { return W().u32(version).u8(type).b; }

std::vector<Golden> Goldens() {
  std::vector<Golden> g;
  auto add = [&g](const char* name, std::function<PtlCmd*()> make, std::function<PtlCmd*()> blank,
                  W body) {
    std::unique_ptr<PtlCmd> c(make());
    g.push_back({name, make, blank, body.b, c->version, c->cmdType});
  };
  add(
      "GetPeerSN",
      [] {
        auto* c = new PtlCmdGetPeerSN();
        c->peerID = "peerA";
        return c;
      },
      [] { return new PtlCmdGetPeerSN(); }, W().str("peerA"));
  add(
      "IPv6GetPeerSN",
      [] {
        auto* c = new PtlCmdIPv6GetPeerSN();
        c->peerID = "peerA";
        return c;
      },
      [] { return new PtlCmdIPv6GetPeerSN(); }, W().str("peerA"));
  add(
      "GetPeerSNResp",
      [] {
        auto* c = new PtlCmdGetPeerSNResp();
        c->result = 1;
        c->snList = {Sn4("sn1"), Sn4("sn22")};
        c->peerID = "peerB";
        c->peerNatType = 3;
        c->snAllocStrategy = 9;
        return c;
      },
      [] { return new PtlCmdGetPeerSNResp(); },
      W().u8(1)
          .u32(2)
          .str("sn1")
          .ip4()
          .u16(8000)
          .str("sn22")
          .ip4()
          .u16(8000)
          .str("peerB")
          .u32(3)
          .u32(9));
  add(
      "IPv6GetPeerSNResp",
      [] {
        auto* c = new PtlCmdIPv6GetPeerSNResp();
        c->result = 2;
        c->snList = {Sn6("s6")};
        c->peerID = "p";
        return c;
      },
      [] { return new PtlCmdIPv6GetPeerSNResp(); },
      W().u8(2).u32(1).str("s6").ip6().u16(8000).str("p"));
  add(
      "GetMySN",
      [] {
        auto* c = new PtlCmdGetMySN();
        c->peerID = "me";
        c->unavailableSNArray = {"x", "yz"};
        return c;
      },
      [] { return new PtlCmdGetMySN(); }, W().str("me").u32(2).str("x").str("yz"));
  add(
      "IPv6GetMySN",
      [] {
        auto* c = new PtlCmdIPv6GetMySN();
        c->peerID = "me";
        return c;
      },
      [] { return new PtlCmdIPv6GetMySN(); }, W().str("me").u32(0));
  add(
      "GetMySNResp",
      [] {
        auto* c = new PtlCmdGetMySNResp();
        c->result = 0;
        c->maxSN = 5;
        c->snList = {Sn4("a")};
        c->snAllocStrategy = 0x01020304;
        return c;
      },
      [] { return new PtlCmdGetMySNResp(); },
      W().u8(0).u16(5).u32(1).str("a").ip4().u16(8000).u32(0x01020304));
  add(
      "IPv6GetMySNResp",
      [] {
        auto* c = new PtlCmdIPv6GetMySNResp();
        c->maxSN = 7;
        c->snList = {Sn6("b")};
        return c;
      },
      [] { return new PtlCmdIPv6GetMySNResp(); }, W().u8(0).u16(7).u32(1).str("b").ip6().u16(8000));
  add(
      "PingSN",
      [] {
        auto* c = new PtlCmdPingSN();
        c->peerID = "me";
        c->natType = 1;
        c->latestPort = 2;
        c->timeElapsed = 3;
        c->deltaPort = 4;
        c->udtVersion = 5;
        c->localPort = 6;
        c->vuzoVersion = 7;
        c->tcpPort = 8;
        c->internalIP = kIp4;
        c->upnpIP = kIp4;
        c->upnpPort = 9;
        c->peerStatusFlag = 10;
        return c;
      },
      [] { return new PtlCmdPingSN(); },
      W().str("me").u32(1).u16(2).u32(3).u32(4).u16(5).u16(6).u8(7).u16(8).ip4().ip4().u16(9).u16(
          10));
  add(
      "IPv6PingSN",
      [] {
        auto* c = new PtlCmdIPv6PingSN();
        c->peerID = "me";
        c->udtVersion = 1;
        c->localPort = 2;
        c->vuzoVersion = 3;
        c->tcpPort = 4;
        c->internalIP = Ip6();
        return c;
      },
      [] { return new PtlCmdIPv6PingSN(); }, W().str("me").u16(1).u16(2).u8(3).u16(4).ip6());
  add(
      "PingSNResp",
      [] {
        auto* c = new PtlCmdPingSNResp();
        c->snPeerID = "sn";
        c->externalIP = kIp4;
        return c;
      },
      [] { return new PtlCmdPingSNResp(); }, W().str("sn").ip4());
  add(
      "IPv6PingSNResp",
      [] {
        auto* c = new PtlCmdIPv6PingSNResp();
        c->snPeerID = "sn";
        c->externalIP = Ip6();
        return c;
      },
      [] { return new PtlCmdIPv6PingSNResp(); }, W().str("sn").ip6());
  add(
      "NN2SNLogout",
      [] {
        auto* c = new PtlCmdNN2SNLogout();
        c->snPeerID = "sn";
        return c;
      },
      [] { return new PtlCmdNN2SNLogout(); }, W().str("sn"));
  add(
      "IPv6NN2SNLogout",
      [] {
        auto* c = new PtlCmdIPv6NN2SNLogout();
        c->snPeerID = "sn";
        return c;
      },
      [] { return new PtlCmdIPv6NN2SNLogout(); }, W().str("sn"));
  add(
      "Ping",
      [] {
        auto* c = new PtlCmdPing();
        c->peerID = "me";
        c->internalIP = kIp4;
        c->networkSubmask = kIp4;
        c->listenPort = 1;
        c->productFlag = 2;
        c->productVer = 3;
        c->snArray = {"s1"};
        c->networkType = 4;
        c->upnpIP = kIp4;
        c->upnpPort = 5;
        c->onlineTime = 6;
        c->downloadBytes = 7;
        c->uploadBytes = 8;
        c->uploadResourceNumber = 9;
        c->curUploadingNumbers = 10;
        c->curDownloadTaskNumber = 11;
        c->curUploadingConnectNum = 12;
        c->curDownloadSpeed = 13;
        c->curUploadSpeed = 14;
        c->maxDownloadSpeed = 15;
        c->maxUploadSpeed = 16;
        c->autoUploadSpeedLimit = 17;
        c->userUploadSpeedLimit = 18;
        c->downloadSpeedLimit = 19;
        c->peerStatusFlag = 20;
        c->localBindPort = 21;
        c->externalNeighbor = 22;
        c->internalNeighbor = 23;
        c->partnerID = "pa";
        c->versionString = "1.0";
        ProductInfo p;
        p.productVersion = "v";
        p.productID = 24;
        p.partnerID = "q";
        c->productInfoArray = {p};
        c->localCapability = 25;
        return c;
      },
      [] { return new PtlCmdPing(); },
      W().str("me")
          .ip4()
          .ip4()
          .u16(1)
          .u32(2)
          .u32(3)
          .u32(1)
          .str("s1")
          .u32(4)
          .ip4()
          .u16(5)
          .u32(6)
          .u32(7)
          .u32(8)
          .u16(9)
          .u8(10)
          .u8(11)
          .u8(12)
          .u16(13)
          .u16(14)
          .u16(15)
          .u16(16)
          .u16(17)
          .u16(18)
          .u16(19)
          .u16(20)
          .u16(21)
          .u16(22)
          .u16(23)
          .str("pa")
          .str("1.0")
          .u32(1)
          .str("v")
          .u32(24)
          .str("q")
          .u32(25));
  add(
      "PingResp",
      [] {
        auto* c = new PtlCmdPingResp();
        c->externalIP = kIp4;
        return c;
      },
      [] { return new PtlCmdPingResp(); }, W().ip4());
  add(
      "Logout",
      [] {
        auto* c = new PtlCmdLogout();
        c->ip = kIp4;
        c->snPeerID = "me";
        return c;
      },
      [] { return new PtlCmdLogout(); }, W().ip4().str("me"));
  add(
      "BindingRequest",
      [] {
        auto* c = new PtlCmdBindingRequest();
        c->sequence = 255;
        c->peerID = "me";
        c->responseIP = kIp4;
        c->responsePort = 3478;
        c->requestFlag = 6;
        return c;
      },
      [] { return new PtlCmdBindingRequest(); }, W().u32(255).str("me").ip4().u16(3478).u32(6));
  add(
      "BindingResponse",
      [] {
        auto* c = new PtlCmdBindingResponse();
        c->isSuccess = 1;
        c->peerID = "me";
        c->sequence = 0xabc;
        c->segmentFlag = 7;
        c->mappedIP = kIp4;
        c->mappedPort = 1;
        c->sourceIP = kIp4;
        c->sourcePort = 2;
        c->secondServerIP = kIp4;
        c->secondServerPort = 3;
        c->punchHoleCount = 4;
        return c;
      },
      [] { return new PtlCmdBindingResponse(); },
      W().u8(1).str("me").u32(0xabc).u8(7).ip4().u16(1).ip4().u16(2).ip4().u16(3).u16(4));
  add(
      "ICallSomeone",
      [] {
        auto* c = new PtlCmdICallSomeone();
        c->localPeerID = "me";
        c->remotePeerID = "you";
        c->virtualPort = 1;
        c->natType = 2;
        c->latestExternalPort = 3;
        c->timeElapsed = 4;
        c->deltaPort = 5;
        c->udtVersion = 6;
        c->localPort = 7;
        c->vuzoVersion = 8;
        c->snInfo = Sn4("sn");
        c->flags = 9;
        return c;
      },
      [] { return new PtlCmdICallSomeone(); },
      W().str("me")
          .str("you")
          .u16(1)
          .u32(2)
          .u16(3)
          .u32(4)
          .u32(5)
          .u16(6)
          .u16(7)
          .u8(8)
          .str("sn")
          .ip4()
          .u16(8000)
          .u32(9));
  add(
      "IPv6ICallSomeone",
      [] {
        auto* c = new PtlCmdIPv6ICallSomeone();
        c->localPeerID = "me";
        c->remotePeerID = "you";
        c->virtualPort = 1;
        c->udtVersion = 2;
        c->localPort = 3;
        c->vuzoVersion = 4;
        c->snInfo = Sn6("sn");
        c->flags = 5;
        return c;
      },
      [] { return new PtlCmdIPv6ICallSomeone(); },
      W().str("me").str("you").u16(1).u16(2).u16(3).u8(4).str("sn").ip6().u16(8000).u32(5));
  add(
      "ICallSomeoneResp",
      [] {
        auto* c = new PtlCmdICallSomeoneResp();
        c->snPeerID = "sn";
        c->remotePeerID = "you";
        c->isOnline = 1;
        c->remoteIP = kIp4;
        c->remotePort = 1;
        c->virtualPort = 2;
        c->natType = 3;
        c->latestRemotePort = 4;
        c->guessedRemotePort = 5;
        c->remoteUDTVersion = 6;
        c->vuzoVersion = 7;
        return c;
      },
      [] { return new PtlCmdICallSomeoneResp(); },
      W().str("sn").str("you").u8(1).ip4().u16(1).u16(2).u32(3).u16(4).u16(5).u16(6).u8(7));
  add(
      "IPv6ICallSomeoneResp",
      [] {
        auto* c = new PtlCmdIPv6ICallSomeoneResp();
        c->snPeerID = "sn";
        c->remotePeerID = "you";
        c->isOnline = 1;
        c->remoteIP = Ip6();
        c->remotePort = 1;
        c->virtualPort = 2;
        c->remoteUDTVersion = 3;
        c->vuzoVersion = 4;
        return c;
      },
      [] { return new PtlCmdIPv6ICallSomeoneResp(); },
      W().str("sn").str("you").u8(1).ip6().u16(1).u16(2).u16(3).u8(4));
  add(
      "SomeoneCallYou",
      [] {
        auto* c = new PtlCmdSomeoneCallYou();
        c->sourcePeerID = "caller";
        c->sourceIP = kIp4;
        c->m_sourcePort = 1;
        c->virtualPort = 2;
        c->natType = 3;
        c->latestRemotePort = 4;
        c->guessedRemotePort = 5;
        c->udtVersion = 6;
        c->vuzoVersion = 7;
        c->flags = 8;
        return c;
      },
      [] { return new PtlCmdSomeoneCallYou(); },
      W().str("caller").ip4().u16(1).u16(2).u32(3).u16(4).u16(5).u16(6).u8(7).u32(8));
  add(
      "IPv6SomeoneCallYou",
      [] {
        auto* c = new PtlCmdIPv6SomeoneCallYou();
        c->sourcePeerID = "caller";
        c->sourceIP = Ip6();
        c->m_sourcePort = 1;
        c->virtualPort = 2;
        c->udtVersion = 3;
        c->vuzoVersion = 4;
        c->flags = 5;
        return c;
      },
      [] { return new PtlCmdIPv6SomeoneCallYou(); },
      W().str("caller").ip6().u16(1).u16(2).u16(3).u8(4).u32(5));
  add(
      "PunchHole",
      [] {
        auto* c = new PtlCmdPunchHole();
        c->peerID = "p";
        c->sourcePort = 1;
        c->targetPort = 2;
        return c;
      },
      [] { return new PtlCmdPunchHole(); }, W().str("p").u16(1).u16(2));
  add(
      "BrokerReq2",
      [] {
        auto* c = new PtlCmdBrokerReq2();
        c->seqNum = 1;
        c->requestorIp = kIp4;
        c->requestorPort = 2;
        c->remotePeerID = "you";
        c->vuzoVersion = 3;
        c->snInfo = Sn4("sn");
        return c;
      },
      [] { return new PtlCmdBrokerReq2(); },
      W().u32(1).ip4().u16(2).str("you").u8(3).str("sn").ip4().u16(8000));
  add(
      "BrokerResp2",
      [] {
        auto* c = new PtlCmdBrokerResp2();
        c->seqNum = 1;
        c->snPeerID = "sn";
        c->remotePeerID = "you";
        c->isOnline = 1;
        return c;
      },
      [] { return new PtlCmdBrokerResp2(); }, W().u32(1).str("sn").str("you").u8(1));
  add(
      "UdpBrokerResp",
      [] {
        auto* c = new PtlCmdUdpBrokerResp();
        c->seqNum = 2;
        c->snPeerID = "sn";
        c->remotePeerID = "you";
        c->isOnline = 0;
        return c;
      },
      [] { return new PtlCmdUdpBrokerResp(); }, W().u32(2).str("sn").str("you").u8(0));
  add(
      "BrokerCmd2",
      [] {
        auto* c = new PtlCmdBrokerCmd2();
        c->seqNum = 1;
        c->requestorIP = kIp4;
        c->requestorPort = 2;
        c->vuzoVersion = 3;
        return c;
      },
      [] { return new PtlCmdBrokerCmd2(); }, W().u32(1).ip4().u16(2).u8(3));
  add(
      "UdpBrokerReq",
      [] {
        auto* c = new PtlCmdUdpBrokerReq();
        c->seqNum = 1;
        c->requestorIP = kIp4;
        c->requestorPort = 2;
        c->remotePeerID = "you";
        c->requestorPeerID = "me";
        c->udtVersion = 3;
        c->vuzoVersion = 4;
        c->snInfo = Sn4("sn");
        c->flags = 5;
        return c;
      },
      [] { return new PtlCmdUdpBrokerReq(); },
      W().u32(1).ip4().u16(2).str("you").str("me").u16(3).u8(4).str("sn").ip4().u16(8000).u32(5));
  add(
      "UdpBrokerCmd",
      [] {
        auto* c = new PtlCmdUdpBrokerCmd();
        c->seqNum = 1;
        c->requestorIP = kIp4;
        c->requestorPort = 2;
        c->requestorPeerID = "me";
        c->udtVersion = 3;
        c->vuzoVersion = 4;
        c->flags = 5;
        return c;
      },
      [] { return new PtlCmdUdpBrokerCmd(); },
      W().u32(1).ip4().u16(2).str("me").u16(3).u8(4).u32(5));
  add(
      "P2PSyn",
      [] {
        auto* c = new PtlCmdP2PSyn();
        c->version = 60;
        c->flags = 1;
        c->sourcePort = 2;
        c->targetPort = 3;
        c->peerIDHashCode = 4;
        c->seqNumber = 5;
        c->ackNumber = 6;
        c->initWindowSize = 7;
        c->udtVersion = 8;
        return c;
      },
      [] { return new PtlCmdP2PSyn(); },
      W().u32(1).u16(2).u16(3).u32(4).u32(5).u32(6).u32(7).u16(8));
  add(
      "P2PReset",
      [] {
        auto* c = new PtlCmdP2PReset();
        c->sourcePort = 1;
        c->targetPort = 2;
        c->peerIDHashCode = 3;
        return c;
      },
      [] { return new PtlCmdP2PReset(); }, W().u16(1).u16(2).u32(3));
  add(
      "KeepAlive",
      [] {
        auto* c = new PtlCmdKeepAlive();
        c->sourcePort = 1;
        c->targetPort = 2;
        c->peerIDHashCode = 3;
        return c;
      },
      [] { return new PtlCmdKeepAlive(); }, W().u16(1).u16(2).u32(3));
  static const uint8_t kPayload[3] = {'a', 'b', 'c'};
  add(
      "UdpData",
      [] {
        auto* c = new PtlCmdUdpData();
        c->sourcePort = 1;
        c->targetPort = 2;
        c->peerIDHashCode = 3;
        c->m_dataSize = 3;
        c->data = kPayload;
        return c;
      },
      [] { return new PtlCmdUdpData(); }, W().u16(1).u16(2).u32(3).u32(3).raw("abc"));
  add(
      "AdvancedData",
      [] {
        auto* c = new PtlCmdAdvancedData();
        c->sourcePort = 1;
        c->targetPort = 2;
        c->peerIDHashCode = 3;
        c->seqNumber = 4;
        c->ackNumber = 5;
        c->windowSize = 6;
        c->m_dataSize = 3;
        c->m_packetSeq = 7;
        c->data = kPayload;
        return c;
      },
      [] { return new PtlCmdAdvancedData(); },
      W().u16(1).u16(2).u32(3).u32(4).u32(5).u32(6).u32(3).u32(7).raw("abc"));
  add(
      "AdvancedAck",
      [] {
        auto* c = new PtlCmdAdvancedAck();
        c->version = 60;
        c->sourcePort = 1;
        c->targetPort = 2;
        c->peerIDHashCode = 3;
        c->windowSize = 4;
        c->seqNumber = 5;
        c->ackNumber = 6;
        c->ackedSeq = 7;
        c->bitmapBase = 8;
        c->bitmap.Resize(10);
        c->bitmap.Set(0, true);
        c->bitmap.Set(9, true);
        return c;
      },
      [] { return new PtlCmdAdvancedAck(); },
      W().u16(1).u16(2).u32(3).u32(4).u32(5).u32(6).u32(7).u32(8).u32(10).u8(0x80).u8(0x40));
  return g;
}

TEST(PtlCmdTest, EveryClassAgainstGoldenBytes) {
  for (const Golden& g : Goldens()) {
    SCOPED_TRACE(g.name);
    std::unique_ptr<PtlCmd> cmd(g.make());
    std::vector<uint8_t> wire = Header(g.version, g.type);
    wire.insert(wire.end(), g.body.begin(), g.body.end());
    ASSERT_EQ(cmd->GetLength(), wire.size());
    std::vector<uint8_t> out(cmd->GetLength());
    uint32_t written = 0;
    ASSERT_EQ(cmd->Encode(out.data(), static_cast<uint32_t>(out.size()), &written), 0);
    EXPECT_EQ(written, wire.size());
    EXPECT_EQ(out, wire);

    std::unique_ptr<PtlCmd> back(g.blank());
    uint32_t consumed = 0;
    std::vector<uint8_t> withTail = wire;
    withTail.push_back(0xEE);  // bytes after a body are ignored
    ASSERT_EQ(back->Decode(withTail.data(), static_cast<uint32_t>(withTail.size()), &consumed), 0);
    EXPECT_EQ(consumed, wire.size());
    EXPECT_EQ(back->ToString(), cmd->ToString());
    std::vector<uint8_t> again(back->GetLength());
    ASSERT_EQ(back->Encode(again.data(), static_cast<uint32_t>(again.size()), nullptr), 0);
    EXPECT_EQ(again, wire);

    for (uint32_t n = 0; n < wire.size(); ++n) {
      std::unique_ptr<PtlCmd> cut(g.blank());
      EXPECT_EQ(cut->Decode(wire.data(), n, &consumed), 5) << "length " << n;
      EXPECT_EQ(consumed, 0u);
      uint32_t w = 0;
      EXPECT_EQ(cmd->Encode(out.data(), n, &w), 5) << "capacity " << n;
      EXPECT_EQ(w, n >= 5 ? 5u : 0u);
    }
  }
}

TEST(PtlCmdTest, FactoryAndNames) {
  const uint8_t made[] = {4,  5,  6,  7,   8,   15,  16,  17,  18,  20,  27, 29,
                          31, 34, 35, 129, 131, 135, 136, 252, 253, 254, 255};
  int count = 0;
  for (int t = 0; t < 256; ++t) {
    std::unique_ptr<PtlCmd> c(PtlCmdFactory::CreatePtlCmd(static_cast<uint8_t>(t)));
    bool expected = std::find(std::begin(made), std::end(made), t) != std::end(made);
    EXPECT_EQ(c != nullptr, expected) << t;
    if (c) {
      ++count;
      EXPECT_EQ(c->cmdType, t);
    }
  }
  EXPECT_EQ(count, 23);
  struct Row {
    uint8_t type;
    const char* name;
  } rows[] = {{8, "KeelAlive"},
              {20, "BidingResponse"},
              {9, "UnKnown"},
              {34, "IPv6ICallSomeOneResponse"},
              {3, "ICallSomeOne"},
              {4, "SomeOneCallYou"},
              {110, "BrokerReq1"},
              {111, "BrokerCmd1"},
              {18, "AdvancedDataPacket"},
              {200, "UnKnown"}};
  for (const Row& row : rows)
    EXPECT_STREQ(PtlCmd::GetCmdNameByType(row.type), row.name) << int(row.type);

  PtlCmdGetPeerSN v6(false);
  EXPECT_EQ(v6.cmdType, 26);
  EXPECT_EQ(v6.GetHeaderDescription(), "version:70, cmdType:26, cmdName:IPv6GetPeerSN");
  EXPECT_EQ(PtlCmdPunchHole().version, 59u);
}

TEST(PtlCmdTest, DescriptionsAndLengths) {
  uint8_t pr[] = {70, 0, 0, 0, 15, 1, 2, 3, 4};
  PtlCmdPingResp resp;
  EXPECT_EQ(resp.Decode(pr, 5, nullptr), 5);
  EXPECT_EQ(resp.Decode(pr, sizeof(pr), nullptr), 0);
  EXPECT_EQ(resp.ToString(), "version:70, cmdType:15, cmdName:PingResp, externalIP:1.2.3.4");

  PtlCmdBrokerCmd2 b2;
  b2.seqNum = 1;
  b2.requestorIP = kIp4;
  b2.requestorPort = 2;
  b2.vuzoVersion = 3;
  EXPECT_EQ(b2.GetBodyDescription(),
            "seqNum:1, requestorIP:1.2.3.4, requestorPort:2,vuzoVersion:3");
  PtlCmdBindingRequest br;
  br.sequence = 255;
  EXPECT_EQ(br.GetBodyDescription().rfind("sequence:0xff, peerID:", 0), 0u);
  PtlCmdGetMySN my;
  my.peerID = "p";
  EXPECT_EQ(my.GetBodyLength(), 9u);
  EXPECT_EQ(my.GetBodyDescription(), "peerID:p, unavailableSNArray:0()");
  PtlCmdPing ping;
  EXPECT_EQ(ping.GetBodyLength(), 91u);

  PtlCmdBindingResponse bind;
  bind.peerID = "ab";
  for (auto row : {std::pair<uint8_t, uint32_t>{0, 14}, {7, 32}, {8, 14}, {1, 20}}) {
    bind.segmentFlag = row.first;
    EXPECT_EQ(bind.GetBodyLength(), row.second) << int(row.first);
  }
  PtlCmdICallSomeoneResp call;
  EXPECT_EQ(call.GetBodyLength(), 17u);
  call.isOnline = 1;
  EXPECT_EQ(call.GetBodyLength(), 28u);
  PtlCmdICallSomeone ic;
  ic.snInfo = Sn4("");
  EXPECT_EQ(ic.GetBodyLength(), 43u);
  ic.snInfo = Sn6("");
  EXPECT_EQ(ic.GetBodyLength(), 55u);

  // An SN record of no family cannot be encoded.
  PtlCmdBrokerReq2 req;
  std::vector<uint8_t> buf(req.GetLength());
  EXPECT_EQ(req.Encode(buf.data(), static_cast<uint32_t>(buf.size()), nullptr), 10);
  PtlCmdGetPeerSNResp list;
  list.snList = {SNInfo()};
  buf.assign(list.GetLength(), 0);
  EXPECT_EQ(list.Encode(buf.data(), static_cast<uint32_t>(buf.size()), nullptr), 10);

  // A list count larger than the data is refused when the data runs out.
  std::vector<uint8_t> short3 =
      W().u32(70).u8(255).u8(0).u32(3).str("a").ip4().u16(1).str("b").ip4().u16(2).b;
  PtlCmdGetPeerSNResp three;
  EXPECT_EQ(three.Decode(short3.data(), static_cast<uint32_t>(short3.size()), nullptr), 5);
}

TEST(PtlCmdTest, VersionGatedFields) {
  // P2PSyn: udtVersion is read from version 60 on.
  struct SynRow {
    uint32_t version;
    size_t bodyBytes;
    int code;
    uint16_t udtVersion;
  } syn[] = {{59, 26, 0, 0}, {60, 26, 0, 8}, {60, 24, 5, 0}, {59, 24, 0, 0}};
  for (const SynRow& row : syn) {
    std::vector<uint8_t> d =
        W().u32(row.version).u8(6).u32(1).u16(2).u16(3).u32(4).u32(5).u32(6).u32(7).u16(8).b;
    d.resize(5 + row.bodyBytes);
    PtlCmdP2PSyn s;
    EXPECT_EQ(s.Decode(d.data(), static_cast<uint32_t>(d.size()), nullptr), row.code)
        << row.version;
    if (row.code == 0) {
      EXPECT_EQ(s.udtVersion, row.udtVersion) << row.version;
    }
  }
  EXPECT_EQ(PtlCmdP2PSyn().GetLength(), 31u);

  // AdvancedAck: the one-byte-per-bit form only at version 59.
  auto ack = [](uint32_t version, uint32_t bits, const std::vector<uint8_t>& tail) {
    std::vector<uint8_t> d =
        W().u32(version).u8(17).u16(1).u16(2).u32(3).u32(4).u32(5).u32(6).u32(7).u32(8).u32(bits).b;
    d.insert(d.end(), tail.begin(), tail.end());
    return d;
  };
  struct AckRow {
    const char* name;
    std::vector<uint8_t> data;
    int code;
    bool asBytes;
    size_t setBits;
    uint32_t consumedBody;
  } rows[] = {
      {"59, ten bytes of 0 and 1", ack(59, 10, {1, 0, 1, 0, 0, 0, 0, 0, 0, 1}), 0, true, 3, 42},
      {"59, one byte of 2", ack(59, 10, {1, 0, 2, 0, 0, 0, 0, 0, 0, 1}), 0, false, 1, 34},
      {"60, ten bytes of 0 and 1", ack(60, 10, {1, 0, 1, 0, 0, 0, 0, 0, 0, 1}), 0, false, 1, 34},
      {"59, one bit 0x01", ack(59, 1, {0x01}), 0, true, 1, 33},
      {"59, one bit 0x80", ack(59, 1, {0x80}), 0, false, 1, 33},
      {"packed bytes missing", ack(60, 17, {0xFF, 0xFF}), 5, false, 0, 0},
      {"no bits", ack(60, 0, {}), 0, false, 0, 32},
  };
  for (AckRow& row : rows) {
    PtlCmdAdvancedAck a;
    uint32_t consumed = 0;
    EXPECT_EQ(a.Decode(row.data.data(), static_cast<uint32_t>(row.data.size()), &consumed),
              row.code)
        << row.name;
    if (row.code != 0) continue;
    EXPECT_EQ(a.bitmapAsBytes, row.asBytes) << row.name;
    size_t set = 0;
    for (size_t i = 0; i < a.bitmap.GetBitsCount(); ++i) set += a.bitmap[i];
    EXPECT_EQ(set, row.setBits) << row.name;
    EXPECT_EQ(consumed, 5 + row.consumedBody) << row.name;
  }
  PtlCmdAdvancedAck hundred;
  hundred.bitmap.Resize(100);
  hundred.bitmap.Set(99, true);
  EXPECT_EQ(hundred.GetBodyLength(), 45u);
  hundred.bitmapAsBytes = true;
  EXPECT_EQ(hundred.GetBodyLength(), 132u);
  std::vector<uint8_t> exact(hundred.GetLength());
  EXPECT_EQ(hundred.Encode(exact.data(), static_cast<uint32_t>(exact.size()), nullptr), 0);
  EXPECT_EQ(exact.back(), 1);
  PtlCmdAdvancedAck none;
  EXPECT_EQ(none.GetBodyLength(), 32u);
  EXPECT_NE(none.GetBodyDescription().find("bitmap:"), std::string::npos);
  EXPECT_EQ(none.GetBodyDescription().substr(none.GetBodyDescription().size() - 7), "bitmap:");

  // Payloads: size 0 decodes to no data; one byte too many fails.
  std::vector<uint8_t> empty = W().u32(59).u8(16).u16(1).u16(2).u32(3).u32(0).b;
  PtlCmdUdpData ud;
  EXPECT_EQ(ud.Decode(empty.data(), static_cast<uint32_t>(empty.size()), nullptr), 0);
  EXPECT_EQ(ud.data, nullptr);
  std::vector<uint8_t> over =
      W().u32(59).u8(18).u16(1).u16(2).u32(3).u32(4).u32(5).u32(6).u32(4).u32(7).raw("abc").b;
  PtlCmdAdvancedData ad;
  EXPECT_EQ(ad.Decode(over.data(), static_cast<uint32_t>(over.size()), nullptr), 5);
  std::vector<uint8_t> huge = W().u32(59).u8(16).u16(1).u16(2).u32(3).u32(0x80000000u).b;
  EXPECT_EQ(ud.Decode(huge.data(), static_cast<uint32_t>(huge.size()), nullptr), 5);
}

TEST(PtlCmdTest, StringLimit) {
  for (uint32_t n : {10485760u, 10485761u}) {
    std::vector<uint8_t> d = W().u32(70).u8(0).u32(n).b;
    d.resize(d.size() + n, 'x');
    PtlCmdGetPeerSN c;
    EXPECT_EQ(c.Decode(d.data(), static_cast<uint32_t>(d.size()), nullptr), n == 10485760u ? 0 : 5)
        << n;
    if (n == 10485760u) {
      EXPECT_EQ(c.peerID.size(), n);
    }
  }
}

}  // namespace
}  // namespace PTL
