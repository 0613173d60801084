// The framework library's HLS file store: a handler's one file is opened
// and written through the thread's file worker (AsynFile) instead of on the
// task's thread. The open's outcome reaches the handler as OnFileOpened, a
// write's as OnFileWrited; a failed open finishes the task with 170015, a
// failed write with 170016. The text is copied into a buffer of the task
// memory pool (115005 when there is none) and written at offset 0 of the
// file, which the handler removed before the open.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "download_play/hls_file_handler.h"

class AsynFile;
struct TAG_FS_OPERATE_DATA;

namespace corvekit {

class FrameworkHlsFile : public HLSFileStore {
 public:
  explicit FrameworkHlsFile(HLSFileHandler* handler);
  // Pending operations are cancelled; their completions reach nobody.
  ~FrameworkHlsFile() override;

  int32_t Open() override;
  int32_t Write(const std::string& text) override;
  bool IsOpened() const override;

  // The id of the operation under way, 0 when none.
  uint64_t PendingId() const { return m_pendingId; }

  static std::unique_ptr<HLSFileStore> Make(HLSFileHandler* handler);

  // Completions (AsynFile's templates call them).
  void OnFileOpened(int error);
  void OnFileWrited(int error, TAG_FS_OPERATE_DATA* data);

 private:
  HLSFileHandler* m_handler;
  std::unique_ptr<AsynFile> m_file;
  uint64_t m_pendingId = 0;
};

}  // namespace corvekit
