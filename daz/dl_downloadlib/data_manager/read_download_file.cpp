#include "data_manager/read_download_file.h"

#include <sys/stat.h>

#include <set>

#include "utility/pal_fs.h"
#include "utility/slog.h"
#include "utility/qj_errno.h"

namespace {

SLogId s_logId("ReadDownloadFile");
constexpr int32_t kReadCancelled = 9981;
constexpr int kNoConfigFile = QJ_ERR_NO_CONFIG_FILE;

}  // namespace

ReadDownloadFile::ReadDownloadFile(const std::string& path) : m_fileName(path) {
  createAndOpenDownloadFile();
}

ReadDownloadFile::ReadDownloadFile(DownloadFile* file) { interSetDownloadFile(file); }

ReadDownloadFile::ReadDownloadFile() = default;

ReadDownloadFile::~ReadDownloadFile() { innerDestroyDownloadFile(); }

void ReadDownloadFile::interSetDownloadFile(DownloadFile* file) {
  m_pDownloadFile = file;
  if (file != nullptr) m_fileName = file->m_fileName;
}

void ReadDownloadFile::createAndOpenDownloadFile() {
  auto* index = new TaskIndexInfo();
  // Task and report id 0: the file creates nothing and never saves.
  m_pDownloadFile = new DownloadFile(0, 0, this, index);
  m_pPendingIndexInfo = index;
  m_pDownloadFile->SetFileName(m_fileName);
  // Reports through OnLoadCfg before it returns; a file found unusable
  // there is released here, once the download file's call has returned.
  m_loading = true;
  m_dropAfterLoad = false;
  m_pDownloadFile->loadCfg(false);
  m_loading = false;
  if (m_pPendingIndexInfo != nullptr) {
    // No load report: nothing usable was found.
    m_pOwnIndexInfo = m_pPendingIndexInfo;
    m_pPendingIndexInfo = nullptr;
    m_dropAfterLoad = true;
  }
  if (m_dropAfterLoad) innerDestroyDownloadFile();
}

void ReadDownloadFile::dropLoadedFile() {
  if (m_loading) {
    m_dropAfterLoad = true;
  } else {
    innerDestroyDownloadFile();
  }
}

void ReadDownloadFile::OnLoadCfg(int code, bool /*cfgError*/) {
  DownloadFile* file = m_pDownloadFile;
  if (file == nullptr) return;
  if (m_pPendingIndexInfo != nullptr) {
    m_pOwnIndexInfo = m_pPendingIndexInfo;
    m_pPendingIndexInfo = nullptr;
  }
  uint64_t size = 0;
  if (file->m_pIndexInfo != nullptr && file->m_pIndexInfo->FileSize(size)) file->SetFileSize(size);
  if (code == kNoConfigFile) {
    file->DisableDataFileSuffix();
    std::string name = file->getDataFileName();
    if (pal_file_exist(name.c_str()) && file->m_rqWritten.RangeQueueSize() != 0) {
      SLOG_INFO(s_logId, "treat as task success finished.%s", name.c_str());
      struct stat st {};
      uint64_t disk = ::stat(name.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
      SLOG_INFO(s_logId, "success task.range=(0,%llu)", static_cast<unsigned long long>(disk));
      if (disk != 0) {
        file->m_fileSize = disk;
        file->m_rqWritten += range(0, disk);
        file->m_rqReqWrite = file->m_rqWritten;
        file->m_rqCheckedBcid = file->m_rqWritten;
      }
      return;
    }
    SLOG_ERROR(s_logId, "file currently not exist! %s", name.c_str());
    dropLoadedFile();
    return;
  }
  if (file->m_rqWritten.RangeQueueSize() == 0) {
    SLOG_ERROR(s_logId, "innerDestroyDownloadFile OnLoadCfg errcode=%d", code);
    dropLoadedFile();
  }
}

int64_t ReadDownloadFile::reqRead(char* buf, range r, IReadDownloadFileCallback* cb, void* user) {
  if (cb == nullptr || m_pDownloadFile == nullptr) return -1;
  auto* info = new ReadInfo{
      this, cb, -1, user, buf, static_cast<int64_t>(r.pos), static_cast<int64_t>(r.len)};
  int64_t id = m_pDownloadFile->reqRead(buf, info->pos, info->len, &OnReadComplete, info);
  if (id < 0) {
    delete info;
    return id;
  }
  info->id = id;
  m_reads[id] = info;
  return id;
}

void ReadDownloadFile::OnReadComplete(CompleteParam* param) {
  auto* info = static_cast<ReadInfo*>(param->user);
  ReadDownloadFile* self = info->owner;
  IReadDownloadFileCallback* cb = info->callback;
  int64_t id = info->id;
  void* user = info->user;
  auto it = self->m_reads.find(id);
  if (it != self->m_reads.end() && it->second == info) self->m_reads.erase(it);
  delete info;
  if (cb == nullptr) return;
  param->user = user;
  cb->OnDownloadFileRead(id, param);
}

void ReadDownloadFile::cancelRead(int64_t id) {
  auto it = m_reads.find(id);
  if (it == m_reads.end()) return;
  delete it->second;
  m_reads.erase(it);
  if (m_pDownloadFile != nullptr) m_pDownloadFile->cancelRead(id);
}

void ReadDownloadFile::innerDestroyDownloadFile() {
  std::vector<RdfForCancel> cancelled;
  for (auto& [id, info] : m_reads) {
    if (m_pDownloadFile != nullptr) m_pDownloadFile->cancelRead(id);
    if (info->callback != nullptr) {
      cancelled.push_back({info->callback, id, info->user, info->buffer, info->pos, info->len});
    }
    delete info;
  }
  m_reads.clear();
  if (m_pDownloadFile != nullptr) {
    if (m_pOwnIndexInfo != nullptr) {
      delete m_pDownloadFile;
      delete m_pOwnIndexInfo;
      m_pOwnIndexInfo = nullptr;
    }
    m_pDownloadFile = nullptr;
  }
  for (const RdfForCancel& c : cancelled) {
    CompleteParam record;
    record.buffer = c.buffer;
    record.pos = c.pos;
    record.len = c.len;
    record.user = c.user;
    record.id = c.id;
    record.result = kReadCancelled;
    c.callback->OnDownloadFileRead(c.id, &record);
  }
}

std::vector<IReadDownloadFileCallback*> ReadDownloadFile::pendingCallbacks() const {
  std::set<IReadDownloadFileCallback*> distinct;
  for (const auto& [id, info] : m_reads) {
    if (info->callback != nullptr) distinct.insert(info->callback);
  }
  return std::vector<IReadDownloadFileCallback*>(distinct.begin(), distinct.end());
}

void ReadDownloadFile::changeToNoneTask() {
  std::vector<IReadDownloadFileCallback*> callbacks = pendingCallbacks();
  innerDestroyDownloadFile();
  createAndOpenDownloadFile();
  for (IReadDownloadFileCallback* cb : callbacks) cb->OnDownloadFileRefresh();
}

void ReadDownloadFile::changeToRunningTask(DownloadFile* file) {
  std::vector<IReadDownloadFileCallback*> callbacks = pendingCallbacks();
  innerDestroyDownloadFile();
  interSetDownloadFile(file);
  for (IReadDownloadFileCallback* cb : callbacks) cb->OnDownloadFileRefresh();
}

bool ReadDownloadFile::hasFileSize() const {
  return m_pDownloadFile != nullptr && m_pDownloadFile->m_fileSize != ~0ULL;
}

uint64_t ReadDownloadFile::getFileSize() const {
  return m_pDownloadFile == nullptr ? ~0ULL : m_pDownloadFile->m_fileSize;
}

range ReadDownloadFile::canRead0(range r) const {
  if (m_pDownloadFile == nullptr) return range(0, 0);
  RangeQueue same;
  m_pDownloadFile->m_rqReqWrite.SameTo(r, same);
  if (same.RangeQueueSize() == 0) return range(0, 0);
  return same.Ranges(0);
}

range ReadDownloadFile::inDataFileAt(range r) const {
  if (m_pDownloadFile == nullptr || r.len == 0) return range(0, 0);
  // Syncing only decides what survives a crash; the bytes of a completed
  // write are already what the file reads back.
  range written;
  if (!m_pDownloadFile->m_rqWritten.FirstSameTo(r, written) || written.pos != r.pos) {
    return range(0, 0);
  }
  return written;
}

std::string ReadDownloadFile::dataFileName() const {
  return m_pDownloadFile == nullptr ? std::string() : m_pDownloadFile->getDataFileName();
}

const RangeQueue& ReadDownloadFile::ownedDataRanges() const {
  static const RangeQueue kNone;
  return m_pDownloadFile == nullptr ? kNone : m_pDownloadFile->m_rqReqWrite;
}

void ReadDownloadFile::writedRanges(RangeQueue& out) const {
  if (m_pDownloadFile != nullptr) m_pDownloadFile->GetWritedRangeInfo(out);
}

void ReadDownloadFile::checkedRanges(RangeQueue& out) const {
  if (m_pDownloadFile == nullptr) return;
  RangeQueue scratch;
  out = m_pDownloadFile->GetCheckedRangeList(scratch);
}

void ReadDownloadFile::reliableRanges(RangeQueue& out) const {
  if (m_pDownloadFile != nullptr) m_pDownloadFile->GetReliableRangeInfo(out);
}
