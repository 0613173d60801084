/*
 * Runs the sample fetch as a sequence of steps driven by pipe callbacks. Once the size is known
 * and no index exists, StartRule either opens a pipe or reports an error. Each finished range
 * advances m_sampleCount and the same pipe is asked for the next sample; after the third, the pipe
 * is released and the buffer goes to the calculator. Callbacks from a pipe other than m_pipe are
 * ignored, and m_writer outlives a replaced pipe, so its bytes are kept.
 */
#include "specail_logic/three_cid_handler.h"

#include "data_pipe/data_pipe.h"
#include "specail_logic/three_cid_memory_manager.h"
#include "task_stat/task_stat_module.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"

namespace {
SLogId s_logId("ThreeCID");
// At this size the samples start at 0, 349525 and 1028096, so they neither touch nor overlap and
// indices 0 to 2 stay valid.
constexpr uint64_t kMinFileSize = 1048576;
}  // namespace

ThreeCIDHandler::ThreeCIDHandler(IResource* origin, uint32_t reportId, IThreeCIDEvent* listener)
    : m_resource(origin), m_reportId(reportId), m_listener(listener) {}

// The pipe goes first because its context holds raw pointers to this handler and to m_writer. A
// pending calculation is cancelled because it would call back into this object.
ThreeCIDHandler::~ThreeCIDHandler() {
  ReleaseDataPipe();
  if (m_calculator != nullptr && m_calcId != 0) m_calculator->Cancel(m_calcId);
}

void ThreeCIDHandler::NotifyGetOriginFileSize(uint64_t size) {
  m_sizeKnown = true;
  m_fileSize = size;
  // The size and the missing index may be reported in either order; whichever comes second starts
  // the job.
  if (m_noIndex && !m_started) StartRule();
}

void ThreeCIDHandler::NotifyNoneIndexInfo() {
  m_noIndex = true;
  if (m_sizeKnown && !m_started) StartRule();
}

void ThreeCIDHandler::TryGetThreeCIDData() {
  if (m_sizeKnown && m_noIndex && !m_started) StartRule();
}

void ThreeCIDHandler::DisposeError(int code) {
  ReleaseDataPipe();
  if (m_listener != nullptr) m_listener->OnGetCidError(code);
}

void ThreeCIDHandler::ReleaseDataPipe() {
  if (m_pipe == nullptr) return;
  IDataPipe* pipe = m_pipe;
  // Cleared before Close, so a callback raised while closing fails the pipe check and a nested
  // release returns at once.
  m_pipe = nullptr;
  pipe->Close();
  if (m_resource != nullptr) m_resource->DeleteDataPipe(pipe);
}

void ThreeCIDHandler::OnOriginGone(IResource* origin) {
  if (origin == nullptr || origin != m_resource) return;
  // Read before the release, which clears m_pipe. The release in turn needs m_resource to delete
  // the pipe, so that pointer is dropped only afterwards. If the samples are already in and only
  // the hash is pending, no error is reported.
  const bool fetching = m_pipe != nullptr;
  ReleaseDataPipe();
  m_resource = nullptr;
  if (fetching) DisposeError(0);
}

void ThreeCIDHandler::SetOrigin(IResource* origin) {
  if (!m_started && m_resource == nullptr) m_resource = origin;
}

void ThreeCIDHandler::StartRule() {
  if (m_fileSize >= kMinFileSize) {
    StartGetThreeCIDData();
    return;
  }
  DisposeError(8);
}

bool ThreeCIDHandler::CreatePipe() {
  ThreeCIDMemoryManager& memory = ThreeCIDMemoryManager::Shared();
  DataPipeContext context{this, &memory, &memory, m_writer.get()};
  IDataPipe* pipe = nullptr;
  const int ret = m_resource != nullptr ? m_resource->CreateDataPipe(&pipe, context) : -1;
  if (ret != 0 || pipe == nullptr) {
    SLOG_ERROR(s_logId, "reportid: [%u] CreateDataPipe failed, ret:%d", m_reportId, ret);
    return false;
  }
  // Stored before the callers open the pipe, so that OnOpen recognises it.
  m_pipe = pipe;
  return true;
}

void ThreeCIDHandler::StartGetThreeCIDData() {
  // Set before any step that can fail, so a failed fetch is not started again by a later
  // notification.
  m_started = true;
  m_samples = ThreeCidDataWrite::SamplesOf(m_fileSize);
  // Must precede CreatePipe, which puts the raw writer pointer into the pipe's context.
  m_writer = std::make_unique<ThreeCidDataWrite>(m_samples, &ThreeCIDMemoryManager::Shared());
  if (!CreatePipe()) {
    DisposeError(0);
    return;
  }
  m_pipe->Open();
  if (auto* stats = SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance()) {
    stats->AddTaskStatInfo(m_reportId, "OriginResourcePipeCount", static_cast<int64_t>(1), 1);
  }
}

void ThreeCIDHandler::HandlePipeCanRecvNewData() {
  if (m_sampleCount >= 3) {
    ReleaseDataPipe();
    DoCalc3PartCID();
    return;
  }
  // Middle, tail, head.
  static const int kOrder[3] = {1, 2, 0};
  RangeQueue one(m_samples.Ranges(kOrder[m_sampleCount]));
  const int ret = m_pipe != nullptr ? m_pipe->ChangeRanges(&one) : -1;
  if (ret != 0) {
    SLOG_ERROR(s_logId, "reportid: [%u] change failed:%d", m_reportId, ret);
    DisposeError(2);
  }
}

void ThreeCIDHandler::OnOpen(IDataPipe* pipe) {
  if (pipe != m_pipe) return;
  HandlePipeCanRecvNewData();
}

void ThreeCIDHandler::OnAllDataRecved(IDataPipe* pipe, const range&) {
  if (pipe != m_pipe) return;
  if (m_sampleCount < 3) ++m_sampleCount;
  // Progress clears the count, so the limit applies to failures in a row: four get a new pipe, the
  // fifth ends the job with code 6.
  m_failures = 0;
  HandlePipeCanRecvNewData();
}

void ThreeCIDHandler::OnFailed(IDataPipe* pipe, int error) {
  if (pipe != m_pipe) return;
  SLOG_INFO(s_logId, "reportid: [%u] pipe:%p errorCode:%d", m_reportId, static_cast<void*>(pipe),
            error);
  if (++m_failures >= 5) {
    SLOG_ERROR(s_logId, "PIPE_ERROR_TO_MUCH");
    DisposeError(6);
    return;
  }
  // m_sampleCount and m_writer are kept, so the new pipe's OnOpen asks again for the sample that
  // was interrupted, not for the first one.
  ReleaseDataPipe();
  if (!CreatePipe()) {
    SLOG_ERROR(s_logId, "reportid: [%u] CreateDataPipe failed:%d", m_reportId, 0);
    DisposeError(0);
    return;
  }
  m_pipe->Open();
}

void ThreeCIDHandler::OnReconnect(IDataPipe* pipe) {
  if (pipe != m_pipe) return;
  DisposeError(4);
}

void ThreeCIDHandler::OnFileNotExist(IDataPipe* pipe) {
  if (pipe != m_pipe) return;
  DisposeError(1);
}

void ThreeCIDHandler::DoCalc3PartCID() {
  char* buffer = nullptr;
  uint32_t length = 0;
  // Three finished ranges do not prove that every byte arrived; a gap makes this fail with code 7.
  // Detaching lets the buffer outlive the writer, which is destroyed before the calculation.
  if (m_writer == nullptr || !m_writer->GetCIDData(&buffer, length, true)) {
    SLOG_ERROR(s_logId, "reportid: [%u] GetCIDData failed", m_reportId);
    DisposeError(7);
    return;
  }
  m_writer.reset();
  m_calculator = std::make_unique<DataCalculator>(this);
  const int ret = m_calculator->Calc(buffer, length, DataCalculator::kAdoptedMalloc, &m_calcId);
  if (ret != 0) {
    SLOG_ERROR(s_logId, "reportid: [%u] Calc failed:%d", m_reportId, ret);
    m_calcId = 0;
  }
}

void ThreeCIDHandler::OnCalculatorCalcFinish(uint64_t, int error, const char*, uint32_t,
                                             const uint8_t* digest, uint32_t digestLength) {
  // Zero means nothing is pending, so the destructor will not cancel a finished calculation.
  m_calcId = 0;
  if (error != 0 || digest == nullptr || digestLength < 20) {
    SLOG_ERROR(s_logId, "reportid: [%u] calculation failed:%d", m_reportId, error);
    return;
  }
  // This array lives on the stack, so the listener must copy the digest before it returns.
  char cid[20];
  for (int i = 0; i < 20; ++i) cid[i] = static_cast<char>(digest[i]);
  if (m_listener != nullptr) m_listener->OnGetCidSuccess(cid);
}
