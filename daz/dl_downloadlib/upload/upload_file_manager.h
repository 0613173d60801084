// UploadFileManager: the open upload files by GCID and the upload history,
// one record per GCID served since the upload manager started, which the
// host can list.
//
// Engine main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "upload/upload_file.h"
#include "utility/qj_errno.h"

class CompleteFileStorage;

class UploadFileManager {
 public:
  static constexpr int32_t kSuccess = 9000;
  static constexpr int32_t kInvalidParam = 9112;
  static constexpr int32_t kNoRecord = 9504;
  static constexpr int32_t kStoreNotOpen = QJ_ERR_STORE_NOT_OPEN;

  explicit UploadFileManager(CompleteFileStorage* store) : m_store(store) {}
  ~UploadFileManager();

  UploadFile* FindUploadFile(const std::string& gcid) const;
  // The file of the GCID, made (not opened) when there is none.
  void GetUploadFile(const std::string& gcid, UploadFile*& out);
  void DestroyUploadFile(UploadFile* file);
  void UpdateUploadHistoryFile(UploadFile* file);
  int32_t DeleteUploadFileRecord(const std::string& path, uint64_t size, std::string& gcid);
  int32_t GetUploadFileInfoList(_UploadFileInfo* list, uint32_t* count);

  size_t OpenFileCount() const { return m_files.size(); }
  size_t HistoryCount() const { return m_history.size(); }

 private:
  CompleteFileStorage* m_store;
  std::map<std::string, UploadFile*> m_files;
  std::map<std::string, std::unique_ptr<_UploadFileInfo>> m_history;
};
