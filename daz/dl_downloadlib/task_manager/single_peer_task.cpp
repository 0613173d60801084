/*
 * Narrows the general P2SP task by setting the resource mask and then handing the call to the base
 * class. Starting resets the mask to the origin alone, adding a peer widens it, and servers are
 * refused outright.
 */
#include "task_manager/single_peer_task.h"

#include "task_manager/cid_task.h"
#include "utility/slog.h"

namespace {
SLogId s_logId("single_peer_task");
}  // namespace

std::string SinglePeerTask::GetHashUrl() const {
  uint64_t size = 0;
  m_indexInfo.FileSize(size);
  return ContentIdUrl("hash:", m_indexInfo.GCID(), size);
}

int32_t SinglePeerTask::StartTask() {
  m_controlMask = kOriginOnly;
  return P2spTask::StartTask();
}

int32_t SinglePeerTask::StopTask(uint32_t reason) { return P2spTask::StopTask(reason); }

int32_t SinglePeerTask::AddPeerResource(P2PResourceInfo* info, uint32_t comeFrom, uint32_t type,
                                        uint64_t value, const std::string& vipCdnAuth) {
  // The mask is widened before the base class sees the peer, and stays widened whatever it
  // returns; only another StartTask narrows it.
  m_controlMask = kOriginAndPeers;
  return P2spTask::AddPeerResource(info, comeFrom, type, value, vipCdnAuth);
}

int32_t SinglePeerTask::AddServerResource(const std::string& url, const std::string&,
                                          const std::string&, uint32_t, int32_t, int32_t, int32_t) {
  SLOG_ERROR(s_logId, "reportid: [%u] a single-peer task takes no server resource", m_reportId);
  return 9122;
}

void SinglePeerTask::InitTaskStatData() {
  P2spTask::InitTaskStatData();
  StatText("Url", GetHashUrl());
}
