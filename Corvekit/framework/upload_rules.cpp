#include "Corvekit/framework/upload_rules.h"

#include <sys/stat.h>

#include <algorithm>
#include <limits>

namespace corvekit {

int64_t UploadRules::RemainingBytes(int64_t maxBytes, uint64_t used) {
  if (maxBytes == -1) return -1;
  if (maxBytes < 0 || used >= static_cast<uint64_t>(maxBytes)) return 0;
  return maxBytes - static_cast<int64_t>(used);
}

UploadDecision UploadRules::CanUpload(const UploadConditions& c) {
  if (c.threadStopping) return {false, "Need stop thread"};
  if (!c.networkAllowsUpload) return {false, "Not upload in current network type"};
  if (!c.permitted) return {false, "Not permit to upload"};
  if (!c.switchOn) return {false, "Not switch to upload"};
  if (!c.hasTasks) {
    if (!c.pureUploadActive) return {false, "Not permit to pure upload"};
    if (!c.uploadForNoTask) return {false, "Not set to upload for no task"};
  }
  if (RemainingBytes(c.maxBytes, c.intervalBytes) == 0) return {false, ""};
  if (c.maxTimeMs != -1 &&
      c.intervalTimeMs >= static_cast<uint64_t>(std::max<int64_t>(c.maxTimeMs, 0))) {
    return {false, ""};
  }
  if (c.intervalMs == -1 || c.intervalStartMs == 0) return {true, ""};
  return {c.nowMs < c.intervalStartMs + static_cast<uint64_t>(std::max<int64_t>(c.intervalMs, 0)),
          ""};
}

int UploadRules::AcceptPipe(bool budgetLeft, int maxPipes, size_t uploadingPipes, bool hasTask,
                            int taskPipeLimit, size_t taskPipes) {
  if (!budgetLeft) return kRejectNoRoom;
  if (maxPipes != -1 && (maxPipes < 0 || static_cast<size_t>(maxPipes) <= uploadingPipes))
    return kRejectNoRoom;
  if (hasTask && taskPipeLimit != -1 &&
      taskPipes >= static_cast<size_t>(std::max(taskPipeLimit, 0))) {
    return kRejectNoRoom;
  }
  return 0;
}

int64_t UploadRules::PreUploadSpeedLimit(int64_t configured, int64_t user) {
  if (configured >= 0 && user >= 0) return std::min(configured, user);
  return configured == -1 ? user : configured;
}

uint64_t UploadRules::AcquireQuota(int64_t& quota, uint64_t request) {
  if (quota == std::numeric_limits<int64_t>::min()) return request;
  if (quota <= 0) return 0;
  uint64_t grant = request;
  if (request > 8191)
    grant = std::max<uint64_t>(std::min<uint64_t>(request, static_cast<uint64_t>(quota)), 4096);
  quota -= static_cast<int64_t>(grant);
  return grant;
}

void PureUploadStat::NotifyUploadPipeStat(bool ipv6) {
  ++m_counters.uploadPipeCount;
  if (ipv6) ++m_counters.ipv6UploadPipeCount;
}

void PureUploadStat::NotifyUploadBytesStat(unsigned bytes, bool ipv6) {
  m_counters.uploadBytes += bytes;
  if (ipv6) m_counters.ipv6UploadBytes += bytes;
}

void PureUploadStat::NotifyHadUploadBytesPipeStat(bool ipv6) {
  ++m_counters.hadUploadBytesPipeCount;
  if (ipv6) ++m_counters.hadUploadBytesIPv6PipeCount;
}

void PureUploadStat::NotifyUploadOnlineStat(uint64_t nowMs, bool switchOn) {
  if (m_onlineStart == 0) return;
  if (nowMs > m_onlineStart) m_counters.uploadOnlineCostMs += nowMs - m_onlineStart;
  m_onlineStart = switchOn ? nowMs : 0;
}

bool PureUploadStat::CheckLocalFile(const std::string& path, uint64_t size) {
  struct stat st;
  if (size == 0 || ::stat(path.c_str(), &st) != 0) return false;
  return static_cast<uint64_t>(st.st_size) == size;
}

}  // namespace corvekit
