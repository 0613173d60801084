#include "http_pipe/qstp_resource.h"

#include <cstdio>

#include "data_pipe/http_log_text.h"
#include "http_pipe/qstp_data_pipe.h"
#include "data_pipe/qstp_decryptor.h"
#include "http_pipe/resource_dns_adapter.h"
#include "data_pipe/resource_pipe_events.h"
#include "utility/speed_controller_injector.h"
#include "task_stat/strategy_pipe_stat.h"
#include "utility/pal_string.h"
#include "utility/slog.h"

namespace {

SLogId s_logId("QstpResource");

using QstpResourceOnCreatePipe = resource_events::OnCreatePipe;
using QstpResourceOnPipeOpen = resource_events::OnPipeOpen;
using QstpResourceOnFirstPipeResponse = resource_events::OnFirstPipeResponse;
using QstpResourceOutputData = resource_events::OutputData;
using QstpNotifyDataPipeRecvData = resource_events::NotifyDataPipeRecvData;
using QstpResourceOnAllDataRecved = resource_events::OnAllDataRecved;
using QstpResourceOnErrorEvent = resource_events::OnErrorEvent;
using QstpResourceFileNotExist = resource_events::FileNotExist;
using resource_events::SinkOf;

// The origin answered: its owner hears the response code.
class QstpResourceOnOriginResourceResponse : public IAsynEvent {
 public:
  QstpResourceOnOriginResourceResponse(IResourceEvents* owner, IResource* resource, int code)
      : m_owner(owner), m_resource(resource), m_code(code) {}
  void do_execute() override {
    if (m_owner != nullptr) m_owner->OnOriginResourceResponse(m_resource, m_code);
  }

 private:
  IResourceEvents* m_owner;
  IResource* m_resource;
  int m_code;
};

constexpr uint32_t kDataReceived = 1;
constexpr uint32_t kNotExist = 2;

}  // namespace

QstpResource::QstpResource(IDataMemoryManager* memory, IDataManagerWriteData* writer,
                           SpeedControllerInjector* injector, const std::string& url,
                           const Uri& uri, IResourceEvents* events)
    : IResource(memory, writer, injector), m_urlText(url), m_uri(uri), m_events(events) {
  m_initUrl = uri.to_string();
  char id[16];
  std::snprintf(id, sizeof(id), "qstp:%u", resource_events::BkdrHash(m_initUrl));
  m_resKey = id;
  QstpDecryptor::QstpUrlInfo info;
  if (QstpDecryptor::ParseQstpURL(uri, info)) {
    m_uri.set_host(info.host);
    m_uri.set_port(info.port);
    m_fileSize = info.fileSize;
    m_quic = info.quic;
  }
}

QstpResource::~QstpResource() { delete m_dnsAdapter; }

void QstpResource::InitDataDecryptor() {
  if (!IsOrigin()) return;
  QstpDecryptor decryptor;
  Uri uri;
  if (!Uri::ParseUrl(m_urlText, uri)) return;
  decryptor.Init(uri, m_urlText, false);
  StrategyPipeStat::AddTaskStat(m_reportId, "OriginKeyType",
                                static_cast<int64_t>(decryptor.KeyType()), 0);
}

bool QstpResource::GetResTargetSize(uint64_t& size) {
  size = m_fileSize;
  return m_firstResponseSeen;
}

bool QstpResource::GetCanDownloadRanges(RangeQueue& ranges) {
  return resource_events::AddWholeFileRange(ranges);
}

uint64_t QstpResource::GetAvgConnectTime() {
  return m_connectCount == 0 ? 0 : m_connectTimeTotalMs / m_connectCount;
}

void QstpResource::GetTransferInfo(uint64_t* total, uint64_t* other) {
  resource_events::TransferInfoOf(*this, total, other);
}

void QstpResource::ResetRequestFailCount(IDataPipe*) {
  resource_events::ResetFailCountEverySixSeconds(*this);
}

int QstpResource::SubCreateDataPipe(IDataPipe** out, DataPipeContext context) {
  // The host of an IPv6 server keeps its brackets in the URL; the resolver
  // takes the bare address.
  std::string host = m_uri.host();
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  if (m_dnsAdapter == nullptr)
    m_dnsAdapter = ResourceDnsAdapter::Make(host, IsOrigin(), m_dnsOption);
  // The answer has no effect: this engine's QSTP pipes run over TCP.
  (void)m_quicTcp.GetConnType();
  auto* pipe = new QstpDataPipe(this, context.memoryManager, context.memoryFree, context.writeData,
                                m_dnsAdapter);
  m_quicTcp.IncreaseCount(QuicTcpAdapter::kTcp);
  pipe->m_reportId = m_reportId;
  pipe->m_resourceId = GetResourceId();
  pipe->m_resComeFrom = m_resComeFrom;
  pipe->m_socketNativeProp = m_socketNativeProp;
  if (m_pSpeedControllerInjector != nullptr) {
    pipe->AddSpeedController(m_pSpeedControllerInjector->GetDataPipeSpeedController(pipe));
    if (m_strategyId != 0)
      pipe->AddSpeedController(
          m_pSpeedControllerInjector->GetStrategySpeedController(m_strategyId));
    // Origin pipes also run under the task's origin controllers once the
    // task has them.
    if (IsOrigin())
      pipe->AddSpeedController(m_pSpeedControllerInjector->GetOriginTaskSpeedController());
  }
  if (IsOrigin()) {
    pipe->SetConnectTimeout(60000);
    pipe->SetRecvTimeout(60000);
  }
  *out = pipe;
  pipe->PostSdAsynEvent(new QstpResourceOnCreatePipe(context.pipeEvents, pipe));
  SLOG_DEBUG(s_logId, "end, ResId=[%llu] PipeId=[%llu] m_currentPipeCount=[%hu] resid=[%s]",
             static_cast<unsigned long long>(m_ullResId),
             static_cast<unsigned long long>(pipe->m_ullPipeId), m_currentPipeCount,
             UrlForLog(m_uri).c_str());
  return 0;
}

void QstpResource::SubDeleteDataPipe(IDataPipe* pipe) {
  SLOG_INFO(s_logId, "ResId=[%llu] PipeId=[%llu]", static_cast<unsigned long long>(m_ullResId),
            static_cast<unsigned long long>(pipe->m_ullPipeId));
  delete static_cast<QstpDataPipe*>(pipe);
  m_quicTcp.DecreaseCount(QuicTcpAdapter::kTcp);
}

void QstpResource::OnDnsParseError() {
  m_failureState = kFailDns;
  m_flags |= kFlagConnectFailed;
}

void QstpResource::ReportServerAddress(const PAL_IPADDR& address, uint64_t dnsMs) {
  if (!IsOrigin() || m_serverAddressReported) return;
  m_serverAddressReported = true;
  m_serverAddress = address;
  StrategyPipeStat::AddTaskStat(m_reportId, "OriginResourceServerIpAddress", address.toString());
  StrategyPipeStat::AddTaskStat(m_reportId, "OriginDnsTimeMs", static_cast<int64_t>(dnsMs), 0);
}

void QstpResource::CountOriginConnect(const PAL_IPADDR& address, ConnectCount which) {
  if (!IsOrigin() || !m_serverAddressReported || !(address == m_serverAddress)) return;
  static const char* const kKeys[] = {"OriginResourceConnectTotalCount",
                                      "OriginResourceConnectSuccessCount",
                                      "OriginResourceConnectFailCount"};
  StrategyPipeStat::AddTaskStat(m_reportId, kKeys[which], 1, 1);
}

void QstpResource::OnConnectSuccess(QstpDataPipe* pipe, uint64_t connectMs) {
  m_connectTimeTotalMs += connectMs;
  ++m_connectCount;
  m_tcpConnectTotalMs += connectMs;
  ++m_tcpConnectCount;
  StrategyPipeStat::AddTaskStat(m_reportId, "TcpAvgConnectTime",
                                static_cast<int64_t>(m_tcpConnectTotalMs / m_tcpConnectCount), 0);
  if (!HasPipe(pipe)) {
    SLOG_WARN(s_logId,
              "QstpResource::OnConnectSuccess end failed not find pipe, ResId=[%llu] PipeId=[%llu]",
              static_cast<unsigned long long>(m_ullResId),
              static_cast<unsigned long long>(pipe->m_ullPipeId));
    return;
  }
  pipe->PostSdAsynEvent(new QstpResourceOnPipeOpen(SinkOf(this, pipe), pipe));
  if (m_dnsAdapter != nullptr) m_dnsAdapter->NotifyPipeAddressValid(pipe, pipe->m_remoteAddr, true);
}

void QstpResource::OnConnectFailure(QstpDataPipe* pipe, int code) {
  m_flags |= kFlagConnectFailed;
  OnConnectFailureDetails(code);
  if (m_dnsAdapter != nullptr)
    m_dnsAdapter->NotifyPipeAddressValid(pipe, pipe->m_remoteAddr, false);
}

void QstpResource::FirstResponse(QstpDataPipe* pipe, bool complete) {
  if (m_firstResponseSeen) return;
  m_firstResponseSeen = true;
  pipe->PostSdAsynEvent(
      new QstpResourceOnFirstPipeResponse(m_events, this, true, complete, m_fileSize));
}

void QstpResource::OnRecvData(QstpDataPipe* pipe, char* buffer, const range& r) {
  if (!HasPipe(pipe)) {
    SLOG_WARN(s_logId, "QstpResource::OnRecvData end not find pipe, ResId=[%llu] PipeId=[%llu]",
              static_cast<unsigned long long>(m_ullResId),
              static_cast<unsigned long long>(pipe->m_ullPipeId));
    if (pipe->m_pDataMemoryFree != nullptr) pipe->m_pDataMemoryFree->FreeDataBuffer(buffer);
    return;
  }
  m_dataState = kDataReceived;
  if (!m_firstResponseSeen) {
    FirstResponse(pipe, false);
    if (IsOrigin())
      pipe->PostSdAsynEvent(new QstpResourceOnOriginResourceResponse(m_events, this, 0));
  }
  pipe->PostSdAsynEvent(new QstpResourceOutputData(pipe->m_pDataManagerWriteData,
                                                   pipe->m_pDataMemoryFree, this, buffer, r));
  pipe->PostSdAsynEvent(new QstpNotifyDataPipeRecvData(SinkOf(this, pipe), pipe, r));
  m_speedCalculator.AddBytes(r.len);
  m_totalRecvBytes += r.len;
}

void QstpResource::OnAllDataRecved(QstpDataPipe* pipe, const range& r) {
  if (!HasPipe(pipe)) return;
  m_dataState = kDataReceived;
  FirstResponse(pipe, true);
  pipe->PostSdAsynEvent(new QstpResourceOnAllDataRecved(SinkOf(this, pipe), pipe, r));
}

void QstpResource::OnError(QstpDataPipe* pipe, int code) {
  if (!HasPipe(pipe)) {
    SLOG_WARN(s_logId, "QstpResource::OnError end not find pipe, ResId=[%llu] PipeId=[%llu]",
              static_cast<unsigned long long>(m_ullResId),
              static_cast<unsigned long long>(pipe->m_ullPipeId));
    return;
  }
  ++m_requestFailCount;
  if (code == kRefused) {
    if (IsOrigin())
      pipe->PostSdAsynEvent(new QstpResourceOnOriginResourceResponse(m_events, this, code));
    if (m_dataState == kDataReceived) {
      pipe->PostSdAsynEvent(
          new QstpResourceOnErrorEvent(SinkOf(this, pipe), pipe, kFailedAfterData));
    } else {
      m_dataState = kNotExist;
      pipe->PostSdAsynEvent(new QstpResourceFileNotExist(SinkOf(this, pipe), pipe));
    }
  }
  pipe->PostSdAsynEvent(new QstpResourceOnErrorEvent(SinkOf(this, pipe), pipe, code));
}
