#include "http_pipe/ftp_resource.h"

#include <cstdio>

#include "data_pipe/http_log_text.h"
#include "http_pipe/resource_dns_adapter.h"
#include "data_pipe/resource_pipe_events.h"
#include "utility/url_util.h"
#include "utility/speed_controller_injector.h"
#include "utility/pal_http_text.h"
#include "utility/pal_string.h"
#include "utility/pal_time.h"
#include "utility/slog.h"
#include "utility/qj_errno.h"

namespace {

SLogId s_logId("FtpResource");

constexpr int kInconsistent = QJ_ERR_ANSWER_CONTRADICTS;
// Values of m_fileState. Only kFileNotExist is tested, when a new pipe is requested.
constexpr uint32_t kFileReceived = 1;
constexpr uint32_t kFileNotExist = 2;

using FtpResourceOnCreatePipe = resource_events::OnCreatePipe;
using FtpResourceOnPipeOpen = resource_events::OnPipeOpen;
using FtpResourceOnFirstPipeResponse = resource_events::OnFirstPipeResponse;
using FtpResourceOnRecvData = resource_events::OutputData;
using FtpDataPipeOnRecvData = resource_events::NotifyDataPipeRecvData;
using FtpResourceOnAllDataRecved = resource_events::OnAllDataRecved;
using FtpResourceOnErrorEvent = resource_events::OnErrorEvent;
using FtpResourceFileNotExist = resource_events::FileNotExist;
using resource_events::SinkOf;

}  // namespace

// Returns a resource that the caller must delete, or null for any scheme but plain ftp. The error
// pointer is optional; when given, it is written on both paths, with 0 for success.
FtpResource* FtpResource::Create(IDataMemoryManager* memory, IDataManagerWriteData* writer,
                                 SpeedControllerInjector* injector, const Uri& uri,
                                 IResourceEvents* events, int* error) {
  if (uri.schema_type() != SCHEMA_FTP) {
    SLOG_WARN(s_logId, "FTP resource refused: only plain ftp:// is supported (no FTPS), url=[%s]",
              UrlForLog(uri).c_str());
    if (error != nullptr) *error = kSchemeRefused;
    return nullptr;
  }
  if (error != nullptr) *error = 0;
  return new FtpResource(memory, writer, injector, uri, events);
}

FtpResource::FtpResource(IDataMemoryManager* memory, IDataManagerWriteData* writer,
                         SpeedControllerInjector* injector, const Uri& uri, IResourceEvents* events)
    : IResource(memory, writer, injector), IFtpResourceInfo(uri), m_pResourceEvents(events) {
  // 15 bytes fit the longest id exactly: 4 for "ftp:", 10 for the digits of 4294967295 and 1 for
  // the terminating NUL. The hash covers the whole URI text, so equal URIs get equal ids.
  char id[15];
  std::snprintf(id, sizeof(id), "ftp:%u", pal_bkdr_hash(m_uri.to_string().c_str()));
  m_strResourceId = id;
}

// Pipes hold the adapter as a raw pointer, so none of them may use it after this point.
FtpResource::~FtpResource() { delete m_pDnsAdapter; }

// The return value tells whether size is valid. It is written either way, and a known size of 0 is
// a legal answer for an empty file.
bool FtpResource::GetResTargetSize(uint64_t& size) {
  size = m_fileSize;
  return m_bFileSizeKnown;
}

bool FtpResource::GetCanDownloadRanges(RangeQueue& ranges) {
  return resource_events::AddWholeFileRange(ranges);
}

// Whole-millisecond mean over the reported connects: 10 and 15 ms give 25 / 2 = 12. Before the
// first report it is 0, which also avoids dividing by zero.
uint64_t FtpResource::GetAvgConnectTime() {
  return m_connectCount == 0 ? 0 : m_connectTimeTotalMs / m_connectCount;
}

void FtpResource::GetTransferInfo(uint64_t* total, uint64_t* other) {
  resource_events::TransferInfoOf(*this, total, other);
}

void FtpResource::ResetRequestFailCount(IDataPipe*) {
  resource_events::ResetFailCountEverySixSeconds(*this);
}

// Returns 0 with the new pipe in out, or an error that leaves out untouched.
int FtpResource::SubCreateDataPipe(IDataPipe** out, DataPipeContext context) {
  if (m_fileState == kFileNotExist) return -1;
  // An "ftps://" URI given to the constructor directly is still never
  // served in the clear.
  if (m_uri.schema_type() != SCHEMA_FTP) return kSchemeRefused;
  Uri uri;
  GetUri(uri);
  // Made once, for the first pipe, and then shared. The origin flag and DNS option are read only
  // now, so they must be set before the first pipe is created; later changes don't reach the
  // adapter.
  if (m_pDnsAdapter == nullptr)
    m_pDnsAdapter = ResourceDnsAdapter::Make(uri.host(), m_resComeFrom == RCF_ORIGIN, m_dnsOption);
  auto* pipe = new FtpDataPipe(this, this, context.memoryManager, context.memoryFree,
                               context.writeData, m_pDnsAdapter);
  pipe->m_reportId = m_reportId;
  pipe->m_resourceId = GetResourceId();
  pipe->m_resComeFrom = m_resComeFrom;
  pipe->m_socketNativeProp = m_socketNativeProp;
  if (m_pSpeedControllerInjector != nullptr) {
    // Controllers add up: each pipe gets its own, a nonzero strategy id adds that of the strategy,
    // and origin pipes add one more.
    pipe->AddSpeedController(m_pSpeedControllerInjector->GetDataPipeSpeedController(pipe));
    if (m_strategyId != 0)
      pipe->AddSpeedController(
          m_pSpeedControllerInjector->GetStrategySpeedController(m_strategyId));
    // Origin pipes also run under the task's origin controllers once the
    // task has them.
    if (IsOrigin())
      pipe->AddSpeedController(m_pSpeedControllerInjector->GetOriginTaskSpeedController());
  }
  *out = pipe;
  pipe->PostSdAsynEvent(new FtpResourceOnCreatePipe(context.pipeEvents, pipe));
  SLOG_INFO(s_logId, "new P2pDataPipe, ResId=[%llu] PipeId=[%llu] m_currentPipeCount=[%hu]",
            static_cast<unsigned long long>(m_ullResId),
            static_cast<unsigned long long>(pipe->m_ullPipeId), m_currentPipeCount);
  return 0;
}

// The cast holds because SubCreateDataPipe creates nothing but FtpDataPipe objects. The ids are
// logged first, as the pipe is gone afterwards.
void FtpResource::SubDeleteDataPipe(IDataPipe* pipe) {
  SLOG_INFO(s_logId, "ResId=[%llu] PipeId=[%llu]", static_cast<unsigned long long>(m_ullResId),
            static_cast<unsigned long long>(pipe->m_ullPipeId));
  delete static_cast<FtpDataPipe*>(pipe);
}

void FtpResource::OnDnsParseError() {
  m_failureState = kFailDns;
  m_flags |= kFlagConnectFailed;
}

// Reports the address that worked, and OnConnectFailure the one that didn't, so m_remoteAddr must
// be set before the pipe calls either.
void FtpResource::OnConnectSuccess(FtpDataPipe* pipe) {
  if (m_pDnsAdapter != nullptr)
    m_pDnsAdapter->NotifyPipeAddressValid(pipe, pipe->m_remoteAddr, true);
}

void FtpResource::OnConnectFailure(FtpDataPipe* pipe, int code) {
  m_flags |= kFlagConnectFailed;
  OnConnectFailureDetails(code);
  if (m_pDnsAdapter != nullptr)
    m_pDnsAdapter->NotifyPipeAddressValid(pipe, pipe->m_remoteAddr, false);
}

void FtpResource::OnConnectTimeMs(uint64_t ms) {
  m_connectTimeTotalMs += ms;
  ++m_connectCount;
}

// The decoded name can contain any byte, even CR LF from "%0D%0A"; the pipe has to check it before
// sending.
void FtpResource::OnGetUserName(std::string& out) {
  out = url::UrlDecode(m_uri.user());
  if (out.empty()) out = "anonymous";
}

void FtpResource::OnGetPassWord(std::string& out) {
  if (m_uri.user().empty() && m_uri.password().empty()) {
    out = kAnonymousPassword;
    return;
  }
  out = url::UrlDecode(m_uri.password());
}

void FtpResource::OnResourceNotExist(FtpDataPipe* pipe) {
  if (!HasPipe(pipe)) return;
  m_fileState = kFileNotExist;
  pipe->PostSdAsynEvent(new FtpResourceFileNotExist(SinkOf(this, pipe), pipe));
  m_failureState = kFailOther;
}

// The first size reported wins and is announced once. Later pipes must agree: with 1000 stored,
// another 1000 returns 0, while 1200 returns kInconsistent and leaves the stored size unchanged.
int FtpResource::OnPipeGetFileSize(FtpDataPipe* pipe, uint64_t size) {
  if (m_bFileSizeKnown) {
    if (size == m_fileSize) return 0;
    SLOG_ERROR(s_logId, "[OnPipeGetFileSize]recv two file size not eq  current: %lld, new: %lld",
               static_cast<long long>(m_fileSize), static_cast<long long>(size));
    return kInconsistent;
  }
  m_fileSize = size;
  m_bFileSizeKnown = true;
  pipe->PostSdAsynEvent(
      new FtpResourceOnFirstPipeResponse(m_pResourceEvents, this, true, false, size));
  // FTP has no response headers, so a text in HTTP form is made from the size for origin
  // resources. Moving state from 0 to 2 keeps it from being added twice.
  if (m_resComeFrom == RCF_ORIGIN && m_pDownloadHeaders != nullptr &&
      m_pDownloadHeaders->state == 0) {
    std::string text;
    make_http_respone(text, size, std::string());
    m_pDownloadHeaders->state = 2;
    m_pDownloadHeaders->headers.push_back(text);
  }
  return 0;
}

void FtpResource::OnReady(FtpDataPipe* pipe) {
  if (HasPipe(pipe)) pipe->PostSdAsynEvent(new FtpResourceOnPipeOpen(SinkOf(this, pipe), pipe));
}

// Takes over the buffer. For a pipe that no longer belongs to the resource it is freed here, since
// no event would do so; otherwise it goes into the write event together with the pipe's
// memoryFree.
void FtpResource::OnRecvData(FtpDataPipe* pipe, char* buffer, range* r) {
  if (!HasPipe(pipe)) {
    if (pipe->m_pDataMemoryFree != nullptr) pipe->m_pDataMemoryFree->FreeDataBuffer(buffer);
    return;
  }
  m_fileState = kFileReceived;
  m_bStable = true;
  pipe->PostSdAsynEvent(new FtpResourceOnRecvData(pipe->m_pDataManagerWriteData,
                                                  pipe->m_pDataMemoryFree, this, buffer, *r));
  // Posted after the write event, so the data is queued for writing before the receiver's notice
  // of the range.
  pipe->PostSdAsynEvent(new FtpDataPipeOnRecvData(SinkOf(this, pipe), pipe, *r));
  m_speedCalculator.AddBytes(r->len);
  m_totalRecvBytes += r->len;
}

void FtpResource::OnAllDataRecved(FtpDataPipe* pipe, const range& r, bool complete) {
  if (!m_bFileSizeKnown && complete) {
    m_fileSize = r.len;
    pipe->PostSdAsynEvent(
        new FtpResourceOnFirstPipeResponse(m_pResourceEvents, this, true, false, m_fileSize));
    m_bFileSizeKnown = true;
  }
  if (HasPipe(pipe))
    pipe->PostSdAsynEvent(new FtpResourceOnAllDataRecved(SinkOf(this, pipe), pipe, r));
}

// The normal-close code counts as a failure only if the pipe received nothing: after 400000 bytes
// the counter stays, after 0 bytes it goes up. The error event is posted in both cases, because it
// is also how the receiver learns of a normal end.
void FtpResource::OnError(FtpDataPipe* pipe, int code) {
  if (!HasPipe(pipe)) return;
  // The end of a range closes the data connection: not a failed request.
  if (!(code == QJ_ERR_NET_NORMAL_CLOSE && pipe->m_totalRecvBytes > 0)) ++m_requestFailCount;
  pipe->PostSdAsynEvent(new FtpResourceOnErrorEvent(SinkOf(this, pipe), pipe, code));
}
