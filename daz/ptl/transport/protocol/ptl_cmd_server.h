// Commands exchanged with servers: super nodes (which super nodes serve a
// peer, which to attach to, the keep-alive and the logout, in IPv4 and
// IPv6 forms), the ping server (the periodic report and its answer, the
// logout) and the NAT-check servers (binding request and response).
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ptl/transport/protocol/cmd_fields.h"
#include "ptl/transport/protocol/ptl_cmd.h"

namespace PTL {

// One product the peer runs, carried by the ping report.
struct ProductInfo {
  std::string productVersion;
  uint32_t productID = 0;
  std::string partnerID;

  uint32_t GetLength() const {
    return 12 + static_cast<uint32_t>(productVersion.size() + partnerID.size());
  }
  int Encode(BytesStream& s) const;
  int Decode(BytesStream& s);
  std::string GetDescription() const;
};

class PtlCmdGetPeerSN : public PtlCmd {
 public:
  explicit PtlCmdGetPeerSN(bool ipv4 = true)
      : PtlCmd(kPtlCmdVersion, ipv4 ? kCmdGetPeerSN : kCmdIPv6GetPeerSN) {}
  template <class V>
  void Visit(V& v) {
    v.Str("peerID", peerID);
  }
  PTL_CMD_BODY_OPS(PtlCmdGetPeerSN)
  std::string peerID;
};

class PtlCmdIPv6GetPeerSN : public PtlCmdGetPeerSN {
 public:
  PtlCmdIPv6GetPeerSN() : PtlCmdGetPeerSN(false) {}
};

class PtlCmdGetPeerSNResp : public PtlCmd {
 public:
  PtlCmdGetPeerSNResp() : PtlCmd(kPtlCmdVersion, kCmdGetPeerSNResp) {}
  template <class V>
  void Visit(V& v) {
    v.U8("result", result);
    v.SNList("snCount", snList, AF_INET);
    v.Str("peerID", peerID);
    v.U32("peerNatType", peerNatType);
    v.U32("snAllocStrategy", snAllocStrategy);
  }
  PTL_CMD_BODY_OPS(PtlCmdGetPeerSNResp)
  uint8_t result = 0;
  std::vector<SNInfo> snList;
  std::string peerID;
  uint32_t peerNatType = 0;
  uint32_t snAllocStrategy = 0;
};

class PtlCmdIPv6GetPeerSNResp : public PtlCmd {
 public:
  PtlCmdIPv6GetPeerSNResp() : PtlCmd(kPtlCmdVersion, kCmdIPv6GetPeerSNResp) {}
  template <class V>
  void Visit(V& v) {
    v.U8("result", result);
    v.SNList("snCount", snList, AF_INET6);
    v.Str("peerID", peerID);
  }
  PTL_CMD_BODY_OPS(PtlCmdIPv6GetPeerSNResp)
  uint8_t result = 0;
  std::vector<SNInfo> snList;
  std::string peerID;
};

class PtlCmdGetMySN : public PtlCmd {
 public:
  explicit PtlCmdGetMySN(bool ipv4 = true)
      : PtlCmd(kPtlCmdVersion, ipv4 ? kCmdGetMySN : kCmdIPv6GetMySN) {}
  template <class V>
  void Visit(V& v) {
    v.Str("peerID", peerID);
    v.StrList("unavailableSNArray", unavailableSNArray, ListStyle::kSemicolon);
  }
  PTL_CMD_BODY_OPS(PtlCmdGetMySN)
  std::string peerID;
  std::vector<std::string> unavailableSNArray;
};

class PtlCmdIPv6GetMySN : public PtlCmdGetMySN {
 public:
  PtlCmdIPv6GetMySN() : PtlCmdGetMySN(false) {}
};

class PtlCmdGetMySNResp : public PtlCmd {
 public:
  PtlCmdGetMySNResp() : PtlCmd(kPtlCmdVersion, kCmdGetMySNResp) {}
  template <class V>
  void Visit(V& v) {
    v.U8("result", result);
    v.U16("maxSN", maxSN);
    v.SNList("snCount", snList, AF_INET);
    v.U32("snAllocStrategy", snAllocStrategy);
  }
  PTL_CMD_BODY_OPS(PtlCmdGetMySNResp)
  uint8_t result = 0;
  uint16_t maxSN = 0;
  std::vector<SNInfo> snList;
  uint32_t snAllocStrategy = 0;
};

class PtlCmdIPv6GetMySNResp : public PtlCmd {
 public:
  PtlCmdIPv6GetMySNResp() : PtlCmd(kPtlCmdVersion, kCmdIPv6GetMySNResp) {}
  template <class V>
  void Visit(V& v) {
    v.U8("result", result);
    v.U16("maxSN", maxSN);
    v.SNList("snCount", snList, AF_INET6);
  }
  PTL_CMD_BODY_OPS(PtlCmdIPv6GetMySNResp)
  uint8_t result = 0;
  uint16_t maxSN = 0;
  std::vector<SNInfo> snList;
};

class PtlCmdPingSN : public PtlCmd {
 public:
  PtlCmdPingSN() : PtlCmd(kPtlCmdVersion, kCmdPingSN) {}
  template <class V>
  void Visit(V& v) {
    v.Str("peerID", peerID);
    v.U32("natType", natType);
    v.U16("latestPort", latestPort);
    v.U32("timeElapsed", timeElapsed);
    v.U32("deltaPort", deltaPort);
    v.U16("udtVersion", udtVersion);
    v.U16("localPort", localPort);
    v.U8("vuzoVersion", vuzoVersion);
    v.U16("tcpPort", tcpPort);
    v.IPv4("internalIP", internalIP);
    v.IPv4("upnpIP", upnpIP);
    v.U16("upnpPort", upnpPort);
    v.U16("peerStatusFlag", peerStatusFlag);
  }
  PTL_CMD_BODY_OPS(PtlCmdPingSN)
  std::string peerID;
  uint32_t natType = 0;
  uint16_t latestPort = 0;
  uint32_t timeElapsed = 0;
  uint32_t deltaPort = 0;
  uint16_t udtVersion = 0;
  uint16_t localPort = 0;
  uint8_t vuzoVersion = 0;
  uint16_t tcpPort = 0;
  uint32_t internalIP = 0;
  uint32_t upnpIP = 0;
  uint16_t upnpPort = 0;
  uint16_t peerStatusFlag = 0;
};

class PtlCmdIPv6PingSN : public PtlCmd {
 public:
  PtlCmdIPv6PingSN() : PtlCmd(kPtlCmdVersion, kCmdIPv6PingSN) {}
  template <class V>
  void Visit(V& v) {
    v.Str("peerID", peerID);
    v.U16("udtVersion", udtVersion);
    v.U16("localPort", localPort);
    v.U8("vuzoVersion", vuzoVersion);
    v.U16("tcpPort", tcpPort);
    v.IPv6("internalIP", internalIP);
  }
  PTL_CMD_BODY_OPS(PtlCmdIPv6PingSN)
  std::string peerID;
  uint16_t udtVersion = 0;
  uint16_t localPort = 0;
  uint8_t vuzoVersion = 0;
  uint16_t tcpPort = 0;
  in6_addr internalIP{};
};

class PtlCmdPingSNResp : public PtlCmd {
 public:
  PtlCmdPingSNResp() : PtlCmd(kPtlCmdVersion, kCmdPingSNResp) {}
  template <class V>
  void Visit(V& v) {
    v.Str("snPeerID", snPeerID);
    v.IPv4("externalIP", externalIP);
  }
  PTL_CMD_BODY_OPS(PtlCmdPingSNResp)
  std::string snPeerID;
  uint32_t externalIP = 0;
};

class PtlCmdIPv6PingSNResp : public PtlCmd {
 public:
  PtlCmdIPv6PingSNResp() : PtlCmd(kPtlCmdVersion, kCmdIPv6PingSNResp) {}
  template <class V>
  void Visit(V& v) {
    v.Str("snPeerID", snPeerID);
    v.IPv6("externalIP", externalIP);
  }
  PTL_CMD_BODY_OPS(PtlCmdIPv6PingSNResp)
  std::string snPeerID;
  in6_addr externalIP{};
};

class PtlCmdNN2SNLogout : public PtlCmd {
 public:
  explicit PtlCmdNN2SNLogout(bool ipv4 = true)
      : PtlCmd(kPtlCmdVersion, ipv4 ? kCmdNN2SNLogout : kCmdIPv6NN2SNLogout) {}
  template <class V>
  void Visit(V& v) {
    v.Str("snPeerID", snPeerID);
  }
  PTL_CMD_BODY_OPS(PtlCmdNN2SNLogout)
  std::string snPeerID;
};

class PtlCmdIPv6NN2SNLogout : public PtlCmdNN2SNLogout {
 public:
  PtlCmdIPv6NN2SNLogout() : PtlCmdNN2SNLogout(false) {}
};

class PtlCmdPing : public PtlCmd {
 public:
  PtlCmdPing() : PtlCmd(kPtlCmdVersion, kCmdPing) {}
  template <class V>
  void Visit(V& v) {
    v.Str("peerID", peerID);
    v.IPv4("internalIP", internalIP);
    v.IPv4("networkSubmask", networkSubmask);
    v.U16("listenPort", listenPort);
    v.U32("productFlag", productFlag);
    v.U32("productVer", productVer);
    v.StrList("snArray", snArray, ListStyle::kSemicolonSpace);
    v.U32("networkType", networkType);
    v.IPv4("upnpIP", upnpIP);
    v.U16("upnpPort", upnpPort);
    v.U32("onlineTime", onlineTime);
    v.U32("downloadBytes", downloadBytes);
    v.U32("uploadBytes", uploadBytes);
    v.U16("uploadResourceNumber", uploadResourceNumber);
    v.U8("curUploadingNumbers", curUploadingNumbers);
    v.U8("curDownloadTaskNumber", curDownloadTaskNumber);
    v.U8("curUploadingConnectNum", curUploadingConnectNum);
    v.U16("curDownloadSpeed", curDownloadSpeed);
    v.U16("curUploadSpeed", curUploadSpeed);
    v.U16("maxDownloadSpeed", maxDownloadSpeed);
    v.U16("maxUploadSpeed", maxUploadSpeed);
    v.U16("autoUploadSpeedLimit", autoUploadSpeedLimit);
    v.U16("userUploadSpeedLimit", userUploadSpeedLimit);
    v.U16("downloadSpeedLimit", downloadSpeedLimit);
    v.U16("peerStatusFlag", peerStatusFlag);
    v.U16("localBindPort", localBindPort);
    v.U16("externalNeighbor", externalNeighbor);
    v.U16("internalNeighbor", internalNeighbor);
    v.Str("partnerID", partnerID);
    v.Str("version", versionString);
    v.Products("ProductInfoArray", productInfoArray);
    v.U32("localCapability", localCapability);
  }
  PTL_CMD_BODY_OPS(PtlCmdPing)
  std::string peerID;
  uint32_t internalIP = 0;
  uint32_t networkSubmask = 0;
  uint16_t listenPort = 0;
  uint32_t productFlag = 0;
  uint32_t productVer = 0;
  std::vector<std::string> snArray;
  uint32_t networkType = 0;
  uint32_t upnpIP = 0;
  uint16_t upnpPort = 0;
  uint32_t onlineTime = 0;
  uint32_t downloadBytes = 0;
  uint32_t uploadBytes = 0;
  uint16_t uploadResourceNumber = 0;
  uint8_t curUploadingNumbers = 0;
  uint8_t curDownloadTaskNumber = 0;
  uint8_t curUploadingConnectNum = 0;
  uint16_t curDownloadSpeed = 0;
  uint16_t curUploadSpeed = 0;
  uint16_t maxDownloadSpeed = 0;
  uint16_t maxUploadSpeed = 0;
  uint16_t autoUploadSpeedLimit = 0;
  uint16_t userUploadSpeedLimit = 0;
  uint16_t downloadSpeedLimit = 0;
  uint16_t peerStatusFlag = 0;
  uint16_t localBindPort = 0;
  uint16_t externalNeighbor = 0;
  uint16_t internalNeighbor = 0;
  std::string partnerID;
  std::string versionString;
  std::vector<ProductInfo> productInfoArray;
  uint32_t localCapability = 0;
};

class PtlCmdPingResp : public PtlCmd {
 public:
  PtlCmdPingResp() : PtlCmd(kPtlCmdVersion, kCmdPingResp) {}
  template <class V>
  void Visit(V& v) {
    v.IPv4("externalIP", externalIP);
  }
  PTL_CMD_BODY_OPS(PtlCmdPingResp)
  uint32_t externalIP = 0;
};

class PtlCmdLogout : public PtlCmd {
 public:
  PtlCmdLogout() : PtlCmd(kPtlCmdVersion, kCmdLogout) {}
  template <class V>
  void Visit(V& v) {
    v.IPv4("ip", ip);
    v.Str("snPeerID", snPeerID);
  }
  PTL_CMD_BODY_OPS(PtlCmdLogout)
  uint32_t ip = 0;
  std::string snPeerID;
};

class PtlCmdBindingRequest : public PtlCmd {
 public:
  PtlCmdBindingRequest() : PtlCmd(kPtlCmdVersion, kCmdBindingRequest) {}
  template <class V>
  void Visit(V& v) {
    v.Hex32("sequence", sequence);
    v.Str("peerID", peerID);
    v.IPv4("responseIP", responseIP);
    v.U16("responsePort", responsePort);
    v.U32("requestFlag", requestFlag);
  }
  PTL_CMD_BODY_OPS(PtlCmdBindingRequest)
  uint32_t sequence = 0;
  std::string peerID;
  uint32_t responseIP = 0;
  uint16_t responsePort = 0;
  uint32_t requestFlag = 0;
};

class PtlCmdBindingResponse : public PtlCmd {
 public:
  static constexpr uint8_t kMapped = 1, kSource = 2, kSecondServer = 4;
  PtlCmdBindingResponse() : PtlCmd(kPtlCmdVersion, kCmdBindingResponse) {}
  template <class V>
  void Visit(V& v) {
    v.U8("isSuccess", isSuccess);
    v.Str("peerID", peerID);
    v.Hex32("sequence", sequence);
    v.U8("segmentFlag", segmentFlag);
    if (v.Present((segmentFlag & kMapped) != 0)) {
      v.IPv4("mappedIP", mappedIP);
      v.U16("mappedPort", mappedPort);
    }
    if (v.Present((segmentFlag & kSource) != 0)) {
      v.IPv4("sourceIP", sourceIP);
      v.U16("sourcePort", sourcePort);
    }
    if (v.Present((segmentFlag & kSecondServer) != 0)) {
      v.IPv4("2ndServerIP", secondServerIP);
      v.U16("2ndServerPort", secondServerPort);
    }
    v.U16("punchHoleCount", punchHoleCount);
  }
  PTL_CMD_BODY_OPS(PtlCmdBindingResponse)
  uint8_t isSuccess = 0;
  std::string peerID;
  uint32_t sequence = 0;
  uint8_t segmentFlag = 0;
  uint32_t mappedIP = 0;
  uint16_t mappedPort = 0;
  uint32_t sourceIP = 0;
  uint16_t sourcePort = 0;
  uint32_t secondServerIP = 0;
  uint16_t secondServerPort = 0;
  uint16_t punchHoleCount = 0;
};

}  // namespace PTL
