/*
 * Drives one probe connection at a time through a small state machine and turns its answers into a
 * congestion verdict. AddAvailableResInfo queues candidates and, when idle, builds a resource and
 * opens a pipe. The handshake leads to TryToRequestBWInfo; AddNetInfo then schedules the next
 * request and runs smoothing, thresholds and congestion, in that order. An answer timeout or a
 * pipe failure drops m_curRes with m_curPipe and turns to the next candidate. m_state gates these
 * steps: a pipe is created only in kIdle, and Stop keeps the queued candidates so that Run can
 * resume with them.
 */
#include "bandwidth_evaluator/bandwidth_evaluator.h"

#include <json/json.h>

#include <algorithm>

#include "resource_builder/resource_builder.h"
#include "task_stat/probe_traffic.h"
#include "utility/setting.h"
#include "utility/speed_controller_injector.h"
#include "utility/global_stat_info.h"
#include "utility/json_text.h"
#include "utility/pal_time.h"
#include "utility/pal_timer.h"
#include "utility/slog.h"
#include "utility/task_data_memory.h"
#include "utility/qj_errno.h"

namespace {
SLogId s_logId("BandWidthEvaluator");

constexpr uint32_t kAnswerTimeoutMs = 2000;
constexpr uint32_t kSampleDelayMs = 500;
constexpr uint32_t kStopDelayMs = 5000;
constexpr size_t kRecentPipeLimit = 60;
constexpr uint32_t kDcdnKind = 128;
BandWidthEvaluatorForm g_form;

uint64_t NowMs() { return static_cast<uint64_t>(pal_current_tick_ms()); }

// Ids of a reserved range, for an engine without a task manager.
uint64_t DefaultTaskId() {
  // Incremented before it is returned, so the base value itself is never handed out.
  static uint64_t next = 0xB0E0000000000000ull;
  return ++next;
}
}  // namespace

uint64_t (*BandWidthEvaluator::s_newTaskId)() = &DefaultTaskId;

namespace {
// The peer statistics leave out the engine's instance's pipes and peers.
bool IsEngineProbePipe(uint64_t pipeId) {
  const BandWidthEvaluator* evaluator = SingletonEx<BandWidthEvaluator>::GetInstance();
  return evaluator != nullptr && evaluator->IsBWEPipe(pipeId);
}
bool IsEngineProbePeer(const std::string& peerKey) {
  return BandWidthEvaluator::IsBWEResKey(peerKey);
}
// The comma expression turns the Install call into an initialiser, so both hooks are registered
// during static initialisation, without any explicit call. The hooks look the evaluator up each
// time they run and answer false when there is none.
const bool s_probeTrafficInstalled =
    (ProbeTraffic::Install(&IsEngineProbePipe, &IsEngineProbePeer), true);
}  // namespace

BandWidthEvaluator::BandWidthEvaluator() {
  Init();
  P2pDataPipe::Listener() = this;
}

BandWidthEvaluator::~BandWidthEvaluator() {
  // A replacement evaluator may be constructed before this one is destroyed and has then
  // registered itself; clearing the listener unconditionally would cut the new one off.
  if (P2pDataPipe::Listener() == this) P2pDataPipe::Listener() = nullptr;
  Stop();
  DeleteCurrent();
  for (BWEP2pResInfo* candidate : m_candidates) delete candidate;
  m_candidates.clear();
}

// Runs from the constructor and again from ResetNetInfo. It leaves the histories, candidates,
// timers and current connection alone, but it does reset m_state and m_curPipeId, which is why
// ResetNetInfo saves those two around the call.
void BandWidthEvaluator::Init() {
  const Setting* setting = SingletonEx<Setting>::GetInstance();
  m_estimate = true;
  m_fullStat = setting != nullptr && setting->GetBandwidthEvaluatorFullStatSwitch();
  m_lowThreshold = setting != nullptr
                       ? setting->GetUInt32("bwe", "uint32_low_rtt_congestion_threshold", 50000000)
                       : 50000000;
  m_highThreshold =
      setting != nullptr
          ? setting->GetUInt32("bwe", "uint32_high_rtt_congestion_threshold", 300000000)
          : 300000000;
  // Until the first sample the threshold sits at the high bound and the smoothed RTT at the low
  // one, so a fresh estimate starts uncongested. With the defaults the first update moves the
  // threshold to (50 ms + 300 ms) / 2 = 175 ms.
  m_congestionThreshold = m_highThreshold;
  m_smoothedRtt = m_lowThreshold;
  m_congested = false;
  m_rttText.reserve(6144);
  m_thresholdText.reserve(4096);
  m_congestionText.reserve(10240);
  m_congestionStartMs = 0;
  m_congestionDurationMs = 0;
  m_state = kIdle;
  m_curPipeId = 0;
  m_ownTaskId = s_newTaskId != nullptr ? s_newTaskId() : 0;
  // The order matters: the injector takes a raw pointer to the calculator, and the builder takes
  // one to the injector.
  m_speed = std::make_unique<SpeedCalculator>(50, 100);
  m_injector = std::make_unique<SpeedControllerInjector>(m_speed.get());
  m_builder = std::make_unique<ResourceBuilder>(this, this, m_injector.get(), this);
}

// Cancelling first means each id variable stands for at most one pending timer. An id of 0 means
// none is pending, and it stays 0 when the thread has no timer service.
void BandWidthEvaluator::StartTimer(uint64_t& id, uint32_t ms) {
  CancelTimer(id);
  if (QJTimer* timers = qj_get_thread_timer())
    id = timers->StartTimer(ms, false, &OnTimer, this, nullptr);
}

void BandWidthEvaluator::CancelTimer(uint64_t& id) {
  if (id == 0) return;
  if (QJTimer* timers = qj_get_thread_timer()) timers->CancelTimer(id);
  id = 0;
}

void BandWidthEvaluator::OnTimer(uint64_t id, void* user1, void*) {
  static_cast<BandWidthEvaluator*>(user1)->HandleTimeout(id);
}

void BandWidthEvaluator::Run() {
  // Done before the state check, so that calling Run on a working evaluator still revokes a
  // pending DelayedStop.
  CancelTimer(m_stopTimer);
  if (m_state != 3 && m_state != kStopped) return;
  m_state = m_curRes != nullptr && m_curPipe != nullptr ? kConnecting : kIdle;
  TryToRequestBWInfo();
}

void BandWidthEvaluator::DelayedStop() {
  if (m_state == 3 || m_state == kStopped) return;
  // Repeated calls restart the countdown, so the stop comes 5 s after the last one unless Run
  // intervenes.
  StartTimer(m_stopTimer, kStopDelayMs);
}

void BandWidthEvaluator::Stop() {
  if (m_state == 3 || m_state == kStopped) return;
  m_state = kStopped;
  CancelTimer(m_answerTimer);
  CancelTimer(m_sampleTimer);
  CancelTimer(m_stopTimer);
  DeleteCurrent();
}

// The pipe goes first because it is released through its resource. Both pointers are cleared, so a
// repeated call does nothing. m_curPipeId and m_state are left for the caller to set.
void BandWidthEvaluator::DeleteCurrent() {
  if (m_curPipe != nullptr && m_curRes != nullptr) m_curRes->DeleteDataPipe(m_curPipe);
  m_curPipe = nullptr;
  delete m_curRes;
  m_curRes = nullptr;
}

// g_form is shared by all instances and read at each use. Changing it while candidates are queued
// would mix the two authorisation modes: a candidate queued under the shared mode carries no
// authorisation of its own.
void BandWidthEvaluator::SetForm(const BandWidthEvaluatorForm& form) { g_form = form; }
const BandWidthEvaluatorForm& BandWidthEvaluator::GetForm() { return g_form; }

int BandWidthEvaluator::AddAvailableResInfo(P2PResourceInfo* info, uint32_t, std::string gcid,
                                            unsigned long long fileSize, std::string vipCdnAuth) {
  if (info == nullptr) return QJ_ERR_NULL_PROTOCOL_PARAM;
  // A duplicate of a queued peer counts as success. Both this return and the full-queue one come
  // before the shared authorisation is touched, so a refused offer does not change it.
  for (BWEP2pResInfo* queued : m_candidates) {
    if (queued->info.peerId == info->peerId) return 0;
  }
  if (m_candidates.size() >= kCandidateLimit) return g_form.fullQueueCode;
  auto* candidate = new BWEP2pResInfo;
  candidate->info = *info;
  // The caller's own source value is ignored; every candidate is labelled with this kind.
  candidate->resComeFrom = kDcdnKind;
  candidate->gcid = std::move(gcid);
  candidate->fileSize = fileSize;
  if (g_form.authPerCandidate) {
    candidate->vipCdnAuth = std::move(vipCdnAuth);
  } else {
    m_extraData.SetVipCdnAuth(vipCdnAuth);
  }
  m_candidates.push_back(candidate);
  // While a connection is in use, or after Stop, the offer just waits in the queue. Only an idle
  // evaluator starts connecting here.
  if (m_state != kIdle) return 0;
  int last = g_form.builderFailCode;
  // A candidate that cannot be built is discarded and the next one tried, but a pipe that cannot
  // be created ends the call at once and leaves the rest queued.
  while (!m_candidates.empty()) {
    BWEP2pResInfo* front = m_candidates.front();
    m_candidates.pop_front();
    const int built = BuildResource(front);
    delete front;
    if (built != 0) {
      last = built;
      continue;
    }
    const int ret = TryToCreatePipe(m_curRes);
    if (ret == 0) return 0;
    SLOG_ERROR(s_logId, "Create Pipe failed, err=%llu", static_cast<unsigned long long>(ret));
    return QJ_ERR_BWE_CREATE_PIPE;
  }
  return g_form.authPerCandidate ? last : g_form.builderFailCode;
}

// Reads the candidate without taking ownership; callers delete it afterwards. On success the new
// resource belongs to m_curRes.
int BandWidthEvaluator::BuildResource(BWEP2pResInfo* candidate) {
  if (candidate == nullptr || m_builder == nullptr) {
    SLOG_ERROR(s_logId, "%s invalid", candidate == nullptr ? "resInfo" : "resBuilder");
    return QJ_ERR_NULL_PROTOCOL_PARAM;
  }
  // Must precede the build, because the builder is handed m_extraData.
  if (g_form.authPerCandidate) m_extraData.SetVipCdnAuth(candidate->vipCdnAuth);
  P2pResource* res =
      m_builder->BuildP2pResource(&candidate->info, candidate->resComeFrom, candidate->gcid,
                                  candidate->fileSize, &m_extraData, 0, nullptr);
  if (res == nullptr) {
    SLOG_ERROR(s_logId, "build res failed");
    return g_form.builderFailCode;
  }
  // The old resource is dropped only once the new one exists, so a failed build leaves the current
  // connection untouched.
  DeleteCurrent();
  res->m_resComeFrom = candidate->resComeFrom;
  res->m_useStrategy = -1;
  res->m_pipeFactory = m_pipeFactory;
  m_curRes = res;
  return 0;
}

int BandWidthEvaluator::TryToCreatePipe(P2pResource* res) {
  if (res == nullptr || m_state != kIdle) return QJ_ERR_NOT_ALLOWED_NOW;
  if (res != m_curRes) {
    DeleteCurrent();
    m_curRes = res;
  }
  IDataPipe* pipe = nullptr;
  const int created = res->CreateDataPipe(&pipe, this);
  // A pipe of another type yields null here; it is then given back to the resource and reported as
  // an offline peer.
  auto* peerPipe = dynamic_cast<P2pDataPipe*>(pipe);
  if (created != 0 || peerPipe == nullptr) {
    if (created == 0 && pipe != nullptr) res->DeleteDataPipe(pipe);
    const int ret = created != 0 ? created : QJ_ERR_PEER_OFFLINE;
    SLOG_ERROR(s_logId, "CreateDataPipe failed, resid=%llu, ret=%d",
               static_cast<unsigned long long>(0), ret);
    return ret;
  }
  m_curPipe = peerPipe;
  // The id is stored before Open, so IsBWEPipe already recognises the pipe while it is opening.
  m_curPipeId = peerPipe->m_ullPipeId;
  const bool recorded = m_recentPipeIds.size() < kRecentPipeLimit;
  if (recorded) m_recentPipeIds.push_back(m_curPipeId);
  const int opened = peerPipe->Open();
  if (opened != 0) {
    SLOG_ERROR(s_logId, "Open datapipe failed, resid=%llu, ret=%d",
               static_cast<unsigned long long>(m_curPipeId), opened);
    res->DeleteDataPipe(peerPipe);
    m_curPipe = nullptr;
    m_curPipeId = 0;
    // Removes exactly the id added above; when the list was already full nothing was added and
    // nothing may be popped.
    if (recorded) m_recentPipeIds.pop_back();
    return opened;
  }
  m_state = kConnecting;
  return 0;
}

// Each candidate taken is used up, whether or not it works. With onlyOne a single failure ends the
// search and the remaining candidates stay queued.
bool BandWidthEvaluator::OpenNextCandidate(bool onlyOne) {
  while (!m_candidates.empty()) {
    BWEP2pResInfo* front = m_candidates.front();
    m_candidates.pop_front();
    const int built = BuildResource(front);
    delete front;
    if (built == 0) {
      const int ret = TryToCreatePipe(m_curRes);
      if (ret == 0) return true;
      if (onlyOne) SLOG_ERROR(s_logId, "TryToCreatePipe failed, ret=%d", ret);
    }
    if (onlyOne) return false;
  }
  return false;
}

// Uses the current pipe if it is still alive, otherwise replaces it from the queue. Handshake,
// sample timer, pipe failure and Run all come through here.
void BandWidthEvaluator::TryToRequestBWInfo() {
  if (m_curPipe != nullptr) {
    const DATA_PIPE_STATE state = m_curPipe->GetPipeState();
    if (state != DPS_CLOSED && state != DPS_ERROR) {
      m_curPipe->RequestBWInfo();
      m_state = kMeasuring;
      StartTimer(m_answerTimer, kAnswerTimeoutMs);
      return;
    }
  }
  DeleteCurrent();
  if (m_candidates.empty()) {
    SLOG_INFO(s_logId, "no avail res");
    m_state = kIdle;
    return;
  }
  // TryToCreatePipe refuses any state but kIdle, so this must be set before a candidate is opened.
  m_state = kIdle;
  if (OpenNextCandidate(false)) {
    m_state = kConnecting;
    // This one timeout covers both the handshake and the wait before it; NotifyHandshakeSucc
    // starts a fresh 2 s for the answer.
    StartTimer(m_answerTimer, kAnswerTimeoutMs);
  }
}

void BandWidthEvaluator::HandleTimeout(uint64_t id) {
  if (id == m_answerTimer) {
    // The timer has already fired, so its id is forgotten first; otherwise a later CancelTimer
    // would act on a spent id.
    m_answerTimer = 0;
    // The peer did not answer in time: try the next candidate.
    DeleteCurrent();
    m_curPipeId = 0;
    m_state = kIdle;
    OpenNextCandidate(true);
  } else if (id == m_sampleTimer) {
    m_sampleTimer = 0;
    TryToRequestBWInfo();
  } else if (id == m_stopTimer) {
    m_stopTimer = 0;
    Stop();
  }
}

void BandWidthEvaluator::OnFailed(IDataPipe* pipe, int) {
  // Events from a pipe that has since been replaced must not tear down its successor.
  if (pipe == nullptr || pipe != m_curPipe) return;
  DeleteCurrent();
  m_state = kIdle;
  CancelTimer(m_answerTimer);
  CancelTimer(m_sampleTimer);
  TryToRequestBWInfo();
}

void BandWidthEvaluator::NotifyHandshakeSucc(P2pDataPipe* pipe) {
  if (pipe == nullptr || pipe != m_curPipe) return;
  m_state = kMeasuring;
  CancelTimer(m_answerTimer);
  TryToRequestBWInfo();
}

void BandWidthEvaluator::AddNetInfo(const std::string& json, unsigned long long pipeId) {
  if (m_state == kIdle || m_state == 3 || m_state == kStopped) return;
  // With no pipe id on record, the first answer's pipe is adopted as the current one.
  if (m_curPipeId == 0) m_curPipeId = pipeId;
  if (pipeId != m_curPipeId) {
    SLOG_ERROR(s_logId, "invalid pipe, m_curPipeId=%llu, new pipeId=%llu", m_curPipeId, pipeId);
    return;
  }
  m_state = kMeasuring;
  CancelTimer(m_answerTimer);
  CancelTimer(m_sampleTimer);
  // Scheduled before the answer is parsed, so an answer without a usable RTT still keeps the cycle
  // going. The download speed is recorded in that case too, so the speed history can be longer
  // than the RTT history.
  StartTimer(m_sampleTimer, kSampleDelayMs);
  GlobalStatInfo* stats = SingletonEx<GlobalStatInfo>::GetInstance();
  Push(m_speedHistory, (stats != nullptr ? stats->GetAllTaskDownloadSpeed() : 0) / 1000);

  const uint64_t rtt = ParseRtt(json);
  if (rtt == 0 || !m_estimate) return;
  UpdateSmoothedRtt(rtt);
  UpdateThresholds();
  UpdateCongestion();
}

// Returns 0 for anything unusable: malformed text, a non-object, a missing member, a string or a
// fraction such as 5.5. The object check must come before the member lookup, which jsoncpp permits
// only on objects.
uint64_t BandWidthEvaluator::ParseRtt(const std::string& json) {
  Json::Value root;
  if (!ParseJsonText(json, root) || !root.isObject() || !root.isMember("rtt")) return 0;
  const Json::Value& value = root["rtt"];
  if (value.isUInt64()) return value.asUInt64();
  // A negative time is no measurement.
  if (value.isInt64() && value.asInt64() > 0) return static_cast<uint64_t>(value.asInt64());
  return 0;
}

void BandWidthEvaluator::UpdateSmoothedRtt(uint64_t sample) {
  Push(m_rttHistory, sample);
  // The further the sample lies from the smoothed value, the less it weighs, which damps outliers.
  // A 90 ms sample against 60 ms gives r = 1.5 and w = 0.3, so the result is 27 + 42 = 69 ms.
  const double r = static_cast<double>(sample) / static_cast<double>(m_smoothedRtt);
  double w = 0.4;
  if (r >= 2 || r <= 0.5) {
    w = 0.2;
  } else if ((r >= 1.5 && r < 2) || (r > 0.5 && r < 0.75)) {
    w = 0.3;
  } else if (r >= 0.75 && r < 1.5) {
    w = 0.5;
  }
  m_smoothedRtt = static_cast<uint64_t>(w * static_cast<double>(sample) +
                                        (1 - w) * static_cast<double>(m_smoothedRtt));
}

void BandWidthEvaluator::UpdateThresholds() {
  const uint64_t s = m_smoothedRtt;
  // Moves a twentieth of the distance. The two branches keep the unsigned subtraction from
  // wrapping, and integer division means a gap under 20 ns causes no movement.
  const auto toward = [](uint64_t from, uint64_t to) -> uint64_t {
    return to >= from ? from + (to - from) / 20 : from - (from - to) / 20;
  };
  // m_congested still holds the previous sample's verdict, since UpdateCongestion runs later.
  // While congested, a high threshold of 300 ms with a smoothed RTT of 200 ms moves to 295 ms.
  if (m_congested) m_highThreshold = toward(m_highThreshold, s);
  // The low threshold falls freely but rises only when the gap to the high one exceeds 250 ms.
  // From 50 ms and 300 ms, a smoothed 30 ms lowers it to 49 ms, while 60 ms leaves it at 50 ms
  // because the gap is exactly 250 ms.
  if (s < m_lowThreshold) {
    m_lowThreshold = toward(m_lowThreshold, s);
  } else if (s > m_lowThreshold && m_highThreshold > m_lowThreshold + 250000000) {
    m_lowThreshold = toward(m_lowThreshold, s);
  }
  // The high threshold can sink below the low one while following a falling RTT. With 48 ms high
  // and 50 ms low, the low one becomes 24 ms and the mean 36 ms.
  if (m_highThreshold < m_lowThreshold) m_lowThreshold = m_highThreshold / 2;
  m_congestionThreshold = (m_lowThreshold + m_highThreshold) / 2;
  Push(m_thresholdHistory, m_congestionThreshold);
}

void BandWidthEvaluator::UpdateCongestion() {
  const uint64_t now = NowMs();
  // Equality counts as uncongested. Leaving congestion adds the time since m_congestionStartMs to
  // the total; entering it only records the start.
  if (m_congestionThreshold >= m_smoothedRtt) {
    if (m_congested) m_congestionDurationMs += now - m_congestionStartMs;
    m_congested = false;
    Push(m_congestionHistory, 0u);
    return;
  }
  if (!m_congested) {
    m_congestionStartMs = now;
    m_congested = true;
  }
  Push(m_congestionHistory, 1u);
}

// Adds the running interval to the total and moves its start to nowMs, so no time is counted
// twice. Congestion starting at 1000 and queried at 1300 adds 300; if it ends at 1500,
// UpdateCongestion adds the remaining 200.
void BandWidthEvaluator::UpdateCongestionDuration(uint64_t nowMs) {
  if (!m_congested) return;
  if (nowMs > m_congestionStartMs) m_congestionDurationMs += nowMs - m_congestionStartMs;
  m_congestionStartMs = nowMs;
}

uint64_t BandWidthEvaluator::GetCongestionDuration() {
  UpdateCongestionDuration(NowMs());
  return m_congestionDurationMs;
}

bool BandWidthEvaluator::IsBWERes(std::string key) const {
  if (m_curRes != nullptr && m_curRes->m_resKey == key) return true;
  for (const BWEP2pResInfo* candidate : m_candidates) {
    if (candidate->info.peerId == key) return true;
  }
  return false;
}

int BandWidthEvaluator::TryToSaveBWData() {
  SerializeData();
  return 0;
}

// Rebuilds the texts from the histories without consuming them. Values end with a comma, and
// nanoseconds are cut to whole milliseconds, so 1999999 is written as "1,".
void BandWidthEvaluator::SerializeData() {
  m_rttText.clear();
  m_congestionText.clear();
  m_speedText.clear();
  m_thresholdText.clear();
  for (uint64_t v : m_rttHistory) m_rttText += std::to_string(v / 1000000) + ",";
  for (uint32_t v : m_congestionHistory) m_congestionText += v != 0 ? "1," : "0,";
  for (uint64_t v : m_speedHistory) m_speedText += std::to_string(v) + ",";
  for (uint64_t v : m_thresholdHistory) m_thresholdText += std::to_string(v / 1000000) + ",";
}

void BandWidthEvaluator::ResetNetInfo() {
  // The connection, its timers and the candidates stay; the estimate
  // starts afresh.
  const uint32_t state = m_state;
  const unsigned long long pipeId = m_curPipeId;
  Init();
  m_state = state;
  m_curPipeId = pipeId;
  m_rttHistory.clear();
  m_thresholdHistory.clear();
  m_congestionHistory.clear();
  m_speedHistory.clear();
}

// A thread without a memory manager is not held back here; AllocDataBuffer then reports
// QJ_ERR_NO_MEMORY.
bool BandWidthEvaluator::CanAllocDataBuffer(unsigned) {
  TaskDataMemroy* memory = qj_get_thread_task_memory_manager();
  return memory == nullptr || !memory->IsUseTooMuchMemory(m_ownTaskId);
}

int32_t BandWidthEvaluator::AllocDataBuffer(char** out, unsigned size, int noQuota,
                                            const char* file, int line) {
  TaskDataMemroy* memory = qj_get_thread_task_memory_manager();
  if (memory == nullptr) return QJ_ERR_NO_MEMORY;
  return memory->AllocMemory(m_ownTaskId, out, size, noQuota, file, line);
}

// Only the network-information answers matter to the estimate, so payload is freed unread. The
// caller's pointer is cleared to keep it from using or freeing the buffer again.
void BandWidthEvaluator::OutputDataAndReleaseBuffer(IResource*, char** buffer, uint64_t, uint32_t) {
  if (buffer == nullptr || *buffer == nullptr) return;
  m_memoryFree.FreeDataBuffer(*buffer);
  *buffer = nullptr;
}
