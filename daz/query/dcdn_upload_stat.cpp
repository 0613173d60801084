/*
 * Packs per-peer byte counts into one binary package for the hub and turns the hub's reply into a
 * success or a failure code. UploadStat copies the records into m_param; SetQueryParam lays them
 * out as a header, common fields, one block per record and the closing strings. Sizes are computed
 * before anything is written, so the constants in those sums and the sequence of pushes must
 * change together. A reply enters at OnPlainPackage, which hands it to ParseReply and posts the
 * result.
 */
#include "query/dcdn_upload_stat.h"

#include "data_pipe/p2p_ptl_module.h"
#include "hub_client/hub_client.h"
#include "query/hub_clients_manager.h"
#include "query/hub_package.h"
#include "query/p2sp_hub_commands.h"
#include "utility/global_info.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"
#include "utility/qj_errno.h"

namespace {
SLogId s_logId("DcdnUploadStat");
// The product type every record carries.
constexpr char kProductType[] = "17";
constexpr size_t kKeyField = 16;
}  // namespace

void DcdnUploadStatParam::OutputLog() {
  uint64_t total = 0;
  for (const auto& [key, r] : records) total += r.bytes;
  SLOG_INFO(s_logId, "DcdnUploadStatParam: records=%zu bytes=%llu natType=%u", records.size(),
            static_cast<unsigned long long>(total), natType);
}

int32_t ProtocolDcdnUploadStat::UploadStat(std::map<std::string, DownBytesRecord>& records) {
  // Checked before m_param is touched: 1024 records pass, 1025 are refused and the earlier
  // parameters stay as they were.
  if (records.size() > kMaxRecords) return QJ_ERR_DCDN_TOO_MANY_RECORDS;
  m_param.records = records;
  m_param.peerStatusFlag = 0;
  const P2PPTLModule* ptl = SingletonEx<P2PPTLModule>::GetInstance();
  // Without a P2P module the report still goes out, with NAT type 0.
  m_param.natType = ptl != nullptr ? ptl->GetNatCheckType() : 0;
  return Query(&m_param);
}

int32_t ProtocolDcdnUploadStat::SetQueryParam(ProtocolParam* param) {
  const auto* p = static_cast<DcdnUploadStatParam*>(param);
  const GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance();
  const std::string userId = info != nullptr ? info->GetUserId() : std::string();
  const std::string peerId = info != nullptr ? info->GetPeerid() : std::string();
  const std::string productVersion = info != nullptr ? info->GetAppVersion() : std::string();
  const std::string tpVersion = kHubEngineVersion;
  const std::string productType = kProductType;
  // The 27 fixed bytes are command 1, status flag 2, NAT type 4, record count 4 and four string
  // length prefixes of 4 each.
  size_t bodyLength = 27 + userId.size() + peerId.size() + tpVersion.size() + productVersion.size();
  // The 57 per record are its length field 4, p2p id 8, key 4 + 16, byte count 8, zero fields 4 +
  // 2 + 2 + 1, and the length prefixes of the GCID and product type, 4 each.
  for (const auto& [key, r] : p->records) bodyLength += 57 + r.gcid.size() + productType.size();
  // The extra 12 bytes hold the version, sequence number and body length, which the body length
  // itself leaves out.
  std::string package(bodyLength + 12, '\0');
  PackageHelper wh(package.data(), static_cast<int32_t>(package.size()));
  wh.PushValue(kVersion);
  wh.PushValue(GetQuerySeq());
  wh.PushValue(static_cast<uint32_t>(bodyLength));
  wh.PushValue(kCommand);
  wh.PushValue(p->peerStatusFlag);
  wh.PushValue(p->natType);
  wh.PushString(userId);
  wh.PushValue(static_cast<uint32_t>(p->records.size()));
  for (const auto& [key, r] : p->records) {
    // The record's length does not count its own 4 bytes, hence 53 and not 57: a 20-byte GCID with
    // product type "17" gives 75 here and 79 in bodyLength.
    wh.PushValue(static_cast<uint32_t>(53 + r.gcid.size() + productType.size()));
    wh.PushValue(r.p2pId);
    // The peer's key as a fixed field: cut or zero-padded to 16 bytes.
    std::string field = key.substr(0, kKeyField);
    // The fixed width lets the size sums use a constant 16 whatever the key's length.
    field.resize(kKeyField, '\0');
    wh.PushString(field);
    wh.PushValue(r.bytes);
    wh.PushValue(uint32_t{0});
    wh.PushValue(uint16_t{0});
    wh.PushValue(uint16_t{0});
    wh.PushValue(uint8_t{0});
    wh.PushString(r.gcid);
    wh.PushString(productType);
  }
  wh.PushString(peerId);
  wh.PushString(tpVersion);
  wh.PushString(productVersion);
  // Bytes left over mean the computed size and the pushed fields disagree, so such a package is
  // not handed on.
  if (wh.ErrorOccur() || wh.Remaining() != 0) return QJ_ERR_RQ_PACK_PLAIN_ERROR;
  SetPlainPack(std::move(package));
  return 0;
}

IHubClient* ProtocolDcdnUploadStat::GetHubClient() {
  // No default DCDN hub in this deployment: an empty host leaves it off.
  return HubClientsManager::get(HUB_TYPE_SHUB, HubHost("dcdn_peer_ping_host", ""),
                                HubPort("dcdn_peer_ping_port", 80), GetProtocolId());
}

void ProtocolDcdnUploadStat::InitSetClient(IHubClient* client) {
  client->SetParam(HUB_PARAM_PACKAGE_KEY, 1);
  client->SetParam(HUB_PARAM_RSA_KEY_WRAP, 0);
  client->SetParam(HUB_PARAM_PROTOCOL_VERSION, kVersion);
}

int32_t ProtocolDcdnUploadStat::ParseReply(IHubClient* client, const uint8_t* data,
                                           uint32_t length) {
  const uint8_t* walk = data;
  int32_t remain = static_cast<int32_t>(length);
  PlainPackCommonField common;
  return ReplyCommonFields(client, walk, remain, kCommand + 1, &common, kParseZeroIsOk);
}

void ProtocolDcdnUploadStat::OnPlainPackage(const uint8_t* data, uint32_t length) {
  const int32_t ret = ParseReply(GetAttachedClient(), data, length);
  if (ret == 0) {
    PostQuerySuccess(nullptr);
  } else {
    PostQueryFailed(ret);
  }
}
