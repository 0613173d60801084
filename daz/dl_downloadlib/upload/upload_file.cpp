#include "upload/upload_file.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "cid_store/complete_file_storage.h"
#include "upload/upload_task.h"
#include "upload/upload_task_source.h"
#include "utility/pal_fs.h"
#include "utility/pal_msg.h"
#include "utility/thread_manager.h"
#include "utility/slog.h"

namespace {
SLogId s_logId("UploadFile");

void LogRange(const char* text, const range& r, bool error) {
  if (error) {
    SLOG_ERROR(s_logId, "%s[%llu, %llu, %llu) ", text, static_cast<unsigned long long>(r.pos),
               static_cast<unsigned long long>(r.len), static_cast<unsigned long long>(r.end()));
  } else {
    SLOG_WARN(s_logId, "%s[%llu, %llu, %llu) ", text, static_cast<unsigned long long>(r.pos),
              static_cast<unsigned long long>(r.len), static_cast<unsigned long long>(r.end()));
  }
}
}  // namespace

UploadFile::UploadFile(const std::string& gcid, CompleteFileStorage* store)
    : m_gcid(gcid), m_store(store) {}

UploadFile::~UploadFile() { Close(); }

bool UploadFile::Open() {
  if (m_reader != nullptr) return true;
  UploadTaskSource* tasks = UploadTaskSource::Current();
  IUploadTask* task = tasks != nullptr ? tasks->GetTaskByGcid(m_gcid) : nullptr;
  return task != nullptr ? OpenTaskMode(task) : OpenPureUpload();
}

bool UploadFile::OpenTaskMode(IUploadTask* task) {
  if (task->GetTaskStatus() != 1) {
    SLOG_ERROR(s_logId, "task mode but task not running. state=%d", task->GetTaskStatus());
    return false;
  }
  DownloadFile* file = nullptr;
  task->GetDownFileForRead(file);
  if (file == nullptr) {
    SLOG_ERROR(s_logId, "task mode but DownloadFile not ready.");
    return false;
  }
  if (task->GetFileName().empty()) {
    SLOG_ERROR(s_logId, "task mode but filename empty.");
    return false;
  }
  m_reader = std::make_unique<ReadDownloadFile>(file);
  RefreshHaveRanges();
  m_task = task;
  task->SetDataConsumer(this, false);
  return true;
}

bool UploadFile::OpenPureUpload() {
  if (m_store == nullptr) return false;
  CRcInfo info;
  if (!m_store->QueryByGcid(m_gcid, info)) return false;
  if (info.m_path.empty() || !pal_file_exist(info.m_path.c_str())) return false;
  auto reader = std::make_unique<ReadDownloadFile>(info.m_path);
  if (!reader->isAttached()) return false;
  m_reader = std::move(reader);
  RefreshHaveRanges();
  return true;
}

void UploadFile::Close() {
  for (auto& [id, req] : m_requests) {
    if (m_reader != nullptr) m_reader->cancelRead(id);
    delete[] req.buffer;
  }
  m_requests.clear();
  for (ReadyRead& ready : m_ready) delete[] ready.req.buffer;
  m_ready.clear();
  CloseCachedFile();
  if (m_task != nullptr) m_task->SetDataConsumer(this, true);
  m_task = nullptr;
  m_reader.reset();
}

void UploadFile::AttachReadListener(DataReaderEvent* pipe) { m_readers.push_back(pipe); }

void UploadFile::DetachReadListener(DataReaderEvent* pipe) {
  auto it = std::find(m_readers.begin(), m_readers.end(), pipe);
  if (it != m_readers.end()) m_readers.erase(it);
}

bool UploadFile::FileExists() const {
  if (m_reader == nullptr) return false;
  const std::string& path = m_reader->fileName();
  return !path.empty() && pal_file_exist(path.c_str());
}

uint64_t UploadFile::GetFileSize() const {
  return m_reader != nullptr ? m_reader->getFileSize() : 0;
}

void UploadFile::GetUploadFileInfo(_UploadFileInfo& out) const {
  if (m_reader == nullptr) {
    out.state = 1;
    out.error = 102;
    return;
  }
  out.state = 4;
  out.error = 0;
  out.readers = static_cast<uint32_t>(m_readers.size());
  out.fileSize = GetFileSize();
  const std::string& path = m_reader->fileName();
  const size_t n = std::min(path.size(), sizeof(out.path) - 1);
  memcpy(out.path, path.data(), n);
  out.path[n] = '\0';
}

void UploadFile::RefreshHaveRanges() {
  m_haveRanges.Clear();
  if (m_reader != nullptr) m_reader->reliableRanges(m_haveRanges);
}

int32_t UploadFile::ReadCheck(const range& r) const {
  if (r.empty() || !m_haveRanges.IsInnerRange(r)) {
    LogRange("m_checkedRangeList not Contain read range. readRange = ", r, false);
    return 1;
  }
  if (r.len > kMaxReadBytes) {
    LogRange("out of memory. readRange = ", r, false);
    return kErrTooLarge;
  }
  if (PendingReads() > kMaxPendingReads - 1) {
    SLOG_WARN(s_logId, "upload file pending read request too long!  m_readRequestList.size() = %zu",
              PendingReads());
    return 1;
  }
  return 0;
}

int32_t UploadFile::ReadRange(DataReaderEvent* event, const range& r) {
  if (m_reader == nullptr) return 1;
  const int32_t check = ReadCheck(r);
  if (check != 0) {
    LogRange("ReadCheck failed, range:", r, true);
    return check;
  }
  char* buffer = new (std::nothrow) char[r.len];
  if (buffer == nullptr) {
    SLOG_ERROR(s_logId, "out of memory");
    return 1;
  }
  if (ReadCached(buffer, r)) {
    m_ready.push_back(ReadyRead{ReqInfo{event, buffer, r}});
    return 0;
  }
  const int64_t id = m_reader->reqRead(buffer, r, this, nullptr);
  if (id < 0) {
    delete[] buffer;
    LogRange("reqRead failed\xef\xbc\x8creadRange=", r, true);
    return 1;
  }
  m_requests[id] = ReqInfo{event, buffer, r};
  return 0;
}

bool UploadFile::ReadCached(char* buffer, const range& r) {
  // Only a finished file of the store's: a task's file is written while it
  // is read, and stays with its task's file-system requests.
  if (m_noCachedReads || m_task != nullptr || m_reader == nullptr || !m_reader->ownsDownloadFile())
    return false;
  if (m_reader->inDataFileAt(r).len != r.len) return false;
  if (m_cachedFd < 0) {
    const std::string path = m_reader->dataFileName();
    m_cachedFd = path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_cachedFd < 0) {
      m_noCachedReads = true;
      return false;
    }
  }
  iovec io{buffer, static_cast<size_t>(r.len)};
  const ssize_t n = ::preadv2(m_cachedFd, &io, 1, static_cast<off_t>(r.pos), RWF_NOWAIT);
  if (n < 0 && errno != EAGAIN && errno != EINTR) {
    // RWF_NOWAIT unsupported here: every read takes the file-system thread.
    m_noCachedReads = true;
    CloseCachedFile();
    return false;
  }
  if (n != static_cast<ssize_t>(r.len)) return false;
  return m_readyPosted || PostReady();
}

bool UploadFile::PostReady() {
  // One message to this thread for all the reads answered in this turn.
  TAG_MSG* msg = pal_msg_alloc();
  if (msg == nullptr) return false;
  auto* self = new std::weak_ptr<UploadFile*>(m_self);
  msg->id = alloc_msg_id();
  msg->type = 0;
  msg->param = self;
  msg->handler = [](TAG_MSG* m) {
    auto* weak = static_cast<std::weak_ptr<UploadFile*>*>(m->param);
    // No strong reference is held across the answers: a reader may delete
    // the file from its callback, and DeliverReady sees that by its own
    // weak reference expiring.
    UploadFile* file = nullptr;
    if (const std::shared_ptr<UploadFile*> self = weak->lock()) file = *self;
    delete weak;
    pal_msg_free(m);
    if (file != nullptr) file->DeliverReady();
  };
  if (post_message(pthread_self(), msg) != 0) {
    delete self;
    pal_msg_free(msg);
    return false;
  }
  m_readyPosted = true;
  return true;
}

void UploadFile::CloseCachedFile() {
  if (m_cachedFd >= 0) ::close(m_cachedFd);
  m_cachedFd = -1;
}

void UploadFile::DeliverReady() {
  m_readyPosted = false;
  // Only the reads ready now: a reader that reads again within its callback
  // is answered by the next message.
  m_deliverLeft = m_ready.size();
  const std::weak_ptr<UploadFile*> alive = m_self;
  while (m_deliverLeft > 0 && !m_ready.empty()) {
    --m_deliverLeft;
    const ReqInfo req = m_ready.front().req;
    m_ready.pop_front();
    Deliver(req, 0, req.r, req.buffer);
    if (alive.expired()) return;
  }
  m_deliverLeft = 0;
}

bool UploadFile::MoreReadsReady(const DataReaderEvent* event) const {
  const size_t n = std::min(m_deliverLeft, m_ready.size());
  for (size_t i = 0; i < n; ++i)
    if (m_ready[i].req.event == event) return true;
  return false;
}

void UploadFile::CancelRequest(DataReaderEvent* event) {
  for (auto it = m_ready.begin(); it != m_ready.end();) {
    if (it->req.event != event) {
      ++it;
      continue;
    }
    delete[] it->req.buffer;
    // One of those the running DeliverReady still hands out.
    if (static_cast<size_t>(it - m_ready.begin()) < m_deliverLeft) --m_deliverLeft;
    it = m_ready.erase(it);
  }
  for (auto it = m_requests.begin(); it != m_requests.end();) {
    if (it->second.event != event) {
      ++it;
      continue;
    }
    if (m_reader != nullptr) m_reader->cancelRead(it->first);
    delete[] it->second.buffer;
    it = m_requests.erase(it);
  }
}

void UploadFile::Deliver(const ReqInfo& req, int32_t error, const range& read, char* data) {
  if (req.event != nullptr) req.event->OnDataReaderRead(error, req.r, read, data);
}

void UploadFile::OnDownloadFileRead(int64_t id, CompleteParam* result) {
  auto it = m_requests.find(id);
  if (it == m_requests.end()) {
    SLOG_ERROR(s_logId, "read callback not found id:%lld", static_cast<long long>(id));
    return;
  }
  if (result == nullptr) return;
  ReqInfo req = it->second;
  m_requests.erase(it);
  int32_t error = result->result;
  range read;
  char* data = nullptr;
  if (error != 0) {
    delete[] req.buffer;
  } else if (result->gotRanges.RangeQueueSize() != 0 &&
             result->gotRanges.Ranges(0).pos != req.r.pos) {
    read = range(req.r.pos, 0);
    error = 1;
    delete[] req.buffer;
  } else {
    if (result->gotRanges.RangeQueueSize() != 0) read = result->gotRanges.Ranges(0);
    data = req.buffer;
    if (read.len < req.r.len / 2) {
      char* small = new (std::nothrow) char[read.len == 0 ? 1 : read.len];
      if (small != nullptr) {
        memcpy(small, req.buffer, read.len);
        delete[] req.buffer;
        data = small;
      }
    }
  }
  Deliver(req, error, read, data);
}

void UploadFile::NoticeNewData(const range&) { RefreshHaveRanges(); }

void UploadFile::NoticeDataDrop() { RefreshHaveRanges(); }

void UploadFile::NoticeTaskStop(TaskStopType type) {
  if (m_reader == nullptr || m_task == nullptr) return;
  const uint64_t size = m_reader->getFileSize();
  for (auto& [id, req] : m_requests) m_reader->cancelRead(id);
  m_task->SetDataConsumer(this, true);
  m_task = nullptr;
  if (type != kTaskStopSuccess) {
    FailReaders();
    m_reader.reset();
    return;
  }
  SLOG_INFO(s_logId, "m_readData->changeToNoneTask");
  CloseCachedFile();
  m_reader->changeToNoneTask();
  if (!m_reader->isAttached()) {
    SLOG_ERROR(s_logId, "m_readData->isValid() == false");
    FailReaders();
    return;
  }
  if (m_reader->getFileSize() != size) {
    SLOG_ERROR(s_logId, "filesize:%llu<>%llu", static_cast<unsigned long long>(size),
               static_cast<unsigned long long>(m_reader->getFileSize()));
    FailReaders();
    return;
  }
  RefreshHaveRanges();
  std::map<int64_t, ReqInfo> old;
  old.swap(m_requests);
  for (auto& [oldId, req] : old) {
    const int64_t id = m_reader->reqRead(req.buffer, req.r, this, nullptr);
    if (id < 0) {
      SLOG_ERROR(s_logId, "renew reqRead failed rdmsgid:%lld", static_cast<long long>(oldId));
      delete[] req.buffer;
      Deliver(req, 1, range(), nullptr);
      continue;
    }
    m_requests[id] = req;
  }
  const std::vector<DataReaderEvent*> readers = m_readers;
  for (DataReaderEvent* r : readers) r->OnDataReaderSwitchToPureUpload();
}

void UploadFile::FailReaders() {
  std::map<int64_t, ReqInfo> old;
  old.swap(m_requests);
  for (auto& [id, req] : old) {
    delete[] req.buffer;
    Deliver(req, 1, range(), nullptr);
  }
  m_haveRanges.Clear();
  const std::vector<DataReaderEvent*> readers = m_readers;
  for (DataReaderEvent* r : readers) r->OnDataReaderError(1);
}
