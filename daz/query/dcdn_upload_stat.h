// ProtocolDcdnUploadStat: sends the DCDN accounting records (bytes received
// from DCDN peers, per peer) to the DCDN hub, so that the peers that served
// them are credited. Framing B, version 68, command 93 (reply 94), over the
// SHUB client at "dcdn_peer_ping_host"/"dcdn_peer_ping_port" (section
// "server"; no host by default, which leaves the report off with 115002).
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "query/hub_protocol.h"

inline constexpr int32_t kProtocolDcdnUploadStat = 10;

// One DCDN accounting record.
struct DownBytesRecord {
  uint64_t bytes = 0;  // bytes received
  uint64_t p2pId = 0;  // the DCDN peer's numeric p2p id
  std::string gcid;    // the file's 20-byte GCID
};

class DcdnUploadStatParam : public CopyableParam<DcdnUploadStatParam> {
 public:
  void OutputLog() override;
  std::map<std::string, DownBytesRecord> records;
  uint16_t peerStatusFlag = 0;
  uint32_t natType = 0;
};

class ProtocolDcdnUploadStat : public IHubProtocol {
 public:
  static constexpr uint32_t kVersion = 68;
  static constexpr uint8_t kCommand = 93;
  static constexpr size_t kMaxRecords = 1024;

  explicit ProtocolDcdnUploadStat(IQueryHubEvent* receiver)
      : IHubProtocol(kProtocolDcdnUploadStat, receiver) {}
  // 115019 for more than 1024 records (nothing sent, the map untouched);
  // else Query's result.
  int32_t UploadStat(std::map<std::string, DownBytesRecord>& records);

  // 0 (the hub took the records) or the failure posted.
  static int32_t ParseReply(IHubClient* client, const uint8_t* data, uint32_t length);
  void OnPlainPackage(const uint8_t* data, uint32_t length) override;

 protected:
  int32_t SetQueryParam(ProtocolParam* param) override;
  IHubClient* GetHubClient() override;
  void InitSetClient(IHubClient* client) override;

 private:
  DcdnUploadStatParam m_param;
};
