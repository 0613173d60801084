#include "ptl/transport/discovery/nat_check_client.h"

#include <cstdlib>

#include "ptl/transport/core/ptl_log.h"
#include "ptl/transport/discovery/sender_check.h"
#include "ptl/transport/discovery/server_resolution.h"
#include "ptl/transport/env/ptl_context.h"
#include "ptl/transport/env/ptl_timing.h"
#include "ptl/transport/udt/udp_transport.h"

namespace PTL {

namespace {

uint32_t RequestFlagOf(uint8_t state) {
  switch (state) {
    case NatCheckClient::kStep1:
      return 4;
    case NatCheckClient::kStep2:
      return 3;
    case NatCheckClient::kStep3:
      return 2;
    default:
      return 0;
  }
}

bool MayEnter(uint8_t from, uint8_t to) {
  switch (to) {
    case NatCheckClient::kIdle:
      return from != NatCheckClient::kIdle;
    case NatCheckClient::kResolving:
      return from == NatCheckClient::kIdle;
    case NatCheckClient::kStep1:
      return from == NatCheckClient::kIdle || from == NatCheckClient::kResolving ||
             from == NatCheckClient::kFailed;
    case NatCheckClient::kStep2:
      return from == NatCheckClient::kStep1;
    case NatCheckClient::kStep3:
      return from == NatCheckClient::kStep2;
    case NatCheckClient::kStep4:
      return from == NatCheckClient::kStep2 || from == NatCheckClient::kStep3;
    case NatCheckClient::kStep5:
      return from == NatCheckClient::kStep4;
    case NatCheckClient::kFailed:
      return from <= NatCheckClient::kStep5;
    case NatCheckClient::kFinished:
      return from >= NatCheckClient::kResolving && from <= NatCheckClient::kFailed;
    default:
      return false;
  }
}

bool IsStep(uint8_t s) { return s >= NatCheckClient::kStep1 && s <= NatCheckClient::kStep5; }

}  // namespace

NatCheckClient::NatCheckClient(PtlContext* context, NatCheckClientEvent* sink)
    : m_context(context),
      m_frame(context->GetAsynFrame()),
      m_transport(context->GetUdpTransport()),
      m_sink(sink) {}

NatCheckClient::~NatCheckClient() {
  if (m_timer != nullptr) m_timer->Release();
  CancelServerResolution(m_frame->loop.Resolver(), m_resolveCookie);
  PtlCmdDispatcher* d = m_transport->GetDispatcher();
  if (d != nullptr && d->bindingResponseHandler == this) d->bindingResponseHandler = nullptr;
}

std::vector<uint16_t> NatCheckClient::ParsePorts(const std::string& text) {
  std::vector<uint16_t> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    std::string item =
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    uint16_t port = static_cast<uint16_t>(std::strtoul(item.c_str(), nullptr, 10));
    if (port != 0) out.push_back(port);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (out.empty()) out.push_back(kDefaultPort);
  return out;
}

uint32_t NatCheckClient::GetSequence() const {
  return ((m_runCount & 0xFF) << 24) | ((m_portIndex & 0xFF) << 16) |
         (static_cast<uint32_t>(m_state) << 8) | (m_retryCount & 0xFF);
}

bool NatCheckClient::CheckSequence(uint32_t sequence) const {
  return (sequence >> 8) == (GetSequence() >> 8);
}

int NatCheckClient::Start() {
  PTL_INFO_THIS << "m_state:" << m_state;
  if (m_state != kIdle) return 3;
  m_transport->GetDispatcher()->bindingResponseHandler = this;
  m_timer = m_frame->loop.CreateTimer([this](Timer* t) { OnBindingRequestTimeout(t); }, 0);
  ++m_runCount;
  ++m_context->GetGlobalStat()->natCheck->starts;
  if (m_serverAddr.family() == AF_INET) {
    EnterAndSend(kStep1);
    return 0;
  }
  return ResolveNatCheckServerAddr();
}

void NatCheckClient::Stop() {
  PTL_INFO_THIS << "m_state:" << m_state;
  if (m_state == kIdle) return;
  m_portIndex = 0;
  m_retryCount = 0;
  m_secondServerAddr = NetAddr();
  m_secondPort = 0;
  m_externalIP = 0;
  m_externalPort = 0;
  m_step4Port = 0;
  m_filteringClass = 0;
  m_mappingClass = 0;
  if (m_timer != nullptr) m_timer->Release();
  m_timer = nullptr;
  CancelServerResolution(m_frame->loop.Resolver(), m_resolveCookie);
  PtlCmdDispatcher* d = m_transport->GetDispatcher();
  if (d != nullptr && d->bindingResponseHandler == this) d->bindingResponseHandler = nullptr;
  EnterState(kIdle, 0);
}

int NatCheckClient::ResolveNatCheckServerAddr() {
  if (m_state != kIdle) return 3;
  EnterState(kResolving, 0);
  int rc = m_frame->loop.Resolver().Resolve(
      AF_INET, m_context->GetNatCheckServerHost().c_str(),
      &OnServerResolved<NatCheckClient, &NatCheckClient::m_resolveCookie,
                        &NatCheckClient::OnResolveNatCheckServerAddrCallback>,
      reinterpret_cast<unsigned long>(this), m_resolveCookie);
  if (rc != 0) {
    PTL_ERROR_THIS << "DNS failed, errorCode:" << rc;
    EnterState(kFailed, 100);
    return 100;
  }
  return 0;
}

void NatCheckClient::OnResolveNatCheckServerAddrCallback(int status,
                                                         const std::vector<NetAddr>& addresses) {
  if (int error = ServerResolutionError(this, status, addresses.size())) {
    EnterState(kFailed, error);
    return;
  }
  const std::string& portsText = m_context->GetNatCheckServerPorts();
  m_serverPorts = ParsePorts(portsText);
  m_portIndex = 0;
  m_serverAddr = addresses.front();
  m_currentPort = m_serverPorts.front();
  m_serverAddr.v4.sin_port = htons(m_currentPort);
  PTL_INFO_THIS << "natCheckServerAddr:" << NetAddrToString(m_serverAddr)
                << ", ports:" << portsText;
  EnterAndSend(kStep1);
}

bool NatCheckClient::EnterAndSend(State to) {
  if (!EnterState(to, 0)) return false;
  SendBindingRequest();
  return true;
}

int NatCheckClient::SendBindingRequest() {
  if (!IsStep(m_state)) {
    PTL_ERROR_THIS << "Invalid call in state:" << m_state;
    return 3;
  }
  PtlCmdBindingRequest req;
  req.sequence = GetSequence();
  req.peerID = m_context->GetLocalPeerID();
  req.requestFlag = RequestFlagOf(m_state);
  NetAddr to = m_serverAddr;
  to.v4.sin_port = htons(m_currentPort);
  PtlNatCheckStat* s = m_context->GetGlobalStat()->natCheck;
  if (m_state == kStep1) {
    s->serverIPv4 = m_serverAddr.v4.sin_addr.s_addr;
    ++s->basicRequests;
  } else if (m_state == kStep4) {
    to.v4.sin_port = htons(m_secondPort);
    ++s->otherPortRequests;
  } else if (m_state == kStep5) {
    to = m_secondServerAddr;
    ++s->otherAddressRequests;
  }
  uint8_t version = m_context->GetObscureVersionEx();
  m_transport->SendCommand(to, &req, version);
  PTL_INFO_THIS << "To:" << NetAddrToString(to) << ", cmd:" << req.ToString()
                << ", obscureVersion:" << version;
  m_timer->Start(PtlTiming::Current().natCheckAnswerMs, 0);
  return 0;
}

void NatCheckClient::OnBindingRequestTimeout(Timer*) {
  if (m_retryCount < kMaxRetries) {
    ++m_retryCount;
    SendBindingRequest();
    return;
  }
  PTL_INFO_THIS << "State:" << m_state << ", retry exceed limit:" << m_retryCount;
  switch (m_state) {
    case kStep1:
      EnterState(kFailed, 6);
      break;
    case kStep2:
      EnterAndSend(kStep3);
      break;
    case kStep3:
      m_filteringClass = 3;
      EnterAndSend(kStep4);
      break;
    case kStep4:
    case kStep5:
      EnterState(kFinished, 0);
      break;
    default:
      break;
  }
}

void NatCheckClient::OnReceivePtlCmdBindingResponse(const PtlCmdBindingResponse* cmd,
                                                    const NetAddr* from) {
  PTL_INFO_THIS << "From:" << (from ? NetAddrToString(*from) : std::string())
                << ", cmd:" << cmd->ToString();
  if (!IsStep(m_state)) return;
  if (!CheckSequence(cmd->sequence) || cmd->peerID != m_context->GetLocalPeerID()) return;
  // The sequence is predictable and the peer id our own: only the server
  // asked, or the second server it named, may answer.
  if (!IsSameHost(from, m_serverAddr) &&
      !(m_secondServerAddr.family() == AF_INET && IsSameHost(from, m_secondServerAddr))) {
    PTL_WARN_THIS << "BindingResponse not from a NAT-check server";
    return;
  }
  PtlNatCheckStat* s = m_context->GetGlobalStat()->natCheck;
  if (m_state == kStep1) ++s->basicResponses;
  if (m_state == kStep4) ++s->otherPortResponses;
  if (m_state == kStep5) ++s->otherAddressResponses;
  if (cmd->isSuccess != 0) {
    EnterState(kFailed, 1);
    return;
  }
  switch (m_state) {
    case kStep1: {
      const uint8_t need = PtlCmdBindingResponse::kMapped | PtlCmdBindingResponse::kSecondServer;
      if ((cmd->segmentFlag & need) != need) return;
      ++s->completeResponses;
      s->serverPort = m_currentPort;
      s->externalIPv4 = cmd->mappedIP;
      in_addr second{};
      second.s_addr = cmd->secondServerIP;
      m_secondServerAddr = NetAddr(second, m_currentPort);
      m_secondPort = cmd->secondServerPort;
      m_externalIP = cmd->mappedIP;
      m_externalPort = cmd->mappedPort;
      m_sink->OnNatCheckGetExternalIP(m_currentPort, cmd->mappedIP, cmd->mappedPort);
      if (m_state != kStep1) return;  // the sink stopped or restarted the check
      if (cmd->mappedIP != 0 && m_context->IsOneOfLocalIPv4(cmd->mappedIP))
        EnterState(kFinished, 0);
      else
        EnterAndSend(kStep2);
      break;
    }
    case kStep2:
      m_filteringClass = 1;
      EnterAndSend(kStep4);
      break;
    case kStep3:
      m_filteringClass = 2;
      EnterAndSend(kStep4);
      break;
    case kStep4:
      m_step4Port = cmd->mappedPort;
      EnterAndSend(kStep5);
      break;
    case kStep5: {
      uint16_t p1 = m_externalPort, p4 = m_step4Port, p5 = cmd->mappedPort;
      if (p4 == p1)
        m_mappingClass = p5 == p1 ? 1 : 2;
      else
        m_mappingClass = p5 == p1 ? 4 : 3;
      EnterState(kFinished, 0);
      break;
    }
    default:
      PTL_ERROR_THIS << "Unexpected error";
  }
}

bool NatCheckClient::EnterState(State to, int errorCode) {
  uint8_t from = m_state;
  if (!MayEnter(from, to)) {
    PTL_WARN_THIS << "Invalid state change, from " << from << " to " << static_cast<uint8_t>(to);
    return false;
  }
  PTL_INFO_THIS << "Change state from " << from << " to " << static_cast<uint8_t>(to);
  m_state = to;
  if (IsStep(from)) {
    m_retryCount = 0;
    if (m_timer != nullptr) m_timer->Stop();
  }
  PtlNatCheckStat* s = m_context->GetGlobalStat()->natCheck;
  if (to == kFinished) {
    uint32_t natType;
    if (m_context->IsOneOfLocalIPv4(m_externalIP)) {
      natType = kNoNat;
    } else {
      natType = m_filteringClass * 65536 + m_mappingClass * 256;
      PTL_INFO_THIS << "NatCheck finish, natType:" << natType;
    }
    ++s->finishedChecks;
    s->natType = natType;
    m_sink->OnNatCheckGetNatType(natType);
  } else if (to == kFailed) {
    if (from == kStep1) {
      ++m_portIndex;
      if (m_portIndex < m_serverPorts.size()) {
        m_currentPort = m_serverPorts[m_portIndex];
        PTL_INFO_THIS << "Change another server port:" << m_currentPort;
        EnterAndSend(kStep1);
        return true;
      }
      m_portIndex = 0;
      m_currentPort = m_serverPorts.empty() ? kDefaultPort : m_serverPorts.front();
    }
    s->natType = 0;
    m_sink->OnNatCheckFailed(errorCode);
  }
  return true;
}

}  // namespace PTL
