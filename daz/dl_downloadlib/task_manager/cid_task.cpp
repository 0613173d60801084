#include "task_manager/cid_task.h"

#include "utility/string_helper.h"

std::string ContentIdUrl(const char* scheme, const std::string& id, uint64_t fileSize) {
  return scheme + StringHelper::ToHex(id) + "&filesize:" + std::to_string(fileSize);
}

std::string CidTask::GetCidUrl() const {
  uint64_t size = 0;
  m_indexInfo.FileSize(size);
  return ContentIdUrl("qjcid:", m_indexInfo.CID(), size);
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
