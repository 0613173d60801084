// The reading side of DataFile: requests are served one at a time in the
// order they were made, from the cache first, then the tail file, then the
// data file, each on a descriptor of its own so that reads never wait for
// the write descriptor.
#include <algorithm>
#include <cstring>

#include "data_manager/data_file.h"
#include "utility/err_names.h"
#include "utility/slog.h"
#include "utility/thread_manager.h"
#include "utility/qj_errno.h"

namespace {

SLogId s_logId("DataFile");

// Largest single disk read.
constexpr uint64_t kMaxReadWindow = 2097152;

// The bounding range of `s`, cut to one read window.
range ReadWindow(const RangeQueue& s) {
  range w = s.Bound();
  if (w.len > kMaxReadWindow) w.len = kMaxReadWindow;
  w.len = range::clamp_len(w.pos, w.len);
  return w;
}

}  // namespace

class DataFile::HandleReadMsg : public IAsynEvent {
 public:
  explicit HandleReadMsg(DataFile* file) : m_file(file) {}
  ~HandleReadMsg() override { --m_file->m_readMsgPending; }
  void do_execute() override { m_file->handleRead(); }

 private:
  DataFile* m_file;
};

int64_t DataFile::postHandleRead() {
  ++m_readMsgPending;
  // The event decreases the count when it goes, also when posting failed.
  return static_cast<int64_t>(m_asynEvents.BindEvent(new HandleReadMsg(this)));
}

int64_t DataFile::reqRead(char* buf, int64_t pos, int64_t len, void (*done)(CompleteParam*),
                          void* user) {
  if (buf == nullptr) return -kDataFileErrNullBuffer;
  auto* req = new CompleteParam();
  req->buffer = buf;
  req->pos = pos;
  req->len = len;
  req->done = done;
  req->user = user;
  req->id = static_cast<int64_t>(alloc_msg_id());
  m_reads[req->id] = req;
  if (m_readMsgPending == 0) postHandleRead();
  return req->id;
}

int DataFile::handleRead() {
  if (m_reads.empty() || m_tailReadOpId != 0 || m_dataReadOpId != 0) return 0;
  int32_t depth = m_readDepth++;
  struct DepthGuard {
    int32_t& depth;
    ~DepthGuard() { --depth; }
  } guard{m_readDepth};
  if (depth >= 4) {
    // Completions from memory chain into the next request; past four levels
    // the rest waits for the next loop pass.
    postHandleRead();
    return 0;
  }
  CompleteParam* req = m_reads.begin()->second;
  m_rqReadLeft = range(static_cast<uint64_t>(req->pos), static_cast<uint64_t>(req->len));
  RangeQueue copied =
      getCacheData(req->buffer, static_cast<uint64_t>(req->pos), static_cast<uint64_t>(req->len));
  m_rqReadLeft -= copied;
  if (m_rqReadLeft.RangeQueueSize() == 0) return respRead(0);
  int code;
  if (m_tailEnabled) {
    code = reqReadTailFile();
    if (code == 0) return 0;
    if (code != kDataFileErrNothingHere) {
      respRead(code);
      return code;
    }
  }
  code = reqReadDataFile();
  if (code == 0) return 0;
  return respRead(code == kDataFileErrNothingHere ? 0 : code);
}

int32_t DataFile::openReader(AsynFile*& reader, const std::string& name) {
  if (reader != nullptr) return 0;
  reader = new AsynFile(name, 0);
  bool create = m_pOwner != nullptr && (m_pOwner->m_taskId != 0 || m_pOwner->m_reportId != 0);
  int32_t ret = reader->SyncOpen(create);
  if (ret != 0) {
    SLOG_ERROR(s_logId, "open file error, m_strFileName=[%s] nErrno=[%s]", name.c_str(),
               eng_errCodeString(ret).c_str());
    delete reader;
    reader = nullptr;
    return kAsynFileErrNotOpen;
  }
  return 0;
}

int32_t DataFile::startReaderRead(AsynFile* reader, uint64_t& opId, uint64_t fileOffset,
                                  const range& window, bool tail) {
  char* buf = m_readBuffer.Alloc(static_cast<int64_t>(window.len));
  if (buf == nullptr) return QJ_ERR_NO_MEMORY;
  if (tail) {
    return reader->ReadImpl(buf, fileOffset, static_cast<uint32_t>(window.len), &opId, this,
                            AsynFile::ReadFileCallback<DataFile, &DataFile::respReadTailFile>);
  }
  return reader->ReadImpl(buf, fileOffset, static_cast<uint32_t>(window.len), &opId, this,
                          AsynFile::ReadFileCallback<DataFile, &DataFile::respReadDataFile>);
}

int DataFile::reqReadTailFile() {
  if (m_tailFile == nullptr) return kDataFileErrNothingHere;
  RangeQueue s;
  m_tailFile->GetWritedRanges().SameTo(m_rqReadLeft, s);
  int64_t tailPos = m_tailFile->GetTailPos();
  if (s.RangeQueueSize() == 0 || tailPos < 0) return kDataFileErrNothingHere;
  if (openReader(m_tailReader, getTailFileName()) != 0) return kAsynFileErrNotOpen;
  range w = ReadWindow(s);
  uint64_t offset = w.pos - static_cast<uint64_t>(tailPos);
  w.len = range::clamp_len(offset, w.len);
  return startReaderRead(m_tailReader, m_tailReadOpId, offset, w, true);
}

int DataFile::reqReadDataFile() {
  if (m_pOwner == nullptr) return kDataFileErrNothingHere;
  RangeQueue s;
  m_pOwner->m_rqWritten.SameTo(m_rqReadLeft, s);
  if (s.RangeQueueSize() == 0) return kDataFileErrNothingHere;
  if (openReader(m_dataReader, m_pOwner->getDataFileName()) != 0) return kAsynFileErrNotOpen;
  range w = ReadWindow(s);
  return startReaderRead(m_dataReader, m_dataReadOpId, w.pos, w, false);
}

void DataFile::copyWindow(const range& window) {
  CompleteParam* req = m_reads.begin()->second;
  RangeQueue part;
  m_rqReadLeft.SameTo(window, part);
  for (const range& r : part.Ranges()) {
    std::memcpy(req->buffer + (r.pos - static_cast<uint64_t>(req->pos)),
                m_readBuffer.GetData() + (r.pos - window.pos), r.len);
  }
  m_rqReadLeft -= window;
}

void DataFile::respReadTailFile(int result, TAG_FS_OPERATE_DATA* data) {
  m_tailReadOpId = 0;
  if (result != 0 || m_reads.empty()) {
    respRead(result);
    return;
  }
  range window(static_cast<uint64_t>(m_tailFile->GetTailPos()) + data->m_pos, data->m_real_op_size);
  copyWindow(window);
  if (m_rqReadLeft.RangeQueueSize() == 0) {
    respRead(0);
    return;
  }
  int code = reqReadTailFile();
  if (code == 0) return;
  if (code == kDataFileErrNothingHere) {
    code = reqReadDataFile();
    if (code == 0) return;
    if (code == kDataFileErrNothingHere) code = 0;
  }
  respRead(code);
}

void DataFile::respReadDataFile(int result, TAG_FS_OPERATE_DATA* data) {
  m_dataReadOpId = 0;
  if (result != 0 || m_reads.empty()) {
    respRead(result);
    return;
  }
  copyWindow(range(data->m_pos, data->m_real_op_size));
  if (m_rqReadLeft.RangeQueueSize() == 0) {
    respRead(0);
    return;
  }
  int code = reqReadDataFile();
  if (code == 0) return;
  respRead(code == kDataFileErrNothingHere ? 0 : code);
}

int DataFile::respRead(int code) {
  if (m_reads.empty()) return code;
  CompleteParam* req = m_reads.begin()->second;
  m_reads.erase(m_reads.begin());
  req->result = code;
  RangeSubRangeQueue(range(static_cast<uint64_t>(req->pos), static_cast<uint64_t>(req->len)),
                     m_rqReadLeft, req->gotRanges);
  m_rqReadLeft.Clear();
  if (req->done != nullptr) req->done(req);
  delete req;
  m_readBuffer.Release();
  if (code == 0) {
    handleRead();
    return 0;
  }
  // A failure fails every request still waiting.
  std::map<int64_t, CompleteParam*> rest;
  rest.swap(m_reads);
  for (auto& entry : rest) {
    CompleteParam* r = entry.second;
    r->result = code;
    r->gotRanges.Clear();
    if (r->done != nullptr) r->done(r);
    delete r;
  }
  return code;
}

void DataFile::cancelReaderRead(AsynFile* reader, uint64_t& opId) {
  if (reader != nullptr && reader->IsOpened() && opId != 0) {
    reader->Cancel(opId, this);
    // The cancelled read frees the buffer when it comes back.
    m_readBuffer.Clear();
  }
  opId = 0;
}

void DataFile::cancelRead(int64_t id) {
  auto it = m_reads.find(id);
  if (it == m_reads.end()) {
    SLOG_ERROR(s_logId, "DataFile::cancel llMsgId not found llMsgId=[%lld]",
               static_cast<long long>(id));
    return;
  }
  if (it == m_reads.begin()) {
    cancelReaderRead(m_dataReader, m_dataReadOpId);
    cancelReaderRead(m_tailReader, m_tailReadOpId);
    m_rqReadLeft.Clear();
  }
  delete it->second;
  m_reads.erase(it);
  if (!m_reads.empty() && m_readMsgPending == 0) postHandleRead();
}

void DataFile::clearAllRead() {
  cancelReaderRead(m_dataReader, m_dataReadOpId);
  delete m_dataReader;
  m_dataReader = nullptr;
  cancelReaderRead(m_tailReader, m_tailReadOpId);
  delete m_tailReader;
  m_tailReader = nullptr;
  m_rqReadLeft.Clear();
  std::map<int64_t, CompleteParam*> all;
  all.swap(m_reads);
  for (auto& entry : all) {
    CompleteParam* r = entry.second;
    r->result = 9981;
    if (r->done != nullptr) r->done(r);
    delete r;
  }
}
