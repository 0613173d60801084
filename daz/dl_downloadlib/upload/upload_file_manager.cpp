#include "upload/upload_file_manager.h"

#include <algorithm>

#include "cid_store/complete_file_storage.h"
#include "utility/pal_fs.h"
#include "utility/slog.h"

namespace {
SLogId s_logId("UploadFileManager");
}

UploadFileManager::~UploadFileManager() {
  for (auto& [gcid, file] : m_files) delete file;
  m_files.clear();
}

UploadFile* UploadFileManager::FindUploadFile(const std::string& gcid) const {
  auto it = m_files.find(gcid);
  return it != m_files.end() ? it->second : nullptr;
}

void UploadFileManager::GetUploadFile(const std::string& gcid, UploadFile*& out) {
  out = FindUploadFile(gcid);
  if (out != nullptr) return;
  out = new UploadFile(gcid, m_store);
  m_files[gcid] = out;
}

void UploadFileManager::DestroyUploadFile(UploadFile* file) {
  if (file == nullptr) return;
  auto it = m_files.find(file->GetGcid());
  if (it != m_files.end() && it->second == file) m_files.erase(it);
  if (file->ReaderCount() != 0 && file->FileExists()) UpdateUploadHistoryFile(file);
  delete file;
}

void UploadFileManager::UpdateUploadHistoryFile(UploadFile* file) {
  if (file == nullptr) return;
  auto& record = m_history[file->GetGcid()];
  if (record == nullptr) record = std::make_unique<_UploadFileInfo>();
  file->GetUploadFileInfo(*record);
}

int32_t UploadFileManager::DeleteUploadFileRecord(const std::string& path, uint64_t size,
                                                  std::string& gcid) {
  if (m_store == nullptr || !m_store->IsOpened()) {
    SLOG_ERROR(s_logId, "CidStoreDBManager is not init");
    return kStoreNotOpen;
  }
  std::string cid;
  uint8_t hubType = 0;
  if (!m_store->QueryByPathAndSize(path, size, cid, gcid, hubType)) {
    SLOG_ERROR(s_logId, "UploadFileRecord not found, filePath=%s, fileSize=%llu", path.c_str(),
               static_cast<unsigned long long>(size));
    return kNoRecord;
  }
  m_store->DeleteFileRecordByGcid(gcid);
  return kSuccess;
}

int32_t UploadFileManager::GetUploadFileInfoList(_UploadFileInfo* list, uint32_t* count) {
  if (list == nullptr || count == nullptr || *count == 0) return kInvalidParam;
  *count = static_cast<uint32_t>(std::min<size_t>(*count, m_history.size()));
  uint32_t i = 0;
  for (auto& [gcid, record] : m_history) {
    if (i == *count) break;
    if (record->state == 4 && !pal_file_exist(record->path)) {
      record->state = 1;
      record->error = 1;
    }
    list[i++] = *record;
  }
  return kSuccess;
}
