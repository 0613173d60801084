#include "ptl/transport/discovery/ping_server_client.h"

#include "ptl/transport/core/ptl_log.h"
#include "ptl/transport/core/string_utility.h"
#include "ptl/transport/discovery/sender_check.h"
#include "ptl/transport/env/ptl_context.h"
#include "ptl/transport/env/ptl_timing.h"
#include "ptl/transport/udt/udp_transport.h"

namespace PTL {

PingServerClient::PingServerClient(PtlContext* context, PingServerClientEvent* sink)
    : m_context(context),
      m_frame(context->GetAsynFrame()),
      m_transport(context->GetUdpTransport()),
      m_sink(sink),
      m_resolution(context->GetAsynFrame()) {}

PingServerClient::~PingServerClient() { Stop(); }

uint64_t PingServerClient::Now() const { return m_frame->loop.GetTickCount(); }

int PingServerClient::Start() {
  PTL_INFO_THIS;
  if (m_pingTimer != nullptr) return 3;
  m_transport->GetDispatcher()->pingRespHandler = this;
  m_resolution.Open([this] { ResolvePingServerAddr(); });
  m_pingTimer = m_frame->loop.CreateTimer([this](Timer* t) { OnPingTimeout(t); }, 0);
  if (m_serverAddr.family() == AF_INET) return SendPing();
  return ResolvePingServerAddr();
}

void PingServerClient::Stop() {
  if (m_pingTimer == nullptr) return;
  PTL_INFO_THIS;
  m_pingTimer->Release();
  m_pingTimer = nullptr;
  m_unanswered = 0;
  m_onlineSince = 0;
  m_resolution.Close();
  PtlCmdDispatcher* d = m_transport->GetDispatcher();
  if (d != nullptr && d->pingRespHandler == this) d->pingRespHandler = nullptr;
  if (m_serverAddr.family() == AF_INET) SendLogout();
}

void PingServerClient::ForcePing() {
  if (m_pingTimer != nullptr && m_serverAddr.family() == AF_INET) SendPing();
}

void PingServerClient::UpdateProductInfoSet(const ProductInfoSet& set) {
  std::string infos;
  for (const ProductInfo& p : set.products) infos += p.GetDescription() + "; ";
  PTL_INFO_THIS << "m_productFlag:" << set.productFlag
                << ", m_productVersion:" << set.productVersion << ", m_partnerID:" << set.partnerID
                << ", m_version:" << set.version << ", m_productInfoArray:" << infos;
  m_productFlag = set.productFlag;
  m_productVersion = set.productVersion;
  m_partnerID = set.partnerID;
  m_version = set.version;
  m_productInfos = set.products;
}

void PingServerClient::UpdateTransferInfo(const tagPtlTransferInfo& i) {
  PTL_INFO_THIS << "m_downloadBytes:" << i.downloadBytes << ", m_uploadBytes:" << i.uploadBytes
                << ", m_uploadResourceNumber:" << i.uploadResourceNumber
                << ", m_curUploadingNumbers:" << i.curUploadingNumbers
                << ", m_curDownloadTaskNumber:" << i.curDownloadTaskNumber
                << ", m_curUploadingConnectNum:" << i.curUploadingConnectNum
                << ", m_curDownloadSpeed:" << i.curDownloadSpeed
                << ", m_curUploadSpeed:" << i.curUploadSpeed
                << ", m_maxDownloadSpeed:" << i.maxDownloadSpeed
                << ", m_maxUploadSpeed:" << i.maxUploadSpeed
                << ", m_autoUploadSpeedLimit:" << i.autoUploadSpeedLimit
                << ", m_userUploadSpeedLimit:" << i.userUploadSpeedLimit
                << ", m_downloadSpeedLimit:" << i.downloadSpeedLimit;
  m_transferInfo = i;
}

int PingServerClient::ResolvePingServerAddr() {
  ++m_context->GetGlobalStat()->pingServer->resolutions;
  int error =
      m_resolution.Resolve<PingServerClient, &PingServerClient::OnResolvePingServerAddrCallback>(
          this, AF_INET, m_context->GetPingServerHost().c_str(),
          m_context->GetNatCheckServerPort());
  if (error != 0) NotifyError(error);
  return error;
}

void PingServerClient::OnResolvePingServerAddrCallback(int status,
                                                       const std::vector<NetAddr>& addresses) {
  if (int error = m_resolution.Answered(this, status, addresses.size())) {
    NotifyError(error);
    return;
  }
  m_serverAddr = addresses.front();
  m_context->GetGlobalStat()->pingServer->serverIPv4 = m_serverAddr.v4.sin_addr.s_addr;
  if (m_pingTimer != nullptr) SendPing();
}

int PingServerClient::SendPing() {
  PtlContext* c = m_context;
  PtlCmdPing ping;
  ping.peerID = c->GetLocalPeerID();
  ping.internalIP = c->GetLocalIPv4();
  ping.networkSubmask = c->GetSubnetMask();
  ping.listenPort = c->GetTcpIPv4ListenPort();
  ping.productFlag = m_productFlag;
  ping.productVer = m_productVersion;
  for (const SNInfo& sn : c->GetMyIPv4SNInfo()) ping.snArray.push_back(sn.peerID);
  ping.networkType = c->GetNatType();
  ping.upnpIP = c->GetUPnPExternalIP();
  ping.upnpPort = c->GetUPnPUploadPort();
  ping.onlineTime = m_onlineSince == 0 ? 0 : static_cast<uint32_t>((Now() - m_onlineSince) / 1000);
  const tagPtlTransferInfo& t = m_transferInfo;
  ping.downloadBytes = t.downloadBytes;
  ping.uploadBytes = t.uploadBytes;
  ping.uploadResourceNumber = t.uploadResourceNumber;
  ping.curUploadingNumbers = t.curUploadingNumbers;
  ping.curDownloadTaskNumber = t.curDownloadTaskNumber;
  ping.curUploadingConnectNum = t.curUploadingConnectNum;
  ping.curDownloadSpeed = t.curDownloadSpeed;
  ping.curUploadSpeed = t.curUploadSpeed;
  ping.maxDownloadSpeed = t.maxDownloadSpeed;
  ping.maxUploadSpeed = t.maxUploadSpeed;
  ping.autoUploadSpeedLimit = t.autoUploadSpeedLimit;
  ping.userUploadSpeedLimit = t.userUploadSpeedLimit;
  ping.downloadSpeedLimit = t.downloadSpeedLimit;
  ping.peerStatusFlag = c->GetPeerStatusFlag();
  ping.localBindPort = c->GetUdpIPv4ListenPort();
  ping.partnerID = m_partnerID;
  ping.versionString = m_version;
  ping.productInfoArray = m_productInfos;
  ping.localCapability = c->GetLocalCapability();
  uint8_t version = c->GetObscureVersionEx();
  m_transport->SendCommand(m_serverAddr, &ping, version);
  PTL_INFO_THIS << "To:" << NetAddrToString(m_serverAddr) << ", cmd:" << ping.ToString()
                << ", obscureVersion:" << version;
  ++c->GetGlobalStat()->pingServer->pingsSent;
  ++m_unanswered;
  m_lastPingTime = Now();
  m_pingTimer->Start(PtlTiming::Current().pingServerAnswerMs, 0);
  return 0;
}

int PingServerClient::SendLogout() {
  PtlCmdLogout logout;
  logout.ip = m_context->GetLocalIPv4();
  logout.snPeerID = m_context->GetLocalPeerID();
  uint8_t version = m_context->GetObscureVersionEx();
  m_transport->SendCommand(m_serverAddr, &logout, version);
  PTL_INFO_THIS << "To:" << NetAddrToString(m_serverAddr) << ", cmd:" << logout.ToString()
                << ", obscureVersion:" << version;
  return 0;
}

void PingServerClient::OnPingTimeout(Timer*) {
  const PtlTiming& timing = PtlTiming::Current();
  if (m_unanswered >= kMaxUnanswered) {
    PTL_ERROR_THIS << "PingServer timeout exceed limit:" << m_unanswered;
    if (Now() - m_resolution.LastAnswerTime() >= timing.dnsRetryMs && !m_resolution.Waiting()) {
      PTL_ERROR_THIS << "Current IP may be stale. Start DNS to renew IP";
      ResolvePingServerAddr();
    }
    m_unanswered = 0;
    NotifyError(6);
    // The next ping follows a full interval after the last one.
    if (m_pingTimer != nullptr && !m_resolution.Pending()) {
      uint64_t due = m_lastPingTime + timing.pingServerIntervalMs;
      m_pingTimer->Start(due > Now() ? due - Now() : 0, 0);
    }
    return;
  }
  if (m_unanswered == 0) {
    uint64_t due = m_lastPingTime + timing.pingServerIntervalMs;
    if (due > Now())
      m_pingTimer->Start(due - Now(), 0);
    else
      SendPing();
    return;
  }
  SendPing();
}

void PingServerClient::OnReceivePtlCmdPingResp(const PtlCmdPingResp* cmd, const NetAddr* from) {
  // The external address decides whether the peer believes it is behind a
  // NAT: only the ping server it reports to may tell it.
  if (m_serverAddr.family() != AF_INET || !IsSameEndpoint(from, m_serverAddr)) {
    PTL_WARN_THIS << "PingResp not from the ping server: "
                  << (from ? NetAddrToString(*from) : std::string("none"));
    return;
  }
  PTL_INFO_THIS << "externalIP:" << StringUtility::IPToString(cmd->externalIP);
  m_unanswered = 0;
  if (m_onlineSince == 0) m_onlineSince = Now();
  PtlPingServerStat* s = m_context->GetGlobalStat()->pingServer;
  ++s->pingResponses;
  s->externalIPv4 = cmd->externalIP;
  m_sink->OnPingServerSuccess(cmd->externalIP);
}

void PingServerClient::NotifyError(int code) {
  PTL_ERROR_THIS << "errorCode:" << code;
  m_sink->OnPingServerFailed(code);
}

}  // namespace PTL
