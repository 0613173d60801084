#include "cid_store/file_gcid_calculator_engine.h"

#include <algorithm>

#include "data_manager/download_file.h"
#include "file_system/file_system.h"
#include "utility/dl_crypto.h"
#include "utility/mempool.h"
#include "utility/qj_errno.h"
#include "utility/slog.h"
#include "utility/thread_manager.h"

namespace {

SLogId s_logId("FileGcid");

// Blocks hashed or being hashed per request before the next read starts.
constexpr uint32_t kHashWindow = 4;

void CloseDone(int32_t, void*, const void*) {}

}  // namespace

struct FileGcidCalculatorEngine::Request {
  uint64_t id = 0;
  std::string path;
  uint64_t size = 0;
  IFileGcidEvent* event = nullptr;
  int32_t fd = -1;
  uint64_t blockSize = 0;
  uint64_t reads = 0;     // blocks to read; one (of nothing) for an empty file
  uint64_t nextRead = 0;  // the next block to read
  uint32_t hashing = 0;   // blocks on the hash thread
  std::vector<std::string> digests;
  Io* io = nullptr;  // the request's open or read on eng_fs
  uint64_t ioMsgId = 0;
};

// What an open or read on eng_fs carries. A cancelled completion only frees
// it and its buffer: the calculator may be gone by then.
struct FileGcidCalculatorEngine::Io {
  FileGcidCalculatorEngine* owner = nullptr;
  uint64_t request = 0;
  uint64_t block = 0;
  uint32_t length = 0;  // the block's bytes (the last read asks one more)
  char* buffer = nullptr;

  ~Io() { pal_free(buffer); }
};

FileGcidCalculatorEngine::FileGcidCalculatorEngine() : m_calculator(this) {}

FileGcidCalculatorEngine::~FileGcidCalculatorEngine() {
  while (!m_requests.empty()) Drop(m_requests.begin()->second.get());
}

int32_t FileGcidCalculatorEngine::CalcFileGcid(const std::string& path, uint64_t file_size,
                                               IFileGcidEvent* event, uint64_t* request_id) {
  TAG_FILE_SYSTEM* fs = qj_get_thread_file_system();
  if (event == nullptr || request_id == nullptr || fs == nullptr) return QJ_ERR_INVALID_ARG;
  m_fs = fs;
  auto req = std::make_unique<Request>();
  req->id = ++m_lastId;
  req->path = path;
  req->size = file_size;
  req->event = event;
  req->blockSize = DownloadFile::GetBlockSizeFromFileSize(file_size);
  uint64_t blocks = (file_size + req->blockSize - 1) / req->blockSize;
  req->reads = std::max<uint64_t>(blocks, 1);
  req->digests.resize(blocks);

  auto* io = new Io{this, req->id, 0, 0, nullptr};
  int32_t ret = qj_open_file_read_only(fs, path.c_str(), static_cast<uint32_t>(path.size()),
                                       OnOpened, io, &req->ioMsgId);
  if (ret != 0) {
    SLOG_ERROR(s_logId, "gcid open not posted, path=[%s] ret=[%d]", path.c_str(), ret);
    delete io;
    return ret;
  }
  req->io = io;
  *request_id = req->id;
  m_requests.emplace(req->id, std::move(req));
  return 0;
}

void FileGcidCalculatorEngine::CancelFileGcid(uint64_t request_id) {
  auto it = m_requests.find(request_id);
  if (it != m_requests.end()) Drop(it->second.get());
}

void FileGcidCalculatorEngine::OnOpened(int32_t code, void* user, const void* result) {
  std::unique_ptr<Io> io(static_cast<Io*>(user));
  if (code == QJ_ERR_CANCELLED || code == QJ_ERR_THREAD_STOPPING) return;
  FileGcidCalculatorEngine* self = io->owner;
  auto it = self->m_requests.find(io->request);
  if (it == self->m_requests.end()) return;
  Request* req = it->second.get();
  req->io = nullptr;
  const auto* rec = static_cast<const TAG_FS_PATH_DATA*>(result);
  if (code != 0) {
    SLOG_ERROR(s_logId, "gcid file cannot be opened, path=[%s]", req->path.c_str());
    self->Finish(req, kFileGcidErrRead, "");
    return;
  }
  req->fd = rec->m_fd;
  self->Advance(req);
}

void FileGcidCalculatorEngine::OnRead(int32_t code, void* user, const void* result) {
  std::unique_ptr<Io> io(static_cast<Io*>(user));
  if (code == QJ_ERR_CANCELLED || code == QJ_ERR_THREAD_STOPPING) return;
  FileGcidCalculatorEngine* self = io->owner;
  auto it = self->m_requests.find(io->request);
  if (it == self->m_requests.end()) return;
  Request* req = it->second.get();
  req->io = nullptr;
  const auto* rec = static_cast<const TAG_FS_OPERATE_DATA*>(result);
  bool last = io->block + 1 == req->reads;
  // The last read asks one byte past the expected end: it must come short by
  // exactly that byte. Any other read must come whole.
  bool fits = last ? code != 0 && rec->m_real_op_size == io->length : code == 0;
  if (!fits) {
    SLOG_ERROR(s_logId, "gcid file is not %llu bytes long, path=[%s] block=[%llu] got=[%u]",
               static_cast<unsigned long long>(req->size), req->path.c_str(),
               static_cast<unsigned long long>(io->block), rec->m_real_op_size);
    self->Finish(req, kFileGcidErrSize, "");
    return;
  }
  if (io->length > 0) {
    uint64_t hashId = 0;
    char* buffer = io->buffer;
    io->buffer = nullptr;  // the calculator's from here on, also on failure
    int ret = self->m_calculator.Calc(buffer, io->length, DataCalculator::kAdoptedMalloc, &hashId);
    if (ret != 0) {
      SLOG_ERROR(s_logId, "gcid block not hashed, path=[%s] ret=[%d]", req->path.c_str(), ret);
      self->Finish(req, kFileGcidErrHash, "");
      return;
    }
    self->m_hashes[hashId] = {req->id, io->block};
    ++req->hashing;
  }
  self->Advance(req);
}

void FileGcidCalculatorEngine::OnCalculatorCalcFinish(uint64_t msgId, int error, const char*,
                                                      uint32_t, const uint8_t* digest,
                                                      uint32_t digestLength) {
  auto hit = m_hashes.find(msgId);
  if (hit == m_hashes.end()) return;
  auto [requestId, block] = hit->second;
  m_hashes.erase(hit);
  auto it = m_requests.find(requestId);
  if (it == m_requests.end()) return;
  Request* req = it->second.get();
  --req->hashing;
  if (error != 0 || digestLength != kDigestLength) {
    Finish(req, kFileGcidErrHash, "");
    return;
  }
  req->digests[block].assign(reinterpret_cast<const char*>(digest), digestLength);
  Advance(req);
}

void FileGcidCalculatorEngine::Advance(Request* req) {
  if (req->io != nullptr) return;
  if (req->nextRead < req->reads) {
    if (req->hashing >= kHashWindow) return;
    uint64_t block = req->nextRead;
    uint64_t offset = block * req->blockSize;
    auto length = static_cast<uint32_t>(std::min(req->blockSize, req->size - offset));
    bool last = block + 1 == req->reads;
    uint32_t ask = length + (last ? 1 : 0);
    auto io = std::make_unique<Io>(Io{this, req->id, block, length, nullptr});
    void* buffer = nullptr;
    int32_t ret = pal_malloc(ask, &buffer);
    if (ret == 0) {
      io->buffer = static_cast<char*>(buffer);
      ret = qj_read_file(m_fs, req->fd, offset, io->buffer, ask, OnRead, io.get(), &req->ioMsgId);
    }
    if (ret != 0) {
      SLOG_ERROR(s_logId, "gcid read not posted, path=[%s] ret=[%d]", req->path.c_str(), ret);
      Finish(req, kFileGcidErrRead, "");
      return;
    }
    req->io = io.release();
    ++req->nextRead;
    return;
  }
  if (req->hashing > 0) return;
  std::string joined;
  for (const std::string& d : req->digests) joined += d;
  uint8_t gcid[kDigestLength];
  DlCrypto::SHA1 sha;
  sha.update(joined.data(), joined.size());
  sha.finish(gcid);
  Finish(req, 0, std::string(reinterpret_cast<const char*>(gcid), kDigestLength));
}

void FileGcidCalculatorEngine::Finish(Request* req, int32_t result, const std::string& gcid) {
  IFileGcidEvent* event = req->event;
  uint64_t id = req->id;
  Drop(req);
  event->OnFileGcid(id, result, gcid);
}

void FileGcidCalculatorEngine::Drop(Request* req) {
  // The pending completion comes with 9981 and frees what it carries.
  if (req->io != nullptr) qj_file_cancel(m_fs, req->ioMsgId);
  if (req->fd >= 0) {
    // Queued behind a cancelled read of the same descriptor, so the
    // descriptor is not reused under it.
    uint64_t closeId = 0;
    if (qj_close_file(m_fs, req->fd, CloseDone, nullptr, &closeId) != 0) {
      SLOG_ERROR(s_logId, "gcid file close not posted, fd=[%d]", req->fd);
    }
  }
  for (auto it = m_hashes.begin(); it != m_hashes.end();) {
    if (it->second.first == req->id) {
      m_calculator.Cancel(it->first);  // adopted buffers: no answer comes
      it = m_hashes.erase(it);
    } else {
      ++it;
    }
  }
  m_requests.erase(req->id);
}
