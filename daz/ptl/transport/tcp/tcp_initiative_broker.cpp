#include "ptl/transport/tcp/tcp_initiative_broker.h"

#include <cstring>
#include <random>

#include "ptl/transport/core/event_loop.h"
#include "ptl/transport/core/ptl_log.h"
#include "ptl/transport/core/tcp_listen_socket.h"
#include "ptl/transport/core/tcp_socket.h"
#include "ptl/transport/core/transport_form.h"
#include "ptl/transport/env/ptl_context.h"
#include "ptl/transport/protocol/ptl_cmd_dispatcher.h"
#include "ptl/transport/tcp/tcp_obscure_socket.h"
#include "ptl/transport/udt/transfer_layer_control.h"
#include "ptl/transport/udt/udt_transport_link.h"

namespace PTL {

namespace {

void ShutCloseRelease(TcpObscureSocket* s) {
  s->SetBindData(0);
  s->ShutDown([](TcpObscureSocket*, int) {});
  s->Close([](TcpObscureSocket* closed) { closed->Release(); });
}

uint32_t RandomSeqStart() {
  std::random_device rd;
  return static_cast<uint32_t>(rd());
}

std::pair<uint32_t, uint16_t> Key(const NetAddr& a) { return {a.v4.sin_addr.s_addr, a.port()}; }

}  // namespace

// ---- acceptor ----

TcpBrokerAcceptor::TcpBrokerAcceptor(PtlAsynFrame* frame, OnAccept cb, uintptr_t user)
    : m_loop(&frame->loop), m_clock(&frame->clocks.clock), m_cb(cb), m_user(user) {}

TcpBrokerAcceptor::~TcpBrokerAcceptor() { Close(); }

int TcpBrokerAcceptor::Init(uint32_t bindIP, uint16_t portBeg, uint16_t portLast,
                            uint32_t backlog) {
  PTL_INFO_THIS << "bindIp:" << INETToString(AF_INET, &bindIP) << ", portBeg:" << portBeg
                << ", portLast:" << portLast << ", backlog:" << backlog;
  NetIP ip;
  ip.family = AF_INET;
  std::memcpy(ip.address, &bindIP, 4);
  int rc = CreateListenSocket(
      m_loop, ip, portBeg, portLast, backlog,
      [this](TcpListenSocket* l, int status, TcpSocket* s) { OnNewTcpSocket(l, status, s); },
      reinterpret_cast<uintptr_t>(this), m_listen, m_port);
  PTL_INFO_THIS << "Result: " << rc << ". Listen port: " << m_port;
  return rc;
}

void TcpBrokerAcceptor::OnNewTcpSocket(TcpListenSocket* listen, int status, TcpSocket* socket) {
  if (status != 0) {
    PTL_WARN_THIS << "Accept an error socket. error code: " << status;
    return;
  }
  PTL_INFO_THIS << "pListenSocket:" << static_cast<const void*>(listen) << ", status:" << status
                << ", pNewSock:" << static_cast<const void*>(socket);
  auto* s = new TcpObscureSocket(socket, TcpObscureSocket::kFollowPeer, 0);
  auto* ctx = new SocketCtx{this, m_loop->GetTickCount(), s};
  m_sockets[s] = ctx;
  s->SetBindData(reinterpret_cast<uintptr_t>(ctx));
  s->SetRecvAllocator(&TcpBrokerAcceptor::OnRecvAlloc, reinterpret_cast<unsigned long>(ctx));
  if (!m_watching) {
    m_watch = m_clock->WatchTick(
        [](Clock*, uint64_t now, unsigned long user) {
          reinterpret_cast<TcpBrokerAcceptor*>(user)->OnClockTick(now);
        },
        reinterpret_cast<unsigned long>(this));
    m_watching = true;
  }
  int rc = s->StartRecv(&TcpBrokerAcceptor::OnRecvData);
  if (rc != 0) {
    PTL_WARN_THIS << "Receiving operation fail. error code: " << rc << ". Socket: " << PeerText(s);
    DiscardSocket(ctx);
  }
}

void TcpBrokerAcceptor::OnRecvAlloc(void*& buf, size_t& len, unsigned long user) {
  auto* ctx = reinterpret_cast<SocketCtx*>(user);
  buf = ctx->reader.Free();
  len = ctx->reader.Room();
}

void TcpBrokerAcceptor::OnRecvData(TcpObscureSocket* s, int status, uint8_t*, size_t n) {
  auto* ctx = reinterpret_cast<SocketCtx*>(s->GetBindData());
  if (ctx == nullptr) return;
  TcpBrokerAcceptor* self = ctx->acceptor;
  if (status != 0) {
    PTL_WARN << "Receiving fail. error code: " << status << ". Socket: " << PeerText(s);
    self->DiscardSocket(ctx);
    return;
  }
  if (n == 0) return;
  const BrokerControlReader::Step step = ctx->reader.Add(n);
  switch (step) {
    case BrokerControlReader::kWait:
      return;
    case BrokerControlReader::kDone: {
      uint32_t seq = ctx->reader.SeqNum();
      s->StopRecv();
      s->SetRecvAllocator(nullptr, 0);
      s->SetBindData(0);
      self->m_sockets.erase(s);
      delete ctx;
      self->StopWatchWhenIdle();
      if (self->m_cb)
        self->m_cb(s, seq, self->m_user);
      else
        ShutCloseRelease(s);
      return;
    }
    default:
      ctx->reader.WarnRefused(step, PeerText(s), "Decode sequence number error.");
      break;
  }
  self->DiscardSocket(ctx);
}

void TcpBrokerAcceptor::DiscardSocket(SocketCtx* ctx) {
  TcpObscureSocket* s = ctx->socket;
  s->StopRecv();
  m_sockets.erase(s);
  delete ctx;
  ShutCloseRelease(s);
  StopWatchWhenIdle();
}

void TcpBrokerAcceptor::OnClockTick(uint64_t now) {
  std::vector<SocketCtx*> old;
  for (auto& kv : m_sockets)
    if (now >= kv.second->acceptTime + kTimeoutMs) old.push_back(kv.second);
  for (SocketCtx* ctx : old) {
    PTL_INFO_THIS << "Socket: " << PeerText(ctx->socket) << " timeout!";
    DiscardSocket(ctx);
  }
  StopWatchWhenIdle();
}

void TcpBrokerAcceptor::StopWatchWhenIdle() {
  if (!m_sockets.empty() || !m_watching) return;
  m_clock->StopWatch(m_watch);
  m_watching = false;
}

void TcpBrokerAcceptor::Close() {
  PTL_INFO_THIS << "Pending socket number:" << static_cast<unsigned long long>(m_sockets.size());
  if (m_listen != nullptr) {
    m_listen->Close([](TcpListenSocket* closed) { closed->Release(); });
    m_listen = nullptr;
  }
  std::vector<SocketCtx*> all;
  for (auto& kv : m_sockets) all.push_back(kv.second);
  for (SocketCtx* ctx : all) DiscardSocket(ctx);
  if (m_watching) {
    m_clock->StopWatch(m_watch);
    m_watching = false;
  }
}

// ---- broker ----

TcpInitiativeBroker::TcpInitiativeBroker(PtlAsynFrame* frame, const InforGetter& getter,
                                         UdtTransportLink* udp, uint8_t udpVersion)
    : m_frame(frame),
      m_clock(&frame->clocks.clock),
      m_acceptor(frame, &TcpInitiativeBroker::OnAcceptSocketAux, reinterpret_cast<uintptr_t>(this)),
      m_nextSeq(RandomSeqStart()),
      m_getter(getter),
      m_udp(udp),
      m_udpVersion(BrokerCommandVersion(udpVersion)) {
  PtlCmdDispatcher* d = udp != nullptr ? udp->GetDispatcher() : nullptr;
  if (d != nullptr) {
    d->brokerResp2Callback = &TcpInitiativeBroker::OnBrokerRespStatic;
    d->brokerResp2Context = reinterpret_cast<unsigned long>(this);
  }
}

TcpInitiativeBroker::~TcpInitiativeBroker() {
  for (auto& kv : m_requests) delete kv.second;
}

void TcpInitiativeBroker::Release() {
  if (--m_refCount == 0) delete this;
}

int TcpInitiativeBroker::Init(uint32_t bindIP, uint16_t portBeg, uint16_t portLast) {
  return m_acceptor.Init(bindIP, portBeg, portLast, 128);
}

void TcpInitiativeBroker::Close() {
  m_closed = true;
  m_acceptor.Close();
  PtlCmdDispatcher* d = m_udp != nullptr ? m_udp->GetDispatcher() : nullptr;
  if (d != nullptr && d->brokerResp2Context == reinterpret_cast<unsigned long>(this)) {
    d->brokerResp2Callback = nullptr;
    d->brokerResp2Context = 0;
  }
  if (m_watching) {
    m_clock->StopWatch(m_watch);
    m_watching = false;
  }
}

void TcpInitiativeBroker::StartWatch() {
  if (m_watching || m_closed) return;
  m_watch = m_clock->WatchTick(
      [](Clock*, uint64_t now, unsigned long user) {
        reinterpret_cast<TcpInitiativeBroker*>(user)->OnTimerTick(now);
      },
      reinterpret_cast<unsigned long>(this));
  m_watching = true;
}

void TcpInitiativeBroker::StopWatchWhenIdle() {
  if (!m_requests.empty() || !m_watching) return;
  m_clock->StopWatch(m_watch);
  m_watching = false;
}

TcpInitiativeBroker::Cookie TcpInitiativeBroker::SendReq(const std::vector<SNInfo>& peerSNs,
                                                         const std::string& peerID, uint8_t version,
                                                         OnResponse cb, uintptr_t user,
                                                         const TAG_SocketNativeMProp& prop,
                                                         uint32_t myIP, uint16_t myPort) {
  auto* r = new RequestRecord();
  r->broker = this;
  r->seqNum = m_nextSeq++;
  r->peerSNs = peerSNs;
  r->peerID = peerID;
  r->version = version;
  r->cb = cb;
  r->user = user;
  r->prop = prop;
  r->myIP = myIP;
  r->myPort = myPort;
  r->deadline = m_frame->loop.GetTickCount() + kResendMs;
  m_requests[r->seqNum] = r;
  PTL_INFO_THIS << "Seq: " << r->seqNum << ". PeerID: " << peerID;
  Send(*r);
  StartWatch();
  return r;
}

void TcpInitiativeBroker::Send(RequestRecord& r) {
  static const std::vector<SNInfo> kNone;
  const std::vector<SNInfo>& mySN =
      m_getter.mySN != nullptr ? m_getter.mySN(m_getter.context) : kNone;
  if (!r.relay && r.resends >= 2 && !mySN.empty()) r.relay = true;
  PTL_INFO_THIS << "Is relay mode: " << r.relay
                << ". PeerSN size: " << static_cast<unsigned long long>(r.peerSNs.size())
                << ". MySN size: " << static_cast<unsigned long long>(mySN.size());
  m_cmd.seqNum = r.seqNum;
  m_cmd.requestorIp =
      r.myIP != 0 ? r.myIP : (m_getter.ownIPv4 != nullptr ? m_getter.ownIPv4(m_getter.context) : 0);
  uint16_t port = r.myPort;
  if (port == 0 && m_getter.upnpBrokerPort != nullptr)
    port = m_getter.upnpBrokerPort(m_getter.context);
  if (port == 0) port = m_acceptor.GetPort();
  m_cmd.requestorPort = port;
  m_cmd.remotePeerID = r.peerID;
  m_cmd.vuzoVersion = r.version;
  for (const SNInfo& sn : r.peerSNs) {
    m_cmd.snInfo = sn;
    const std::vector<SNInfo>* targets = nullptr;
    std::vector<SNInfo> one;
    if (r.relay) {
      targets = &mySN;
    } else {
      one.push_back(sn);
      targets = &one;
    }
    for (const SNInfo& to : *targets) {
      PTL_INFO_THIS << "Cmd: " << m_cmd.ToString();
      r.sentTo.insert(Key(to.addr));
      if (m_udp != nullptr) m_udp->SendCommand(to.addr, &m_cmd, m_udpVersion);
    }
  }
}

void TcpInitiativeBroker::OnTimerTick(uint64_t now) {
  AddRef();
  std::vector<RequestRecord*> due;
  for (auto& kv : m_requests)
    if (now >= kv.second->deadline && kv.second->socket == nullptr) due.push_back(kv.second);
  for (RequestRecord* r : due) {
    if (r->resends >= kMaxResends) {
      PTL_INFO_THIS << "Timeout. Seq: " << r->seqNum;
      int code = r->onlineOnce ? 209 : (r->answered ? 207 : 206);
      Finish(r, code, nullptr);
      continue;
    }
    PTL_INFO_THIS << "Resend times: " << r->resends;
    Send(*r);
    ++r->resends;
    r->deadline = now + kResendMs;
  }
  Release();
}

void TcpInitiativeBroker::OnBrokerRespStatic(const NetAddr* from, const PtlCmdBrokerResp2* resp,
                                             unsigned long context) {
  reinterpret_cast<TcpInitiativeBroker*>(context)->OnBrokerResp(from, resp);
}

void TcpInitiativeBroker::OnBrokerResp(const NetAddr* from, const PtlCmdBrokerResp2* resp) {
  PTL_INFO_THIS << resp->ToString() << "(From: " << (from != nullptr ? NetAddrToString(*from) : "")
                << ")";
  auto it = m_requests.find(resp->seqNum);
  if (it == m_requests.end() || it->second->peerID != resp->remotePeerID || from == nullptr ||
      from->family() != AF_INET || it->second->sentTo.count(Key(*from)) == 0) {
    PTL_INFO_THIS << "Drop broker response. Seq: " << resp->seqNum;
    return;
  }
  RequestRecord* r = it->second;
  r->answered = true;
  if (resp->isOnline == 0) {
    for (auto sn = r->peerSNs.begin(); sn != r->peerSNs.end(); ++sn) {
      if (sn->peerID == resp->snPeerID) {
        r->peerSNs.erase(sn);
        break;
      }
    }
  } else {
    r->onlineOnce = true;
  }
  PTL_INFO_THIS << "Remainder SN: " << static_cast<unsigned long long>(r->peerSNs.size())
                << ". SocketPtr: " << static_cast<const void*>(r->socket)
                << ". Is peer online once:" << r->onlineOnce;
  if (r->peerSNs.empty() && r->socket == nullptr) Finish(r, 208, nullptr);
}

void TcpInitiativeBroker::OnAcceptSocketAux(TcpObscureSocket* s, uint32_t seqNum, uintptr_t user) {
  reinterpret_cast<TcpInitiativeBroker*>(user)->OnAcceptSocket(s, seqNum);
}

void TcpInitiativeBroker::OnAcceptSocket(TcpObscureSocket* s, uint32_t seqNum) {
  auto it = m_requests.find(seqNum);
  bool found = it != m_requests.end();
  bool already = found && it->second->socket != nullptr;
  PTL_INFO_THIS << "Seq: " << seqNum << ". IsValid: " << (found && !already)
                << ". Is socket already exist: " << already << ". NewSocket: " << PeerText(s);
  if (!found || already || it->second->cb == nullptr) {
    ShutCloseRelease(s);
    return;
  }
  RequestRecord* r = it->second;
  s->SetObscureVersion(r->version);
  s->SetBindData(reinterpret_cast<uintptr_t>(r));
  r->socket = s;
  TransferLayerControlRespCmd::EncodeCmd(TransferLayerControlRespCmd::kSuccess, r->response);
  s->SetSendCallback(&TcpInitiativeBroker::OnSendTransferCtlCmdResp);
  AddRef();
  int rc = s->Send(r->response, TransferLayerControlRespCmd::kLength);
  if (rc != 0) {
    Release();
    PTL_INFO_THIS << "Result: " << rc;
    r->socket = nullptr;
    ShutCloseRelease(s);
    Finish(r, rc, nullptr);
  }
}

void TcpInitiativeBroker::OnSendTransferCtlCmdResp(TcpObscureSocket* s, int status, const void*,
                                                   size_t) {
  auto* r = reinterpret_cast<RequestRecord*>(s->GetBindData());
  if (r == nullptr) return;
  TcpInitiativeBroker* self = r->broker;
  if (r->cb != nullptr) {
    PTL_INFO << "Result: " << status;
    r->socket = nullptr;
    if (status != 0) {
      ShutCloseRelease(s);
      self->Finish(r, status, nullptr);
    } else {
      s->SetBindData(0);
      s->SetSendCallback(nullptr);
      self->Finish(r, 0, s);
    }
  }
  self->Release();
}

void TcpInitiativeBroker::Erase(RequestRecord* r) {
  m_requests.erase(r->seqNum);
  delete r;
  StopWatchWhenIdle();
}

void TcpInitiativeBroker::Finish(RequestRecord* r, int result, TcpObscureSocket* socket) {
  OnResponse cb = r->cb;
  uintptr_t user = r->user;
  Erase(r);
  if (cb != nullptr) cb(result, socket, user);
}

void TcpInitiativeBroker::CancelReq(Cookie r) {
  if (r == nullptr) return;
  PTL_INFO_THIS << "Seq: " << r->seqNum;
  if (r->socket != nullptr) {
    PTL_INFO_THIS << "Close socket: " << static_cast<const void*>(r->socket);
    r->cb = nullptr;
    TcpObscureSocket* s = r->socket;
    s->ShutDown([](TcpObscureSocket*, int) {});
    AddRef();
    // The response write still reads the record: it goes when the socket
    // has closed.
    s->Close([](TcpObscureSocket* closed) {
      auto* rec = reinterpret_cast<RequestRecord*>(closed->GetBindData());
      closed->Release();
      if (rec == nullptr) return;
      TcpInitiativeBroker* self = rec->broker;
      PTL_INFO << "Socket close: " << static_cast<const void*>(closed);
      self->Erase(rec);
      self->Release();
    });
    return;
  }
  PTL_INFO_THIS << "Erase Request.";
  Erase(r);
}

TcpInitiativeBroker* CreateTcpInitiativeBroker(PtlAsynFrame* frame,
                                               const TcpInitiativeBroker::InforGetter& getter,
                                               UdtTransportLink* udp, uint32_t bindIP,
                                               uint16_t portBeg, uint16_t portLast, int& err,
                                               uint8_t udpVersion) {
  auto* b = new TcpInitiativeBroker(frame, getter, udp, udpVersion);
  err = b->Init(bindIP, portBeg, portLast);
  if (err != 0) {
    b->Close();
    b->Release();
    return nullptr;
  }
  return b;
}

}  // namespace PTL
