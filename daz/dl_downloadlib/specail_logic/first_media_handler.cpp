/*
 * Fetches one server-side package holding selected blocks of a larger file and puts each block at
 * its own offset in that file. StartFetch builds a resource and opens a pipe on it; the pipe's
 * callbacks then drive a parser that reads a 32-byte head, followed by blocks with 17-byte
 * headers. Payload is copied into fresh buffers and queued as write events, which later commit it
 * through the store. m_state goes from 0 (opening) to 1 (head), 2 (blocks) and 3 (ended), and
 * DisposeError ends the fetch for success and failure alike.
 */
#include "specail_logic/first_media_handler.h"

#include <cstring>

#include "data_manager/data_manager_interface.h"
#include "data_pipe/data_pipe.h"
#include "resource_builder/resource_builder.h"
#include "utility/setting.h"
#include "task_stat/task_stat_module.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"
#include "utility/url_for_log.h"

namespace {
SLogId s_logId("FirstMedia");

// Reads n bytes, most significant first, so 00 00 01 02 with n = 4 gives 258. n must not exceed 8,
// or the top bytes are shifted out.
uint64_t BigEndian(const unsigned char* p, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

// The data manager as the handler's store.
class DataManagerStore : public IFirstMediaStore {
 public:
  explicit DataManagerStore(IDataManager* manager) : m_manager(manager) {}
  void SetMediaHeadRangeCount(uint32_t count) override {
    if (m_manager != nullptr) m_manager->SetMediaHeadRangeCount(count);
  }
  void AddMediaHeadRange(const RangeQueue& ranges) override {
    if (m_manager != nullptr) m_manager->AddMediaHeadRange(ranges);
  }
  // Without a manager this reports -1 and leaves the buffer pointer as it was.
  int CommitWriteOperator(IResource* res, char** buffer, uint64_t pos, uint64_t len) override {
    return m_manager != nullptr ? m_manager->CommitWriteOperator(res, buffer, pos, len) : -1;
  }
  void AbandonRecvedData(IResource* res) override {
    if (m_manager != nullptr) m_manager->AbandonRecvedData(std::vector<IResource*>{res});
  }

 private:
  IDataManager* m_manager;
};

// One piece of block data on its way to the file.
class FirstMediaOutputData : public IAsynEvent {
 public:
  FirstMediaOutputData(IFirstMediaStore* store, IDataMemoryFree* releaser, IResource* res,
                       char* buffer, uint64_t pos, uint64_t len)
      : m_store(store),
        m_releaser(releaser),
        m_res(res),
        m_buffer(buffer),
        m_pos(pos),
        m_len(len) {}
  // Frees the buffer only if the event never ran, since do_execute clears the member.
  ~FirstMediaOutputData() override {
    if (m_buffer != nullptr && m_releaser != nullptr) m_releaser->FreeDataBuffer(m_buffer);
  }
  void do_execute() override {
    char* buffer = m_buffer;
    // Ownership leaves the event before the commit, so the destructor can't free a buffer that has
    // already been handed over.
    m_buffer = nullptr;
    m_store->CommitWriteOperator(m_res, &buffer, m_pos, m_len);
  }

 private:
  IFirstMediaStore* m_store;
  IDataMemoryFree* m_releaser;
  IResource* m_res;
  char* m_buffer;
  uint64_t m_pos, m_len;
};

const Setting* Settings() { return SingletonEx<Setting>::GetInstance(); }
}  // namespace

// Wraps the data manager in a store that the handler owns. m_store is initialised from
// m_ownedStore, so m_ownedStore must stay declared first in the class.
FirstMediaHandler::FirstMediaHandler(IDataManager* dataManager, IDataMemoryManager* memory,
                                     IDataMemoryFree* releaser, ResourceBuilder* builder,
                                     const std::string& gcidHex, uint64_t fileSize,
                                     uint32_t reportId)
    : m_ownedStore(std::make_unique<DataManagerStore>(dataManager)),
      m_store(m_ownedStore.get()),
      m_memory(memory),
      m_releaser(releaser),
      m_builder(builder),
      m_reportId(reportId) {
  Init(fileSize, gcidHex);
}

// The store is borrowed here and must outlive the handler and its queued writes.
FirstMediaHandler::FirstMediaHandler(IFirstMediaStore* store, IDataMemoryManager* memory,
                                     IDataMemoryFree* releaser, ResourceBuilder* builder,
                                     const std::string& gcidHex, uint64_t fileSize,
                                     uint32_t reportId)
    : m_store(store),
      m_memory(memory),
      m_releaser(releaser),
      m_builder(builder),
      m_reportId(reportId) {
  Init(fileSize, gcidHex);
}

void FirstMediaHandler::Init(uint64_t fileSize, const std::string& gcidHex) {
  m_fileSize = fileSize;
  m_url = FetchUrl(gcidHex);
  SLOG_INFO(s_logId, "first media fetch url: %s", UrlForLog(m_url).c_str());
}

FirstMediaHandler::~FirstMediaHandler() {
  // Pending writes are dropped; each gives its buffer back.
  m_writes.Clear();
  // The pipe is closed and given back through the resource that created it, so this has to come
  // before the resource is deleted. Queued writes also hold the resource pointer, which is why
  // they are cleared first.
  if (m_pipe != nullptr && m_resource != nullptr) {
    m_pipe->Close();
    m_resource->DeleteDataPipe(m_pipe);
  }
  m_pipe = nullptr;
  delete m_resource;
}

std::string FirstMediaHandler::FetchUrl(const std::string& gcidHex) {
  const Setting* s = Settings();
  const std::string base =
      s != nullptr ? s->GetString("first_media", "base_url", kDefaultBaseUrl) : kDefaultBaseUrl;
  return base + gcidHex + ".che";
}

// Returns at least 1, even with no stat module or a reported time of 0, so a recorded time can be
// told from 0.
uint64_t FirstMediaHandler::Endurance() const {
  auto* stats = SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance();
  const uint64_t t = stats != nullptr ? stats->GetTaskEnduranceTime(m_reportId) : 0;
  return t != 0 ? t : 1;
}

void FirstMediaHandler::Stat(const char* key, int64_t value) {
  if (auto* stats = SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance()) {
    stats->AddTaskStatInfo(m_reportId, key, value, 0);
  }
}

void FirstMediaHandler::StartFetch() {
  m_startTime = Endurance();
  Stat("FMStartAt", static_cast<int64_t>(m_startTime));
  std::vector<StrKeyValue> headers;
  m_resource = m_builder != nullptr
                   ? m_builder->BuildServerResource(m_url, "", "", "", "", "", headers)
                   : nullptr;
  if (m_resource == nullptr) {
    SLOG_ERROR(s_logId, "BuildServerResource failed.");
    return;
  }
  m_resource->m_reportId = m_reportId;
  m_resource->m_resAppDefineType = 0;
  m_resource->m_resComeFrom = 8;
  m_resource->m_useStrategy = 0;
  CreateAndOpenDataPipe();
}

void FirstMediaHandler::CreateAndOpenDataPipe() {
  // The handler passes itself twice, as it receives both the pipe's events and its data.
  DataPipeContext context{this, m_memory, m_releaser, this};
  IDataPipe* pipe = nullptr;
  int ret = m_resource->CreateDataPipe(&pipe, context);
  if (ret == 0 && pipe != nullptr) {
    // Stored before Open because the callbacks ignore any pipe other than m_pipe, including
    // callbacks raised during Open.
    m_pipe = pipe;
    ret = m_pipe->Open();
  } else if (ret == 0) {
    // Success without a pipe counts as a failure, reported as code 5 with -1 as the extra value.
    ret = -1;
  }
  if (ret != 0) DisposeError(5, ret);
}

// Ends the fetch but keeps the resource, because writes still in the queue point to it.
void FirstMediaHandler::ReleaseDataPipe() {
  if (m_pipe != nullptr) {
    IDataPipe* pipe = m_pipe;
    // Cleared before Close so that a callback raised while closing no longer matches m_pipe and is
    // ignored.
    m_pipe = nullptr;
    pipe->Close();
    if (m_resource != nullptr) m_resource->DeleteDataPipe(pipe);
  }
  m_headBytes = 0;
  m_state = 3;
}

void FirstMediaHandler::ResetForOpen() {
  std::memset(m_head, 0, sizeof(m_head));
  m_headBytes = 0;
  m_state = 1;
}

void FirstMediaHandler::OnOpen(IDataPipe* pipe) {
  if (pipe != m_pipe) return;
  std::memset(m_head, 0, sizeof(m_head));
  m_headBytes = 0;
  // Asks for the data from offset 0, since the parser has to see the head first.
  RangeQueue all(range(0, range::nlength));
  const int ret = m_pipe->ChangeRanges(&all);
  if (ret != 0) {
    DisposeError(3, ret);
    return;
  }
  // Set only once the range request is accepted; data arriving in state 0 is rejected with code 1.
  m_state = 1;
}

void FirstMediaHandler::OnFailed(IDataPipe* pipe, int error) {
  if (pipe != m_pipe) return;
  // Failures 1 to 4 each open a new pipe, and the fifth ends the fetch with code 4. A successful
  // open does not reset the count.
  if (++m_failures > 4) {
    DisposeError(4, error);
    return;
  }
  m_pipe = nullptr;
  pipe->Close();
  m_resource->DeleteDataPipe(pipe);
  // The new pipe starts again from the head, so a partly read head or block is forgotten.
  m_headBytes = 0;
  m_state = 0;
  CreateAndOpenDataPipe();
}

void FirstMediaHandler::OnFileNotExist(IDataPipe* pipe) {
  if (pipe != m_pipe) return;
  DisposeError(14, 0);
}

// Reaching the end of the stream while still parsing means blocks are missing: code 11, with the
// number of complete blocks as the extra value.
void FirstMediaHandler::OnAllDataRecved(IDataPipe* pipe, const range&) {
  if (pipe != m_pipe || m_state == 3) return;
  DisposeError(11, m_receivedUnits);
}

void FirstMediaHandler::OutputDataAndReleaseBuffer(IResource*, char** buffer, uint64_t,
                                                   uint32_t len) {
  char* data = buffer != nullptr ? *buffer : nullptr;
  // Takes the buffer from the caller. It can be freed right after parsing because the payload has
  // been copied by then.
  if (buffer != nullptr) *buffer = nullptr;
  if (data != nullptr) HandleMediaData(data, len);
  if (data != nullptr && m_releaser != nullptr) m_releaser->FreeDataBuffer(data);
}

// Parses a chunk that may end anywhere, keeping its progress in m_headBytes. For example, a first
// chunk of 40 bytes fills the 32-byte head and 8 bytes of a block header; the next chunk supplies
// the other 9.
void FirstMediaHandler::HandleMediaData(const char* data, uint32_t len) {
  // The limits are read once, at the first data; without a Setting instance the members keep their
  // values.
  if (!m_settingsLoaded) {
    if (const Setting* s = Settings()) {
      m_maxBlockCount = s->GetUInt32("first_media", "max_block_count", 1024);
      m_maxBlockSize = s->GetUInt32("first_media", "max_block_size", 20971520);
    }
    Stat("FMSetMaxBlockCount", m_maxBlockCount);
    Stat("FMSetMaxBlockSize", m_maxBlockSize);
    m_settingsLoaded = true;
  }
  if (m_state == 0 || m_state == 3) {
    DisposeError(1, 1);
    return;
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  uint64_t p = 0;
  if (m_state == 1) {
    if (m_headBytes >= 32) {
      DisposeError(1, 2);
      return;
    }
    const uint64_t take = std::min<uint64_t>(32 - m_headBytes, len - p);
    std::memcpy(m_head + m_headBytes, bytes + p, take);
    m_headBytes += take;
    p += take;
    if (m_headBytes < 32) return;
    // The head holds the magic in bytes 0 to 3, the version in 4 to 7 and the block count in 8 to
    // 11. The other bytes are not examined.
    const uint64_t count = BigEndian(m_head + 8, 4);
    const uint64_t version = BigEndian(m_head + 4, 4);
    if (std::memcmp(m_head, "VAHD", 4) != 0) {
      SLOG_ERROR(s_logId, "magic error");
      DisposeError(2, 0);
      return;
    }
    if (count > m_maxBlockCount) {
      SLOG_ERROR(s_logId, "too many media info unit: %u", static_cast<unsigned>(count));
      DisposeError(9, static_cast<int64_t>(count));
      return;
    }
    if (version != 1) {
      SLOG_ERROR(s_logId, "version not support: %u", static_cast<unsigned>(version));
      DisposeError(8, static_cast<int64_t>(version));
      return;
    }
    m_expectedUnits = static_cast<uint32_t>(count);
    m_store->SetMediaHeadRangeCount(m_expectedUnits);
    Stat("FMServerBlockCount", m_expectedUnits);
    // Needed after a reopen, when blocks counted on the earlier pipe arrive again.
    m_receivedUnits = 0;
    m_headBytes = 0;
    m_state = 2;
  }
  while (m_state == 2 && m_receivedUnits < m_expectedUnits && p < len) {
    // In this state m_headBytes counts header and payload together, so 17 or more means the header
    // was finished in an earlier chunk.
    if (m_headBytes <= 16) {
      const uint64_t take = std::min<uint64_t>(17 - m_headBytes, len - p);
      std::memcpy(m_head + m_headBytes, bytes + p, take);
      m_headBytes += take;
      p += take;
      if (m_headBytes < 17) return;
      // Position and size take 8 bytes each; the 17th byte is consumed but not used.
      m_blockPos = BigEndian(m_head, 8);
      m_blockSize = BigEndian(m_head + 8, 8);
      if (m_blockSize > m_maxBlockSize) {
        SLOG_ERROR(s_logId, "media block too large: %llu",
                   static_cast<unsigned long long>(m_blockSize));
        DisposeError(10, 0);
        return;
      }
      // The block must lie inside the file; checked without overflow.
      if (m_blockSize > m_fileSize || m_blockPos > m_fileSize - m_blockSize) {
        // With a 1000-byte file and a 200-byte block, position 800 passes and 801 ends up here.
        // The size is compared first so that the subtraction can't wrap.
        SLOG_ERROR(s_logId, "data origin pos exceed, originPos64=%llu dataSize64:%llu",
                   static_cast<unsigned long long>(m_blockPos),
                   static_cast<unsigned long long>(m_blockSize));
        DisposeError(12, static_cast<int64_t>(m_blockPos + m_blockSize));
        return;
      }
    }
    // Payload bytes already handled. For a 50-byte block at 1000 whose first chunk carries 20
    // payload bytes, m_headBytes is 37, so the next piece starts at 1020 with 30 bytes.
    const uint64_t done = m_headBytes - 17;
    const uint64_t n = std::min<uint64_t>(len - p, m_blockSize - done);
    if (n > 0) {
      const range piece(m_blockPos + done, n);
      SLOG_DEBUG(s_logId, "commit media data range:%s", piece.to_string().c_str());
      char* out = nullptr;
      if (m_memory != nullptr &&
          m_memory->AllocDataBuffer(&out, static_cast<unsigned>(n), 1, __FILE__, __LINE__) == 0 &&
          out != nullptr) {
        std::memcpy(out, bytes + p, n);
        // Ranges are recorded when a piece is queued, not when it is written.
        m_headRanges += piece;
        m_writes.BindEvent(
            new FirstMediaOutputData(m_store, m_releaser, m_resource, out, piece.pos, n));
      } else {
        SLOG_ERROR(s_logId, "no buffer for media data range:%s, dropped",
                   piece.to_string().c_str());
      }
      // Advances even if no buffer was available, so the next block header is still found in the
      // right place.
      p += n;
      m_headBytes += n;
    }
    // A block of size 0 completes here as soon as its header is read.
    if (m_headBytes == m_blockSize + 17) {
      m_headBytes = 0;
      ++m_receivedUnits;
    }
  }
  // A head announcing 0 blocks also gets here at once and finishes successfully. The ranges go to
  // the store before the listener hears of it.
  if (m_state == 2 && m_receivedUnits == m_expectedUnits) {
    m_store->AddMediaHeadRange(m_headRanges);
    DisposeError(0, 0);
  }
}

void FirstMediaHandler::DoAbandon() {
  if (m_resource != nullptr) m_store->AbandonRecvedData(m_resource);
  DisposeError(15, 0);
}

// Records the result, reports the statistics, tells the listener and then closes the pipe. The
// error code and stop time are set before the listener runs, while m_state becomes 3 only after it
// returns. Code 0 means success.
void FirstMediaHandler::DisposeError(int code, int64_t ext) {
  if (code != 0) {
    SLOG_ERROR(s_logId, "media handle error: %d", code);
  } else {
    SLOG_INFO(s_logId, "media handle succ finished");
  }
  m_errorCode = code;
  m_stopTime = Endurance();
  Stat("FMRecvedBlockCount", m_receivedUnits);
  Stat("FMMaxBlockSize", static_cast<int64_t>(m_maxBlock));
  Stat("FMStopAt", static_cast<int64_t>(m_stopTime));
  Stat("FMDisposeError", code);
  Stat("FMExtErrcode", ext);
  if (m_listener != nullptr) m_listener->OnFirstMediaFinish(code);
  ReleaseDataPipe();
}

void FirstMediaHandler::GetFirstMediaState(_FirstMediaState* out) const {
  if (out == nullptr) return;
  // Reports 2 until the fetch has ended, then 4 for success or 3 for an error.
  out->state = m_state < 3 ? 2 : (m_errorCode == 0 ? 4 : 3);
  out->errorCode = m_errorCode;
  out->expectedUnits = m_expectedUnits;
  out->receivedUnits = m_receivedUnits;
  out->startTime = m_startTime;
  out->stopTime = m_stopTime;
}
