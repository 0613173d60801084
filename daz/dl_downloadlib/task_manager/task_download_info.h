// DownloadInfo::TaskDownloadInfo: the download information of one task as
// the host reads it (QJGetDownloadInfo): identity, per-source speeds,
// resource and connected-resource counts, sizes, speeds, state and limits.
// Its JSON form carries the keys the daz layer's group summary uses.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <string>

namespace DownloadInfo {

class TaskDownloadInfo {
 public:
#define JV_DOWNLOAD_INFO_FIELD(Type, Name, field, init) \
  void set##Name(Type v) { field = v; }                 \
  Type get##Name() const { return field; }
#define JV_DOWNLOAD_INFO_TEXT(Name, field)            \
  void set##Name(const std::string& v) { field = v; } \
  const std::string& get##Name() const { return field; }

  JV_DOWNLOAD_INFO_FIELD(uint64_t, TaskId, m_taskId, 0)
  JV_DOWNLOAD_INFO_FIELD(int32_t, SubIndex, m_subIndex, 0)
  JV_DOWNLOAD_INFO_FIELD(uint64_t, GroupTaskId, m_groupTaskId, 0)
  JV_DOWNLOAD_INFO_TEXT(PeerId, m_peerId)
  JV_DOWNLOAD_INFO_TEXT(Name, m_name)
  JV_DOWNLOAD_INFO_TEXT(Url, m_url)
  JV_DOWNLOAD_INFO_FIELD(int32_t, TaskType, m_taskType, 0)
  JV_DOWNLOAD_INFO_FIELD(uint64_t, DcdnSpeed, m_dcdnSpeed, 0)
  JV_DOWNLOAD_INFO_FIELD(uint64_t, PcdnSpeed, m_pcdnSpeed, 0)
  JV_DOWNLOAD_INFO_FIELD(uint64_t, P2PSpeed, m_p2pSpeed, 0)
  JV_DOWNLOAD_INFO_FIELD(uint64_t, OriginSpeed, m_originSpeed, 0)
  JV_DOWNLOAD_INFO_FIELD(uint64_t, BonusSpeed, m_bonusSpeed, 0)
  JV_DOWNLOAD_INFO_FIELD(uint32_t, TotalRes, m_totalRes, 0)
  JV_DOWNLOAD_INFO_FIELD(uint32_t, TotalP2PRes, m_totalP2pRes, 0)
  JV_DOWNLOAD_INFO_FIELD(uint32_t, TotalDcdnRes, m_totalDcdnRes, 0)
  JV_DOWNLOAD_INFO_FIELD(uint32_t, TotalPcdnRes, m_totalPcdnRes, 0)
  JV_DOWNLOAD_INFO_FIELD(uint32_t, TotalBonusRes, m_totalBonusRes, 0)
  JV_DOWNLOAD_INFO_FIELD(uint32_t, TotalResConnSucc, m_totalResConnSucc, 0)
  JV_DOWNLOAD_INFO_FIELD(uint32_t, P2PResConnSucc, m_p2pResConnSucc, 0)
  JV_DOWNLOAD_INFO_FIELD(uint32_t, DcdnResConnSucc, m_dcdnResConnSucc, 0)
  JV_DOWNLOAD_INFO_FIELD(uint32_t, PcdnResConnSucc, m_pcdnResConnSucc, 0)
  JV_DOWNLOAD_INFO_FIELD(uint32_t, BonusResConnSucc, m_bonusResConnSucc, 0)
  JV_DOWNLOAD_INFO_FIELD(uint64_t, TotalFileSize, m_totalFileSize, 0)
  JV_DOWNLOAD_INFO_FIELD(uint64_t, DownloadSize, m_downloadSize, 0)
  JV_DOWNLOAD_INFO_FIELD(uint64_t, DownloadSpeed, m_downloadSpeed, 0)
  JV_DOWNLOAD_INFO_FIELD(uint64_t, DownloadDuration, m_downloadDuration, 0)
  JV_DOWNLOAD_INFO_FIELD(uint64_t, AvgDownloadSpeed, m_avgDownloadSpeed, 0)
  JV_DOWNLOAD_INFO_FIELD(int32_t, TaskState, m_taskState, 0)
  JV_DOWNLOAD_INFO_TEXT(TraceId, m_traceId)
  JV_DOWNLOAD_INFO_TEXT(Token, m_token)
  JV_DOWNLOAD_INFO_FIELD(int64_t, GlobalSpeedLimit, m_globalSpeedLimit, -1)
  JV_DOWNLOAD_INFO_FIELD(int32_t, ErrorCode, m_errorCode, 0)
  JV_DOWNLOAD_INFO_FIELD(uint64_t, GlobalSpeedTarget, m_globalSpeedTarget, 0)
  JV_DOWNLOAD_INFO_FIELD(int32_t, ShieldErrorCode, m_shieldErrorCode, 0)
#undef JV_DOWNLOAD_INFO_FIELD
#undef JV_DOWNLOAD_INFO_TEXT

  // The shield error code only when one was set.
  Json::Value toJson() const;

 private:
  uint64_t m_taskId = 0;
  int32_t m_subIndex = 0;
  uint64_t m_groupTaskId = 0;
  std::string m_peerId, m_name, m_url;
  int32_t m_taskType = 0;
  uint64_t m_dcdnSpeed = 0, m_pcdnSpeed = 0, m_p2pSpeed = 0, m_originSpeed = 0, m_bonusSpeed = 0;
  uint32_t m_totalRes = 0, m_totalP2pRes = 0, m_totalDcdnRes = 0, m_totalPcdnRes = 0,
           m_totalBonusRes = 0;
  uint32_t m_totalResConnSucc = 0, m_p2pResConnSucc = 0, m_dcdnResConnSucc = 0,
           m_pcdnResConnSucc = 0, m_bonusResConnSucc = 0;
  uint64_t m_totalFileSize = 0, m_downloadSize = 0, m_downloadSpeed = 0, m_downloadDuration = 0,
           m_avgDownloadSpeed = 0;
  int32_t m_taskState = 0;
  std::string m_traceId, m_token;
  int64_t m_globalSpeedLimit = -1;
  int32_t m_errorCode = 0;
  uint64_t m_globalSpeedTarget = 0;
  int32_t m_shieldErrorCode = 0;
};

}  // namespace DownloadInfo
