#include "Corvekit/framework/framework_hls_file.h"

#include <cstring>

#include "data_manager/asyn_file.h"
#include "utility/slog.h"
#include "utility/task_data_memory.h"
#include "utility/qj_errno.h"

namespace corvekit {
namespace {

SLogId g_hlsFileLog("hls_task");

// The task memory pool's code for "no buffer".
constexpr int32_t kNoWriteBuffer = QJ_ERR_NO_BUFFER_MEMORY;

}  // namespace

FrameworkHlsFile::FrameworkHlsFile(HLSFileHandler* handler) : m_handler(handler) {}

FrameworkHlsFile::~FrameworkHlsFile() = default;

std::unique_ptr<HLSFileStore> FrameworkHlsFile::Make(HLSFileHandler* handler) {
  return std::make_unique<FrameworkHlsFile>(handler);
}

bool FrameworkHlsFile::IsOpened() const { return m_file && m_file->IsOpened(); }

int32_t FrameworkHlsFile::Open() {
  if (IsOpened()) return 0;
  if (!m_file) m_file = std::make_unique<AsynFile>(m_handler->GetCutPath(), 0);
  return m_file->OpenFileImpl(
      &m_pendingId, this, 1,
      AsynFile::OpenFileCallback<FrameworkHlsFile, &FrameworkHlsFile::OnFileOpened>);
}

void FrameworkHlsFile::OnFileOpened(int error) {
  m_pendingId = 0;
  m_handler->OnFileOpened(error, m_file->GetLastSystemErrorInfo());
}

int32_t FrameworkHlsFile::Write(const std::string& text) {
  if (!m_file) return kAsynFileErrNotOpen;
  TaskDataMemroy* pool = qj_get_thread_task_memory_manager();
  const auto size = static_cast<uint32_t>(text.size());
  char* buffer = nullptr;
  if (pool == nullptr || size != text.size() ||
      pool->AllocMemory(1, &buffer, size == 0 ? 1 : size, 1, __FILE__, __LINE__) != 0 ||
      buffer == nullptr) {
    SLOG_ERROR(g_hlsFileLog, "failed to malloc memory, size: %u", size);
    return kNoWriteBuffer;
  }
  std::memcpy(buffer, text.data(), text.size());
  const int32_t rc = m_file->WriteImpl(
      0, buffer, size, &m_pendingId, this,
      AsynFile::WriteFileCallback<FrameworkHlsFile, &FrameworkHlsFile::OnFileWrited>);
  // A write that was not started leaves its buffer here.
  if (rc != 0) data_memory_free_buffer(buffer);
  return rc;
}

void FrameworkHlsFile::OnFileWrited(int error, TAG_FS_OPERATE_DATA* data) {
  (void)data;
  m_pendingId = 0;
  m_handler->OnFileWrited(error, m_file->GetLastSystemErrorInfo());
}

}  // namespace corvekit
