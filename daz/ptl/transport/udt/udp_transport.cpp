#include "ptl/transport/udt/udp_transport.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <vector>

#include "ptl/transport/core/ptl_log.h"
#include "ptl/transport/core/transport_form.h"

namespace PTL {
namespace {

constexpr uint8_t kVersions[] = {1, 2, 3, 41, 42, 43};

}  // namespace

UdpTransport::~UdpTransport() {
  m_liveSockets.clear();
  m_algorithms.clear();
  for (auto& set : m_recvAlgorithms) set.clear();
}

int UdpTransport::Open(uint32_t bindIPv4, uint16_t firstPort, uint16_t lastPort) {
  if (m_pUdpIPv4Socket != nullptr || m_pUdpIPv6Socket != nullptr) return 0;
  int rc = InitSockets(bindIPv4, firstPort, lastPort);
  if (rc != 0) return rc;
  m_bindIPv4 = bindIPv4;
  m_firstPort = firstPort;
  m_lastPort = lastPort;
  m_dispatcher = std::make_unique<PtlCmdDispatcher>();
  for (uint8_t v : kVersions) {
    // An older transport neither sends nor reads the version-4 family.
    if (v > 3 && !GetTransportForm().knowsVersion4) continue;
    m_algorithms[v].reset(ObscureAlgorithm::CreateAlgorithm(v));
    for (auto& set : m_recvAlgorithms) set[v].reset(ObscureAlgorithm::CreateAlgorithm(v));
  }
  return 0;
}

void UdpTransport::Close() {
  if (m_closed) return;
  m_closed = true;
  UninitSockets();
}

int UdpTransport::InitFamily(bool isIPv4, uint32_t bindIPv4, uint16_t preferredPort,
                             uint16_t firstPort, uint16_t lastPort) {
  UdpSocket*& socket = isIPv4 ? m_pUdpIPv4Socket : m_pUdpIPv6Socket;
  uint16_t& port = isIPv4 ? m_ipv4Port : m_ipv6Port;
  int err = 0;
  socket = m_loop->CreateUdpSocket(
      [this](UdpSocket* s, int status, unsigned long user) { OnSend(s, status, user); },
      [this](UdpSocket* s, long n, unsigned char* d, const NetAddr* f, int fl) {
        OnRecv(s, n, d, f, fl);
      },
      [this](UdpSocket* s) { OnClose(s); }, reinterpret_cast<unsigned long>(this), kRecvBufSize,
      err);
  if (socket == nullptr) {
    if (isIPv4) {
      PTL_ERROR_THIS << "CreateUdpSocket failed, ipv4InitResult:" << err;
    } else {
      PTL_ERROR_THIS << "CreateUdpSocket failed, ipv6InitResult:" << err;
    }
    port = 0;
    return err;
  }
  if (isIPv4) {
    PTL_INFO_THIS << "CreateUdpSocket m_pUdpIPv4Socket:" << static_cast<const void*>(socket);
  } else {
    PTL_INFO_THIS << "CreateUdpSocket m_pUdpIPv6Socket:" << static_cast<const void*>(socket);
  }
  m_liveSockets.insert(socket);
  socket->SetBeforeSend([this] { FinishHeld(); });
  uint16_t bound = 0;
  err = BindSocket(isIPv4, bindIPv4, preferredPort, firstPort, lastPort, bound);
  if (err != 0) {
    CloseSocket(socket);
    port = 0;
    return err;
  }
  port = bound;
  socket->SetKernelBufferSize(kKernelBufSize);
  err = socket->StartRecv();
  if (err != 0) {
    if (isIPv4) {
      PTL_ERROR_THIS << "StartRecv failed, ipv4InitResult:" << err;
    } else {
      PTL_ERROR_THIS << "StartRecv failed, ipv6InitResult:" << err;
    }
    CloseSocket(socket);
    port = 0;
  }
  return err;
}

int UdpTransport::InitSockets(uint32_t bindIPv4, uint16_t firstPort, uint16_t lastPort) {
  int v4 = InitFamily(true, bindIPv4, m_ipv4Port, firstPort, lastPort);
  // Both families on one port number where they can.
  uint16_t preferred6 = m_ipv6Port != 0 ? m_ipv6Port : m_ipv4Port;
  int v6 = InitFamily(false, 0, preferred6, firstPort, lastPort);
  if (v6 == 0 && m_pUdpIPv6Socket != nullptr) return 0;
  return v4;
}

void UdpTransport::UninitSockets() {
  m_ahead = Ahead();
  CloseSocket(m_pUdpIPv4Socket);
  CloseSocket(m_pUdpIPv6Socket);
}

int UdpTransport::BindSocket(bool isIPv4, uint32_t ip, uint16_t preferredPort, uint16_t firstPort,
                             uint16_t lastPort, uint16_t& boundPort) {
  UdpSocket* socket = isIPv4 ? m_pUdpIPv4Socket : m_pUdpIPv6Socket;
  std::vector<uint16_t> candidates;
  if (preferredPort != 0) candidates.push_back(preferredPort);
  // A 32-bit counter, so that a range ending at 65535 ends there.
  for (uint32_t p = firstPort; p <= lastPort; ++p) {
    if (p != preferredPort || preferredPort == 0) candidates.push_back(static_cast<uint16_t>(p));
  }
  int rc = kFailure;
  for (size_t i = 0; i < candidates.size(); ++i) {
    uint16_t port = candidates[i];
    NetAddr addr;
    if (isIPv4) {
      in_addr a;
      a.s_addr = ip;
      addr = NetAddr(a, port);
    } else {
      addr = NetAddr(in6addr_any, port, 0);
    }
    unsigned flags = isIPv4 ? 0 : UV_UDP_IPV6ONLY;
    if (i == 0 && preferredPort != 0) flags |= UV_UDP_REUSEADDR;
    rc = socket->BindAddr(addr, flags);
    if (rc == UV_EADDRINUSE) continue;
    if (rc != 0) break;
    if (port == 0) {
      NetAddr local;
      int nameRc = socket->GetSockName(local);
      if (nameRc != 0) {
        PTL_ERROR_THIS << "isIPv4:" << static_cast<unsigned>(isIPv4)
                       << ", getSockNameResult:" << nameRc;
        return nameRc;
      }
      port = local.port();
    }
    boundPort = port;
    PTL_INFO_THIS << "isIPv4:" << static_cast<unsigned>(isIPv4)
                  << ", boundPort:" << static_cast<unsigned>(port);
    return 0;
  }
  PTL_ERROR_THIS << "isIPv4:" << static_cast<unsigned>(isIPv4) << ", bindResult:" << rc;
  return rc;
}

void UdpTransport::CloseSocket(UdpSocket*& socket) {
  if (socket == nullptr) return;
  PTL_INFO_THIS << "udpSocket:" << static_cast<const void*>(socket);
  FinishHeld();
  socket->Close();
  socket = nullptr;
}

void UdpTransport::OnClose(UdpSocket* socket) {
  PTL_INFO_THIS << "pSocket:" << static_cast<const void*>(socket);
  m_liveSockets.erase(socket);
  socket->Release();
  if (m_liveSockets.empty()) {
    m_dispatcher.reset();
    m_algorithms.clear();
    for (auto& set : m_recvAlgorithms) set.clear();
  }
}

void UdpTransport::EndSendRun() {
  if (m_sendRuns > 0 && --m_sendRuns == 0) FinishHeld();
}

void UdpTransport::FinishHeld() {
  if (m_held.datagram == nullptr) return;
  m_held.algorithm->EncryptRun(m_held.run, m_held.in, m_held.out, m_held.length);
  m_held = HeldPayload();
}

void UdpTransport::OnSend(UdpSocket*, int, unsigned long userData) {
  m_buffers.Give(reinterpret_cast<uint8_t*>(userData));
}

int UdpTransport::EncodeCommand(const PtlCmd* cmd, uint8_t obscureVersion, uint8_t** out,
                                uint32_t& outLen) {
  return Encode(cmd, obscureVersion, out, outLen, nullptr);
}

int UdpTransport::Encode(const PtlCmd* cmd, uint8_t obscureVersion, uint8_t** out, uint32_t& outLen,
                         HeldPayload* held) {
  uint32_t length = cmd->GetLength();
  uint8_t* buf = m_buffers.Take(length + ObscureAlgorithm::kMaxKeyLength);
  if (buf == nullptr) return kFailure;
  unsigned prefix = 0;
  ObscureAlgorithm::Algorithm* alg = nullptr;
  auto it = m_algorithms.find(obscureVersion);
  if (it != m_algorithms.end() && it->second) {
    alg = it->second.get();
    // Every datagram carries its own key, all of the longest length: the
    // datagrams of a stream keep one length and leave in runs.
    alg->CreateKeyOfLength(ObscureAlgorithm::kMaxKeyLength, buf, prefix);
  }
  // A scrambled payload (a stream's data, nearly all that is sent) goes
  // from the caller's bytes straight into the datagram: the fields are
  // scrambled in place and the payload on its way in, one pass over it
  // instead of a copy and a pass; the keystream runs on across the two.
  uint32_t trailing = 0;
  const uint8_t* payload = alg != nullptr ? cmd->TrailingBytes(trailing) : nullptr;
  uint32_t written = 0;
  int rc = payload != nullptr ? cmd->EncodeLeavingTrailing(buf + prefix, length, &written)
                              : cmd->Encode(buf + prefix, length, &written);
  if (rc != 0 || written < trailing) {
    m_buffers.Give(buf);
    return rc != 0 ? rc : kFailure;
  }
  if (alg != nullptr) {
    const uint32_t fields = written - trailing;
    alg->Encrypt(buf + prefix, buf + prefix, fields);
    if (payload != nullptr && held != nullptr && trailing >= kPairedPayloadMin) {
      held->algorithm = alg;
      alg->SaveRun(held->run);
      held->in = payload;
      held->out = buf + prefix + fields;
      held->length = trailing;
      held->datagram = buf;
    } else if (payload != nullptr) {
      alg->Encrypt(payload, buf + prefix + fields, trailing);
    }
  }
  *out = buf;
  outLen = prefix + written;
  return 0;
}

int UdpTransport::SendCommand(const NetAddr& to, const PtlCmd* cmd, uint8_t obscureVersion) {
  UdpSocket* socket = nullptr;
  if (to.family() == AF_INET6) {
    socket = m_pUdpIPv6Socket;
  } else if (to.family() == AF_INET) {
    socket = m_pUdpIPv4Socket;
  }
  if (socket == nullptr || cmd == nullptr) return kFailure;
  uint8_t* buf = nullptr;
  uint32_t len = 0;
  // A stream's data datagrams each scramble under a key of their own, so
  // their keystreams are apart and two of them are made side by side in
  // the time of one. A data datagram is handed to its socket with its
  // payload still to scramble; the next one scrambles both, and the socket
  // has the one left over finished before its datagrams leave (at the end
  // of the send run at the latest). Same bytes on the wire.
  HeldPayload mine;
  if (Encode(cmd, obscureVersion, &buf, len, m_sendRuns > 0 ? &mine : nullptr) != 0)
    return kFailure;
  if (mine.datagram != nullptr) {
    if (m_held.datagram != nullptr && m_held.algorithm == mine.algorithm &&
        m_held.run.length == mine.run.length) {
      mine.algorithm->EncryptRunPair(m_held.run, m_held.in, m_held.out, m_held.length, mine.run,
                                     mine.in, mine.out, mine.length);
      m_held = HeldPayload();
    } else {
      FinishHeld();
      m_held = mine;
    }
  }
  int rc = socket->Send(to, buf, len, reinterpret_cast<unsigned long>(buf));
  if (rc < 0) {
    if (m_held.datagram == buf) m_held = HeldPayload();
    m_buffers.Give(buf);
    return rc;
  }
  // The senders log what they send where that is wanted; data and acks go
  // unlogged.
  return 0;
}

PtlCmd* UdpTransport::ParseCommand(const uint8_t* data, uint32_t len) {
  if (data == nullptr || len <= 4) return nullptr;
  PtlCmd* cmd = PtlCmdFactory::CreatePtlCmd(data[4]);
  if (cmd == nullptr) return nullptr;
  if (cmd->Decode(data, len, nullptr) != 0) {
    delete cmd;
    return nullptr;
  }
  return cmd;
}

void UdpTransport::DispatchCommand(PtlCmd* cmd, const NetAddr* from, uint8_t obscureVersion) {
  if (m_dispatcher) m_dispatcher->DispatchCommand(cmd, from, obscureVersion);
}

void UdpTransport::OnRecv(UdpSocket* socket, long nread, unsigned char* data, const NetAddr* from,
                          int) {
  if (nread <= 0) {
    if (nread == UV_ENOTCONN && !m_closed && GetTransportForm().recreateSocketsOnError &&
        (socket == m_pUdpIPv4Socket || socket == m_pUdpIPv6Socket)) {
      PTL_ERROR_THIS << "OnRecv failed, error:" << static_cast<long long>(nread)
                     << ", Recreate sockets";
      UninitSockets();
      InitSockets(m_bindIPv4, m_firstPort, m_lastPort);
    }
    return;
  }
  if (nread < 5 || from == nullptr) return;
  const uint32_t len = static_cast<uint32_t>(nread);
  Opened o;
  if (m_ahead.socket == socket && m_ahead.data == data && m_ahead.len == len) {
    o = m_ahead.opened;
  } else {
    o = OpenDatagram(data, len, 0);
  }
  m_ahead = Ahead();
  if (o.payloadAlgorithm != nullptr) OpenAhead(socket, o);
  if (o.plainLen <= 4) return;
  if (o.plain[4] == kCmdAdvancedData) {
    // Decoded on the stack: the command lives only during its dispatch
    // either way.
    PtlCmdAdvancedData cmd;
    if (cmd.Decode(o.plain, o.plainLen, nullptr) != 0) return;
    cmd.scrambledBy = o.payloadAlgorithm;
    DispatchCommand(&cmd, from, o.version);
    return;
  }
  std::unique_ptr<PtlCmd> cmd(ParseCommand(o.plain, o.plainLen));
  if (!cmd) return;
  DispatchCommand(cmd.get(), from, o.version);
}

namespace {
// A data command's fields, ahead of its payload.
uint32_t DataFields() {
  static const uint32_t n = PtlCmdAdvancedData().GetLength();
  return n;
}
}  // namespace

UdpTransport::Opened UdpTransport::OpenDatagram(unsigned char* data, uint32_t len, uint8_t set) {
  Opened o;
  o.plain = data;
  o.plainLen = len;
  o.set = set;
  unsigned char version = ObscureAlgorithm::VersionBits(data);
  ObscureAlgorithm::AdjustAlgorithm4ObscureVersion(version, data, len);
  auto it = m_recvAlgorithms[set].find(version);
  if (it == m_recvAlgorithms[set].end() || !it->second) return o;
  ObscureAlgorithm::Algorithm* alg = it->second.get();
  unsigned prefix = 0;
  if (!alg->CreateKey(data, len, nullptr, prefix)) return o;
  o.plain = data + prefix;
  o.plainLen = len - prefix;
  o.version = version;
  // The fields of a data command (the stream's data: most of what arrives)
  // are unscrambled here and its payload later, straight into its reader's
  // buffer or beside another's; everything else is unscrambled here whole.
  const uint32_t fields = DataFields();
  const uint32_t head = o.plainLen < fields ? o.plainLen : fields;
  alg->Decrypt(o.plain, o.plain, head);
  if (head == fields && o.plain[4] == kCmdAdvancedData) {
    o.payloadAlgorithm = alg;
  } else {
    alg->Decrypt(o.plain + head, o.plain + head, o.plainLen - head);
  }
  return o;
}

void UdpTransport::OpenAhead(UdpSocket* socket, Opened& mine) {
  const unsigned char* next = nullptr;
  long count = 0;
  if (socket == nullptr || !socket->PeekNext(next, count) || count < 5) return;
  ObscureAlgorithm::Algorithm::RunState run;
  mine.payloadAlgorithm->SaveRun(run);
  // The other set: `mine`'s algorithm keeps standing where it is.
  const uint8_t set = static_cast<uint8_t>(1 - mine.set);
  m_ahead.socket = socket;
  m_ahead.data = next;
  m_ahead.len = static_cast<uint32_t>(count);
  m_ahead.opened = OpenDatagram(const_cast<unsigned char*>(next), m_ahead.len, set);
  Opened& theirs = m_ahead.opened;
  if (theirs.payloadAlgorithm == nullptr || theirs.version != mine.version) return;
  ObscureAlgorithm::Algorithm::RunState runAhead;
  theirs.payloadAlgorithm->SaveRun(runAhead);
  const uint32_t fields = DataFields();
  const uint32_t n = mine.plainLen - fields, nAhead = theirs.plainLen - fields;
  if (runAhead.length != run.length || n < kPairedPayloadMin || nAhead < kPairedPayloadMin) return;
  unsigned char* payload = mine.plain + fields;
  unsigned char* payloadAhead = theirs.plain + fields;
  mine.payloadAlgorithm->DecryptRunPair(run, payload, payload, n, runAhead, payloadAhead,
                                        payloadAhead, nAhead);
  mine.payloadAlgorithm = nullptr;
  theirs.payloadAlgorithm = nullptr;
  m_pairedPayloads += 2;
}

int UdpTransport::GetIPv4SockName(NetAddr& out) const {
  return m_pUdpIPv4Socket ? m_pUdpIPv4Socket->GetSockName(out) : kFailure;
}

int UdpTransport::GetIPv6SockName(NetAddr& out) const {
  return m_pUdpIPv6Socket ? m_pUdpIPv6Socket->GetSockName(out) : kFailure;
}

}  // namespace PTL
