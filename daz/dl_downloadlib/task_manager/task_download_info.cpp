#include "task_manager/task_download_info.h"

namespace DownloadInfo {

Json::Value TaskDownloadInfo::toJson() const {
  Json::Value out(Json::objectValue);
  out["task_id"] = Json::UInt64(m_taskId);
  out["sub_index"] = m_subIndex;
  out["group_task_id"] = Json::UInt64(m_groupTaskId);
  out["peerid"] = m_peerId;
  out["name"] = m_name;
  out["url"] = m_url;
  out["task_type"] = m_taskType;
  out["dcdn_speed"] = Json::UInt64(m_dcdnSpeed);
  out["pcdn_speed"] = Json::UInt64(m_pcdnSpeed);
  out["p2p_speed"] = Json::UInt64(m_p2pSpeed);
  out["origin_speed"] = Json::UInt64(m_originSpeed);
  out["bonus_speed"] = Json::UInt64(m_bonusSpeed);
  out["total_res"] = m_totalRes;
  out["total_p2p_res"] = m_totalP2pRes;
  out["total_dcdn_res"] = m_totalDcdnRes;
  out["total_pcdn_res"] = m_totalPcdnRes;
  out["total_bonus_res"] = m_totalBonusRes;
  out["total_res_conn_succ"] = m_totalResConnSucc;
  out["total_p2p_res_conn_succ"] = m_p2pResConnSucc;
  out["total_dcdn_res_conn_succ"] = m_dcdnResConnSucc;
  out["total_pcdn_res_conn_succ"] = m_pcdnResConnSucc;
  out["total_bonus_res_conn_succ"] = m_bonusResConnSucc;
  out["total_filesize"] = Json::UInt64(m_totalFileSize);
  out["download_size"] = Json::UInt64(m_downloadSize);
  out["download_speed"] = Json::UInt64(m_downloadSpeed);
  out["download_duration"] = Json::UInt64(m_downloadDuration);
  out["avg_download_speed"] = Json::UInt64(m_avgDownloadSpeed);
  out["task_state"] = m_taskState;
  out["trace_id"] = m_traceId;
  out["token"] = m_token;
  out["global_speed_limit"] = Json::Int64(m_globalSpeedLimit);
  out["error_code"] = m_errorCode;
  out["global_speed_target"] = Json::UInt64(m_globalSpeedTarget);
  if (m_shieldErrorCode != 0) out["shield_error_code"] = m_shieldErrorCode;
  return out;
}

}  // namespace DownloadInfo
