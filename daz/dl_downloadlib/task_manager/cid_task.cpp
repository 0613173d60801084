#include "task_manager/cid_task.h"

#include <cstdio>

std::string ContentIdHex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 0x0F]);
  }
  return out;
}

std::string CidTask::GetCidUrl() const {
  uint64_t size = 0;
  m_indexInfo.FileSize(size);
  char tail[48];
  std::snprintf(tail, sizeof(tail), "&filesize:%llu", static_cast<unsigned long long>(size));
  return "qjcid:" + ContentIdHex(m_indexInfo.CID()) + tail;
}

void CidTask::InitTaskStatData() {
  P2spTask::InitTaskStatData();
  StatText("Url", GetCidUrl());
}

Json::Value CidTask::GetTaskDownloadInfo(int32_t fileIndex) {
  Json::Value info = P2spTask::GetTaskDownloadInfo(fileIndex);
  info["url"] = GetCidUrl();
  return info;
}
