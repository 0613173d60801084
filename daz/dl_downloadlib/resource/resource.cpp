/*
 * Keeps the books that all kinds of resource share, while creating and deleting the pipe itself is
 * left to the kind through SubCreateDataPipe and SubDeleteDataPipe. A pipe is entered in m_pipes,
 * the resource's pipe count and the engine's count together, and leaves all three together in
 * DeleteDataPipe. The rest measures speed, ranks connect failures and picks the handshake texts.
 */
#include "resource/resource.h"

#include "data_pipe/data_pipe.h"
#include "resource/p2p_resource.h"
#include "utility/data_memory_manager.h"
#include "utility/global_info.h"
#include "utility/pal_time.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"
#include "utility/qj_errno.h"

namespace {
SLogId s_logId("IResource");

TaskMemoryFree* EngineMemoryFree() {
  static TaskMemoryFree instance;
  return &instance;
}

void AddEnginePipeCount(int32_t delta) {
  if (GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance()) info->data_pipe_count += delta;
}
}  // namespace

uint64_t IResource::ms_totalResCount = 0;

IResource::IResource(IDataMemoryManager* memory, IDataManagerWriteData* writer,
                     SpeedControllerInjector* injector)
    : m_memoryManager(memory),
      m_dataWriter(writer),
      m_speedInjector(injector),
      m_resId(ms_totalResCount++) {}

IResource::~IResource() = default;

// The base takes the fields but merges no information, hence false whatever the flag says. A
// define type of 0 in the other does not overwrite one already set.
bool IResource::Update(IResource* other, bool /*merge*/) {
  m_socketOptions = other->m_socketOptions;
  m_reportId = other->m_reportId;
  m_resComeFrom = other->m_resComeFrom;
  m_useStrategy = other->m_useStrategy;
  if (other->m_resAppDefineType != 0) m_resAppDefineType = other->m_resAppDefineType;
  return false;
}

void IResource::ResetRequestFailCount(IDataPipe* /*pipe*/) {
  m_requestFailCount = 0;
  m_requestFailResetTick = pal_current_tick();
}

int IResource::CreateDataPipe(IDataPipe** out, IDataPipeEvents* events) {
  DataPipeContext context{events, m_memoryManager, EngineMemoryFree(), m_dataWriter};
  return CreateDataPipe(out, context);
}

int IResource::CreateDataPipe(IDataPipe** out, DataPipeContext context) {
  IDataPipe* pipe = nullptr;
  int rc = SubCreateDataPipe(&pipe, context);
  if (rc != 0) return rc;
  // A kind that reports success without a pipe is turned into -1 before the books are touched.
  if (pipe == nullptr) return -1;
  if (m_pipeCount++ == 0) m_firstPipeTickMs = static_cast<uint64_t>(pal_current_tick_ms());
  m_everCreatedPipe = true;
  m_pipes.emplace(pipe, context);
  AddEnginePipeCount(1);
  if (out != nullptr) *out = pipe;
  return 0;
}

void IResource::DeleteDataPipe(IDataPipe* pipe) {
  auto it = m_pipes.find(pipe);
  if (pipe == nullptr || it == m_pipes.end()) {
    SLOG_ERROR(s_logId,
               "DeleteDataPipe of a pipe the resource does not hold, ResId=[%llu] pDataPipe=%p",
               static_cast<unsigned long long>(m_resId), static_cast<void*>(pipe));
    return;
  }
  // The order matters: reads are stopped first, then the read-time ranges are copied, and only
  // then is the pipe deleted, since the queue belongs to it.
  pipe->OnReadStop();
  m_readRanges += *pipe->GetReadTimeRangeQueue();
  SubDeleteDataPipe(pipe);
  m_pipes.erase(it);
  AddEnginePipeCount(-1);
  if (m_pipeCount > 0 && --m_pipeCount == 0) {
    // Counts the time with at least one pipe, not the sum over pipes: pipes made at 1000 and 2000
    // ms and deleted at 4000 and 5000 ms add 4000 ms.
    m_pipeAliveMs += static_cast<uint64_t>(pal_current_tick_ms()) - m_firstPipeTickMs;
    m_firstPipeTickMs = 0;
  }
}

uint64_t IResource::GetSpeed() {
  m_lastSpeed = m_speed.GetSpeed(0);
  return m_lastSpeed;
}

uint64_t IResource::GetAvgOnStartSpeed() {
  // Called only to refresh m_lastSpeed; its result is not used.
  GetSpeed();
  return m_speed.GetConservativeSpeed(3000, 0);
}

int IResource::OnConnectFailureDetails(int code) {
  int state = kFailNone;
  if (code == QJ_ERR_CONNECT_FAILED) state = kFailConnect;
  if (code == QJ_ERR_CONNECT_TIMEOUT) state = kFailConnectTimeout;
  if (code == QJ_ERR_CERTIFICATE_FAILURE) state = kFailCertificate;
  // The return value describes this code alone, while the member keeps the highest state: a failed
  // connect after a time-out returns 2 and leaves 3.
  if (state > m_connectState) m_connectState = state;
  return state;
}

const char* IResource::CurrentStateToHttpLine() const {
  // Indexed by connect state, not by the number in the text, so 156 (certificate, state 4) stands
  // before 154 (status, state 5).
  static const char* const kLines[] = {
      "HTTP/1.1 150 UNKNOW",
      "HTTP/1.1 151 RESOURCE DNS ERROR",
      "HTTP/1.1 152 RESOURCE CONNECT ERROR",
      "HTTP/1.1 153 RESOURCE CONNECT TIMEOUT",
      "HTTP/1.1 156 RESOURCE SSL VERIFY CERT ERROR",
      "HTTP/1.1 154 RESOURCE 4XX_5XX",
      "HTTP/1.1 155 RESOURCE OHTER ERROR",
  };
  if (m_connectState < 0 || m_connectState > 6) return kLines[0];
  return kLines[m_connectState];
}

const char* ResourceExtraData::GetVipCdnAuth(P2P_RESOURCE* peer, int& len) {
  len = 0;
  if (peer == nullptr || peer->resComeFrom == RCF_DCDN || peer->phubPeerSubType == 2 ||
      peer->phubPeerSubType == 3) {
    // The pointer leads into the stored string, so it holds only until the text is set again.
    len = static_cast<int>(vipCdnAuth.size());
    return vipCdnAuth.c_str();
  }
  return nullptr;
}

const char* ResourceExtraData::GetTraceInfo(P2P_RESOURCE* /*peer*/, int& len) {
  len = static_cast<int>(traceInfo.size());
  return traceInfo.c_str();
}

const char* ResourceExtraData::GetFlowStrategy(P2P_RESOURCE* peer, int& len) {
  if (peer == nullptr) return nullptr;
  auto it = flowStrategies.find(peer->levelStrategyLevel);
  if (it == flowStrategies.end()) return nullptr;
  len = static_cast<int>(it->second.size());
  return it->second.c_str();
}
