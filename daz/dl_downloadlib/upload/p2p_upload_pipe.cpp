#include "upload/p2p_upload_pipe.h"

#include <json/value.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <sstream>

#include "data_pipe/data_pipe.h"
#include "data_pipe/p2p_pipe_manager.h"
#include "utility/setting.h"
#include "upload/upload_task.h"
#include "upload/quota_controller.h"
#include "utility/json_text.h"
#include "upload/upload_context.h"
#include "utility/pal_time.h"
#include "utility/pal_timer.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"

namespace {
SLogId s_logId("P2pUploadPipe");
constexpr uintptr_t kTimerRefresh = 1;
constexpr uintptr_t kTimerLinger = 2;
constexpr uint32_t kExtraOriginResInfo = 131073;
}  // namespace

const char* P2pUploadPipe::GetStateName(uint8_t state) {
  static const char* const kNames[] = {"Initial", "Open", "Reading Data", "Sending Data",
                                       "Idle",    "Stop", "Closed"};
  return state < 7 ? kNames[state] : "";
}

P2pUploadPipe::P2pUploadPipe(P2pPipe* pipe, UploadContext* context)
    : m_p2pPipe(pipe), m_uploadContext(context) {
  if (pipe != nullptr) {
    pipe->SetUploadEvenListener(this);
    m_ipv6 = pipe->IsIPv6();
    // A pipe a peer opened carries no id of ours (only downloads give one):
    // the upload pipe draws its own, so that what is logged of it names it.
    m_pipeId = pipe->GetPipeId();
  }
  if (m_pipeId == 0) m_pipeId = IDataPipe::NextPipeId();
}

P2pUploadPipe::~P2pUploadPipe() {
  if (m_p2pUploadPipeState != kClosed) Close();
  StopTimer();
}

int32_t P2pUploadPipe::Open() {
  if (m_p2pUploadPipeState != kInitial) return kErrState;
  m_p2pUploadPipeState = kOpen;
  return 0;
}

int32_t P2pUploadPipe::Accept() {
  if (m_p2pUploadPipeState != kOpen || m_p2pPipe == nullptr) return kErrState;
  if (m_p2pPipe->GetUploadState() == P2pPipe::Subscribing) {
    ++m_interestedResps;
  } else if (m_p2pPipe->GetUploadState() == P2pPipe::HandsShaking) {
    ++m_handshakes;
  }
  if (m_uploadFile != nullptr && m_p2pPipe->SetLocalRangeList(m_uploadFile->GetHaveRangeList()))
    ++m_interestedResps;
  if (m_timerId == 0) StartTimer(kRefreshMs, kTimerRefresh);
  m_lastProgressMs = static_cast<uint64_t>(pal_current_tick_ms());
  m_p2pPipe->Accept();
  m_p2pPipe->Unchoke();
  return 0;
}

int32_t P2pUploadPipe::Reject(uint8_t reason) {
  if (m_p2pUploadPipeState != kOpen || m_p2pPipe == nullptr) return kErrState;
  if (m_p2pPipe->GetUploadState() == P2pPipe::Subscribing) {
    ++m_interestedResps;
  } else if (m_p2pPipe->GetUploadState() == P2pPipe::HandsShaking) {
    ++m_handshakes;
  }
  StopTimer();
  StartTimer(kLingerMs, kTimerLinger);
  return m_p2pPipe->Reject(reason);
}

int32_t P2pUploadPipe::Stop() {
  if (m_p2pUploadPipeState == kStop || m_p2pUploadPipeState == kClosed) return kErrState;
  if (m_p2pPipe != nullptr) m_p2pPipe->Choke();
  m_uploadQueue.clear();
  StopTimer();
  m_p2pUploadPipeState = kStop;
  return 0;
}

int32_t P2pUploadPipe::Close() {
  if (m_p2pUploadPipeState == kClosed) return kErrState;
  if (HasReadPending() && m_uploadFile != nullptr) m_uploadFile->CancelRequest(this);
  StopTimer();
  m_uploadQueue.clear();
  DropPipeline();
  if (m_p2pPipe != nullptr) {
    P2pPipe* pipe = m_p2pPipe;
    m_p2pPipe = nullptr;
    pipe->SetUploadEvenListener(nullptr);
    pipe->CloseUpload();
  }
  std::map<const char*, P2P_UPLOAD_BLOCK*> sending;
  sending.swap(m_sendingBlocks);
  for (auto& [data, block] : sending) {
    if (--block->references <= 0) ReleaseBlock(block);
  }
  m_inFlightBytes = 0;
  if (m_quota != nullptr) m_quota->CancelWatch(this);
  m_p2pUploadPipeState = kClosed;
  // Its counters go to the task it registered with, whichever task the
  // GCID names now.
  EndUploadPipeStat();
  return 0;
}

UploadPipeStatCounters P2pUploadPipe::GetUploadPipeStatCounters() const {
  UploadPipeStatCounters c;
  c.requests = m_requests;
  c.requestBlocks = m_blocks;
  c.readErrors = m_readErrors;
  c.sentResponses = m_chunks;
  c.sentHandshakeResps = m_handshakes;
  c.recvInterested = m_interested;
  c.sentInterestedResps = m_interestedResps;
  return c;
}

int64_t P2pUploadPipe::StalledMs(uint64_t nowMs) const {
  if (m_p2pUploadPipeState == kClosed) return -1;
  const int64_t since =
      nowMs > m_lastProgressMs ? static_cast<int64_t>(nowMs - m_lastProgressMs) : 0;
  // Bytes handed to the transport that never leave: the peer reads nothing.
  if (m_inFlightBytes != 0) return since;
  // After a refused read the pipe serves nothing more: whatever is still
  // queued waits on nobody, and the slot is only the peer's to give up.
  if (m_readError) return since;
  // Requests that wait for the shared quota or for a file read wait on us,
  // not on the peer.
  if (!m_uploadQueue.empty() || !m_pipeline.empty()) return -1;
  // Nothing asked for: the peer takes nothing.
  return since;
}

bool P2pUploadPipe::HasReadPending() const {
  for (const P2P_UPLOAD_BLOCK* block : m_pipeline) {
    if (block->reading) return true;
  }
  return false;
}

void P2pUploadPipe::DropPipeline() {
  // A block with chunks still in flight lives on in m_sendingBlocks.
  std::deque<P2P_UPLOAD_BLOCK*> blocks;
  blocks.swap(m_pipeline);
  ++m_pipelineEpoch;
  for (P2P_UPLOAD_BLOCK* block : blocks) {
    block->reading = false;
    if (block->references <= 0) ReleaseBlock(block);
  }
}

bool P2pUploadPipe::CanUpload() {
  int64_t cap = kDefaultPipeBytes;
  if (const Setting* s = SingletonEx<Setting>::GetInstance()) {
    cap = s->GetInt64("upload", "int64_max_upload_pipe_bytes_interval", kDefaultPipeBytes);
  }
  // Chunks handed to the pipe count as well as those sent: the pipe never
  // has more out than the cap, however many are in flight.
  if (cap >= 0 && m_uploadedBytes + m_inFlightBytes >= static_cast<uint64_t>(cap)) return false;
  return m_uploadContext == nullptr || m_uploadContext->CheckUploadControlInfo();
}

void P2pUploadPipe::ReportError(int32_t code) {
  if (m_listener != nullptr) m_listener->OnUploadPipeError(this, code);
}

void P2pUploadPipe::ReleaseBlock(P2P_UPLOAD_BLOCK* block) {
  if (block->data != nullptr && m_uploadFile != nullptr) m_uploadFile->FreeBuffer(block->data);
  delete block;
}

void P2pUploadPipe::StartTimer(uint32_t ms, uintptr_t kind) {
  if (QJTimer* timers = qj_get_thread_timer()) {
    m_timerId = timers->StartTimer(ms, false, OnTimer, this, reinterpret_cast<void*>(kind));
  }
}

void P2pUploadPipe::StopTimer() {
  if (m_timerId == 0) return;
  if (QJTimer* timers = qj_get_thread_timer()) timers->CancelTimer(m_timerId);
  m_timerId = 0;
}

void P2pUploadPipe::OnTimer(uint64_t id, void* user1, void* user2) {
  static_cast<P2pUploadPipe*>(user1)->HandleTimeout(id, user2);
}

void P2pUploadPipe::HandleTimeout(uint64_t timerId, void* kind) {
  if (timerId != m_timerId) return;
  m_timerId = 0;
  if (reinterpret_cast<uintptr_t>(kind) == kTimerLinger) {
    ReportError(kErrRejectLinger);
  } else {
    RefreshRanges();
  }
}

void P2pUploadPipe::RefreshRanges() {
  if (m_p2pPipe != nullptr && m_uploadFile != nullptr) {
    if (m_p2pPipe->SetLocalRangeList(m_uploadFile->GetHaveRangeList())) ++m_interestedResps;
  }
  if (m_timerId == 0) StartTimer(kRefreshMs, kTimerRefresh);
}

void P2pUploadPipe::OnP2pPipeRecvHandshake(P2pPipe* pipe, const P2pCmdHandShake& cmd) {
  m_gcid = cmd.m_gcid;
  m_fileSize = cmd.m_fileSize;
  m_peerId = cmd.m_peerId;
  if (P2pPipeManager* manager = SingletonEx<P2pPipeManager>::GetInstance()) {
    manager->SetP2pPipeForUpload(pipe, cmd.m_gcid, cmd.m_fileSize, cmd.m_peerId);
  }
}

void P2pUploadPipe::OnP2pPipeRecvInterested(P2pPipe* pipe) {
  ++m_interested;
  if (m_p2pUploadPipeState == kInitial) {
    m_gcid = pipe->GetGcid();
    m_fileSize = pipe->GetFileSize();
    m_peerId = pipe->GetPeerId();
    return;
  }
  RefreshRanges();
}

void P2pUploadPipe::OnP2pPipeRecvNotInterested(P2pPipe*) { StopTimer(); }

void P2pUploadPipe::OnDataReaderSwitchToPureUpload() {
  if (m_p2pUploadPipeState == kClosed) return;
  SetPureUpload(true);
  RefreshRanges();
  StopTimer();
}

void P2pUploadPipe::OnP2pPipeRecvRequest(P2pPipe*, const P2pCmdRequest& cmd) {
  m_uploadQueue.emplace_back(cmd.m_filePos, cmd.m_fileLength);
  ++m_requests;
  // A pipe that serves nothing more after a refused read gains no time by
  // being asked.
  if (m_inFlightBytes == 0 && !m_readError)
    m_lastProgressMs = static_cast<uint64_t>(pal_current_tick_ms());
  HandleUploadRequest();
}

bool P2pUploadPipe::PopUploadQueue(range& out) {
  while (m_uploadQueue.size() >= 2 && m_uploadQueue[0].end() == m_uploadQueue[1].pos) {
    m_uploadQueue[1] = range(m_uploadQueue[0].pos, m_uploadQueue[0].len + m_uploadQueue[1].len);
    m_uploadQueue.pop_front();
  }
  if (m_uploadQueue.empty()) return false;
  range& front = m_uploadQueue.front();
  if (front.len <= kReadBlock) {
    out = front;
    m_uploadQueue.pop_front();
  } else {
    out = range(front.pos, kReadBlock);
    front = range(front.pos + kReadBlock, front.len - kReadBlock);
  }
  return true;
}

void P2pUploadPipe::AnswerReadError(const range& r) {
  if (m_p2pPipe != nullptr) m_p2pPipe->UploadRange(kReadError, nullptr, r);
  ++m_readErrors;
  m_readError = true;
}

void P2pUploadPipe::HandleUploadRequest() {
  if (m_pendingCancels > 0) {
    SLOG_INFO(s_logId, "P2pUploadPipe::HandleUploadRequest cancel op not finish.");
    return;
  }
  // A read the file refused at once stays at the back: nothing more is
  // served until a CANCEL or Close.
  if (m_readError || (!m_pipeline.empty() && m_pipeline.back()->refused)) return;
  const uint64_t epoch = m_pipelineEpoch;
  while (m_pipeline.size() < kReadAhead) {
    range r;
    if (!PopUploadQueue(r)) break;
    ++m_blocks;
    auto* block = new P2P_UPLOAD_BLOCK;
    block->position = r.pos;
    block->length = r.len;
    block->reading = true;
    m_pipeline.push_back(block);
    const int32_t rc = m_uploadFile != nullptr ? m_uploadFile->ReadRange(this, r) : 1;
    if (epoch != m_pipelineEpoch) return;
    if (rc != 0) {
      block->reading = false;
      block->refused = true;
      AnswerReadError(r);
      break;
    }
  }
  UpdateState();
}

void P2pUploadPipe::UpdateState() {
  if (m_p2pUploadPipeState == kStop || m_p2pUploadPipeState == kClosed ||
      m_p2pUploadPipeState == kInitial) {
    return;
  }
  if (m_pipeline.empty()) {
    m_p2pUploadPipeState = kIdle;
    return;
  }
  for (const P2P_UPLOAD_BLOCK* block : m_pipeline) {
    if (block->data != nullptr) {
      m_p2pUploadPipeState = kSendingData;
      return;
    }
  }
  m_p2pUploadPipeState = kReadingData;
}

void P2pUploadPipe::OnDataReaderRead(int32_t result, const range& requested, const range& read,
                                     char* data) {
  auto it = std::find_if(m_pipeline.begin(), m_pipeline.end(), [&](const P2P_UPLOAD_BLOCK* b) {
    return b->reading && b->position == requested.pos && b->length == requested.len;
  });
  if (it == m_pipeline.end()) {
    // Cancelled or closed meanwhile.
    if (data != nullptr && m_uploadFile != nullptr) m_uploadFile->FreeBuffer(data);
    return;
  }
  P2P_UPLOAD_BLOCK* block = *it;
  block->reading = false;
  if (result == 0 && data != nullptr && read.len != 0) {
    if (read.len < requested.len) {
      block->position = read.pos;
      block->length = read.len;
      if (read.pos <= requested.pos) {
        if (requested.end() > read.end())
          m_uploadQueue.emplace_front(read.end(), requested.end() - read.end());
      } else {
        m_uploadQueue.emplace_front(requested.pos, read.pos - requested.pos);
      }
    }
    block->data = data;
    // The next ready block of this pipe is handed over at once: all of them
    // go out together, from its answer.
    if (m_uploadFile == nullptr || !m_uploadFile->MoreReadsReady(this)) UploadRange();
    if (m_p2pPipe != nullptr) HandleUploadRequest();
    return;
  }
  if (data != nullptr && m_uploadFile != nullptr) m_uploadFile->FreeBuffer(data);
  AnswerReadError(requested);
  m_pipeline.erase(it);
  if (block->references <= 0) ReleaseBlock(block);
  UpdateState();
}

void P2pUploadPipe::OnDataReaderError(int32_t code) {
  if (m_p2pUploadPipeState == kClosed) return;
  ReportError(code);
}

void P2pUploadPipe::UploadRange() {
  if (m_p2pPipe == nullptr || m_readError || m_notAllowed) return;
  // The chunks sent here leave together; a pipe let go of meanwhile has
  // dropped what it gathered.
  struct Gather {
    P2pUploadPipe* self;
    P2pPipe* pipe;
    ~Gather() {
      if (self->m_p2pPipe == pipe) pipe->EndUploadBatch();
    }
  } gather{this, m_p2pPipe};
  const uint64_t epoch = m_pipelineEpoch;
  const uint32_t remote = m_p2pPipe->GetLocalRequestRespMaxSize();
  m_p2pPipe->BeginUploadBatch(ReadyResponseBytes(remote));
  // Blocks go out in the order they were read from the queue: a block whose
  // read is still under way holds back the ones behind it.
  for (size_t i = 0; i < m_pipeline.size(); ++i) {
    P2P_UPLOAD_BLOCK* block = m_pipeline[i];
    if (block->sent >= block->length) continue;
    if (block->data == nullptr) break;
    const uint64_t chunk = ChunkOf(*block, remote);
    m_p2pUploadPipeState = kSendingData;
    while (block->sent < block->length) {
      if (!CanUpload()) {
        m_notAllowed = true;
        ReportError(kErrNotAllowed);
        return;
      }
      const uint64_t ask = std::min(chunk, block->length - block->sent);
      const uint64_t granted = m_quota != nullptr ? m_quota->AcquireQuota(ask, false) : ask;
      const uint64_t at = block->sent;
      block->sent += granted;
      if (granted != 0) {
        // The block is booked before the send: its completion may come from
        // inside the call.
        const char* data = block->data + at;
        m_sendingBlocks[data] = block;
        ++block->references;
        ++m_chunks;
        // The peer's time to take what it asked for starts now, however
        // long the quota or the file kept it waiting on us.
        if (m_inFlightBytes == 0) m_lastProgressMs = static_cast<uint64_t>(pal_current_tick_ms());
        m_inFlightBytes += granted;
        if (m_p2pPipe->UploadRange(0, data, range(block->position + at, granted)) != 0) {
          auto sent = m_sendingBlocks.find(data);
          if (sent != m_sendingBlocks.end() && sent->second == block) {
            m_sendingBlocks.erase(sent);
            --block->references;
            m_inFlightBytes -= std::min(m_inFlightBytes, granted);
          }
        }
        if (epoch != m_pipelineEpoch || m_p2pPipe == nullptr) return;
      }
      if (granted < ask) {
        if (m_quota != nullptr && !IsWatchingQuota()) m_quota->WatchQuotaOnce(this);
        return;
      }
    }
  }
}

void P2pUploadPipe::OnUploadDataQuotaRefreshed() { UploadRange(); }

uint64_t P2pUploadPipe::ChunkOf(const P2P_UPLOAD_BLOCK& block, uint32_t remote) {
  return std::min<uint64_t>(remote != 0 ? remote : kChunk, block.length);
}

uint32_t P2pUploadPipe::ReadyResponseBytes(uint32_t remote) const {
  // What UploadRange sends when the quota grants it all: the unsent part of
  // every block read so far, up to the first still being read, one
  // response per chunk.
  constexpr uint64_t framing =
      P2pCmdRequestResponse::kHeadLength + P2pCmdRequestResponse::kTailLength;
  uint64_t total = 0;
  for (const P2P_UPLOAD_BLOCK* block : m_pipeline) {
    if (block->sent >= block->length) continue;
    if (block->data == nullptr) break;
    const uint64_t chunk = ChunkOf(*block, remote);
    const uint64_t left = block->length - block->sent;
    total += left + (left + chunk - 1) / chunk * framing;
    if (total >= UINT32_MAX) return UINT32_MAX;
  }
  return static_cast<uint32_t>(total);
}

void P2pUploadPipe::OnP2pPipeUploadRange(P2pPipe*, int32_t result, const range& r,
                                         const char* data) {
  // Only data responses were counted in flight; the answer to a refused
  // read carries none of the range it names.
  if (data != nullptr) m_inFlightBytes -= std::min<uint64_t>(m_inFlightBytes, r.len);
  m_lastProgressMs = static_cast<uint64_t>(pal_current_tick_ms());
  if (result != 0) {
    ReportError(result);
    return;
  }
  if (m_readError) return;
  const bool first = m_uploadedBytes == 0;
  m_uploadedBytes += r.len;
  if (m_uploadContext != nullptr) m_uploadContext->AddUploadBytes(r.len, m_ipv6, true, first);
  if (m_pendingCancels > 0) return;
  if (m_pipeline.empty()) {
    HandleUploadRequest();
    return;
  }
  if (m_p2pUploadPipeState != kSendingData && m_p2pUploadPipeState != kReadingData) {
    SLOG_WARN(s_logId, "bad upload state, skip! m_p2pUploadPipeState=%d", m_p2pUploadPipeState);
    return;
  }
  auto it = m_sendingBlocks.find(data);
  if (it == m_sendingBlocks.end()) {
    SLOG_WARN(s_logId, "bad buffer");
    return;
  }
  P2P_UPLOAD_BLOCK* block = it->second;
  m_sendingBlocks.erase(it);
  --block->references;
  auto at = std::find(m_pipeline.begin(), m_pipeline.end(), block);
  if (at != m_pipeline.end()) {
    block->done += r.len;
    if (block->done < block->length) return;
    m_pipeline.erase(at);
    ReleaseBlock(block);
    HandleUploadRequest();
    if (m_p2pPipe != nullptr) UploadRange();
  } else if (block->references <= 0) {
    ReleaseBlock(block);
  }
}

void P2pUploadPipe::OnP2pPipeRecvCancel(P2pPipe*) {
  m_uploadQueue.clear();
  ++m_pendingCancels;
  if (HasReadPending() && m_uploadFile != nullptr) m_uploadFile->CancelRequest(this);
  if (m_quota != nullptr) m_quota->CancelWatch(this);
  DropPipeline();
  m_p2pUploadPipeState = kIdle;
}

void P2pUploadPipe::OnP2pPipeCancelResp() {
  if (m_pendingCancels > 0) --m_pendingCancels;
  if (!m_uploadQueue.empty()) HandleUploadRequest();
}

void P2pUploadPipe::OnP2pPipeRecvFin(P2pPipe*) { ReportError(kErrRemoteFin); }

void P2pUploadPipe::OnP2pPipeUploadFailed(P2pPipe*, int32_t code) { ReportError(code); }

void P2pUploadPipe::OnP2pPipeRecvRelay(P2pPipe*, const P2pCmdRelay&) {
  SLOG_WARN(s_logId, "PipeId=[%llu], unexpected Rely.", static_cast<unsigned long long>(m_pipeId));
}

void P2pUploadPipe::OnP2pPipeRecvExtraDataResp(P2pPipe*, const P2pCmdExtraDataResponse&) {
  SLOG_WARN(s_logId, "PipeId=[%llu], unexpected ExtraDataResp.",
            static_cast<unsigned long long>(m_pipeId));
}

uint8_t P2pUploadPipe::OnP2pPipeRecvExtraData(P2pPipe*, const P2pCmdExtraData& cmd) {
  if (cmd.m_extraDataId == 2) return 0;
  if (cmd.m_extraDataId != kExtraOriginResInfo) return 255;
  // A peer's text: through the depth-limited reader, so no nesting can
  // exhaust the engine thread's stack.
  Json::Value value;
  if (ParseJsonText(cmd.m_data.data(), cmd.m_data.size(), value) && value.isObject()) return 0;
  SLOG_WARN(s_logId, "PipeId=[%llu], invalid origin_res_info.",
            static_cast<unsigned long long>(m_pipeId));
  return 101;
}
