#include "ptl/transport/tcp/tcp_passive_broker.h"

#include <cstring>
#include <vector>

#include "ptl/transport/core/event_loop.h"
#include "ptl/transport/core/ptl_log.h"
#include "ptl/transport/env/ptl_context.h"
#include "ptl/transport/protocol/ptl_cmd_dispatcher.h"
#include "ptl/transport/protocol/ptl_cmd_setup.h"
#include "ptl/transport/tcp/tcp_obscure_socket.h"
#include "ptl/transport/udt/transfer_layer_control.h"

namespace PTL {

namespace {

struct CtxOf {
  static void* Get(TcpObscureSocket* s) { return reinterpret_cast<void*>(s->GetBindData()); }
};

void CloseAndRelease(TcpObscureSocket* s) {
  s->Close([](TcpObscureSocket* closed) { closed->Release(); });
}

}  // namespace

TcpPassiveBroker::TcpPassiveBroker(PtlContext* context, OnNewSocket cb, uintptr_t bindData)
    : m_context(context),
      m_loop(&context->GetAsynFrame()->loop),
      m_clock(&context->GetAsynFrame()->clocks.clock),
      m_cb(cb),
      m_bindData(bindData) {
  PTL_INFO_THIS << "bindData:" << reinterpret_cast<const void*>(bindData);
}

TcpPassiveBroker::~TcpPassiveBroker() = default;

size_t TcpPassiveBroker::Sending() const {
  size_t n = 0;
  for (const auto& kv : m_sockets) n += kv.second->state == kSending ? 1 : 0;
  return n;
}

void TcpPassiveBroker::Release() {
  if (--m_refCount == 0) delete this;
}

void TcpPassiveBroker::Init(PtlCmdDispatcher* dispatcher) {
  m_dispatcher = dispatcher;
  if (dispatcher == nullptr) return;
  dispatcher->brokerCmd2Callback = &TcpPassiveBroker::OnBrokerCmdStatic;
  dispatcher->brokerCmd2Context = reinterpret_cast<unsigned long>(this);
}

void TcpPassiveBroker::Uninit() {
  PTL_INFO_THIS << "Pending socket number: " << static_cast<unsigned long long>(m_sockets.size());
  if (m_dispatcher != nullptr &&
      m_dispatcher->brokerCmd2Context == reinterpret_cast<unsigned long>(this)) {
    m_dispatcher->brokerCmd2Callback = nullptr;
    m_dispatcher->brokerCmd2Context = 0;
  }
  m_dispatcher = nullptr;
  std::vector<SocketCtx*> all;
  for (auto& kv : m_sockets) all.push_back(kv.second);
  for (SocketCtx* ctx : all) DiscardSocket(ctx);
  if (m_watching) {
    m_clock->StopWatch(m_watch);
    m_watching = false;
  }
}

bool TcpPassiveBroker::IsConnectableRequestor(uint32_t ip, uint16_t port) {
  uint32_t host = ntohl(ip);
  if (port == 0 || host == 0 || host == 0xFFFFFFFFu) return false;
  if ((host >> 24) == 127) return false;  // loopback
  if ((host >> 28) == 0xE) return false;  // multicast
  if ((host >> 24) == 0) return false;    // "this network"
  return true;
}

bool TcpPassiveBroker::FromMySuperNode(const NetAddr* from) {
  if (from == nullptr || from->family() != AF_INET) return false;
  for (const SNInfo& sn : m_context->GetMyIPv4SNInfo()) {
    if (sn.addr.family() != AF_INET) continue;
    if (sn.addr.v4.sin_addr.s_addr == from->v4.sin_addr.s_addr &&
        sn.addr.v4.sin_port == from->v4.sin_port)
      return true;
  }
  return false;
}

void TcpPassiveBroker::OnBrokerCmdStatic(const NetAddr* from, const PtlCmdBrokerCmd2* cmd,
                                         unsigned long context) {
  reinterpret_cast<TcpPassiveBroker*>(context)->OnBrokerCmd(from, cmd);
}

void TcpPassiveBroker::OnBrokerCmd(const NetAddr* from, const PtlCmdBrokerCmd2* cmd) {
  PTL_INFO_THIS << cmd->ToString();
  if (!FromMySuperNode(from)) {
    PTL_WARN_THIS << "Not from my super node, drop it. From: "
                  << (from != nullptr ? NetAddrToString(*from) : "");
    return;
  }
  if (!IsConnectableRequestor(cmd->requestorIP, cmd->requestorPort)) {
    uint32_t ip = cmd->requestorIP;
    PTL_WARN_THIS << "Requestor address refused: " << INETToString(AF_INET, &ip) << ":"
                  << cmd->requestorPort;
    return;
  }
  SocketMapKey key{cmd->requestorIP, cmd->seqNum, cmd->requestorPort};
  if (m_sockets.count(key) != 0) {
    PTL_INFO_THIS << "Duplicate cmd. drop it.";
    return;
  }
  auto* socket = new TcpObscureSocket(TcpObscureSocket::kFollowPeer, 0);
  int rc = socket->InitTcpSocket(m_loop);
  if (rc != 0) {
    PTL_WARN_THIS << "Create Tcp socket error: " << rc;
    socket->Close([](TcpObscureSocket* s) { s->Release(); });
    return;
  }
  auto* ctx =
      new SocketCtx{this, m_loop->GetTickCount(), kConnecting, key, socket, cmd->vuzoVersion};
  socket->SetBindData(reinterpret_cast<uintptr_t>(ctx));
  in_addr a;
  a.s_addr = cmd->requestorIP;
  NetAddr to(a, cmd->requestorPort);
  rc = socket->Connect(to.sa, &TcpPassiveBroker::OnSocketConnect, nullptr);
  if (rc != 0) {
    PTL_WARN_THIS << "Connect error: " << rc;
    socket->SetBindData(0);
    CloseAndRelease(socket);
    delete ctx;
    return;
  }
  m_sockets[key] = ctx;
  if (!m_watching) {
    m_watch = m_clock->WatchTick(
        [](Clock*, uint64_t now, unsigned long user) {
          reinterpret_cast<TcpPassiveBroker*>(user)->OnClockTick(now);
        },
        reinterpret_cast<unsigned long>(this));
    m_watching = true;
  }
}

void TcpPassiveBroker::OnSocketConnect(TcpObscureSocket* s, int status) {
  auto* ctx = static_cast<SocketCtx*>(CtxOf::Get(s));
  if (ctx == nullptr) return;
  TcpPassiveBroker* self = ctx->broker;
  if (status != 0) {
    PTL_WARN << "Connect error: " << status << ". Socket: " << PeerText(s);
    self->EraseSocket(ctx, false);
    return;
  }
  TransferLayerControlCmd::EncodeCmd(ctx->key.seqNum, ctx->request);
  s->SetObscureVersion(ctx->version);
  s->SetSendCallback(&TcpPassiveBroker::OnSendTanferCtlCmd);
  int rc = s->Send(ctx->request, TransferLayerControlCmd::kLength);
  if (rc != 0) {
    PTL_WARN << "Send transfer control command error: " << rc;
    self->EraseSocket(ctx, false);
    return;
  }
  ctx->state = kSending;
}

void TcpPassiveBroker::OnSendTanferCtlCmd(TcpObscureSocket* s, int status, const void*, size_t) {
  auto* ctx = static_cast<SocketCtx*>(CtxOf::Get(s));
  if (ctx == nullptr) return;
  if (ctx->state == kClosing) {
    PTL_WARN << "Socket is closing.";
    return;
  }
  TcpPassiveBroker* self = ctx->broker;
  if (status != 0) {
    PTL_WARN << "Send transfer control command error: " << status;
    self->EraseSocket(ctx, false);
    return;
  }
  s->SetRecvAllocator(&TcpPassiveBroker::OnRecvAlloc, reinterpret_cast<unsigned long>(ctx));
  int rc = s->StartRecv(&TcpPassiveBroker::OnRecvData);
  if (rc != 0) {
    PTL_WARN << "Receive error: " << rc;
    self->EraseSocket(ctx, false);
    return;
  }
  ctx->state = kWaiting;
}

void TcpPassiveBroker::OnRecvAlloc(void*& buf, size_t& len, unsigned long user) {
  auto* ctx = reinterpret_cast<SocketCtx*>(user);
  buf = ctx->reader.Free();
  len = ctx->reader.Room();
}

void TcpPassiveBroker::OnRecvData(TcpObscureSocket* s, int status, uint8_t*, size_t n) {
  auto* ctx = static_cast<SocketCtx*>(CtxOf::Get(s));
  if (ctx == nullptr || ctx->state != kWaiting) return;
  TcpPassiveBroker* self = ctx->broker;
  if (status < 0) {
    PTL_WARN << "Receiving fail. error code: " << status << ". Socket: " << PeerText(s);
    self->EraseSocket(ctx, false);
    return;
  }
  if (n == 0) return;
  const BrokerControlReader::Step step = ctx->reader.Add(n);
  switch (step) {
    case BrokerControlReader::kWait:
      return;
    case BrokerControlReader::kDone:
      self->HandOverSocket(ctx);
      return;
    default:
      ctx->reader.WarnRefused(step, PeerText(s), "Remote broker fail.");
      break;
  }
  self->EraseSocket(ctx, true);
}

void TcpPassiveBroker::HandOverSocket(SocketCtx* ctx) {
  TcpObscureSocket* s = ctx->socket;
  s->StopRecv();
  s->SetRecvAllocator(nullptr, 0);
  s->SetBindData(0);
  m_sockets.erase(ctx->key);
  delete ctx;
  StopWatchWhenIdle();
  if (m_cb) {
    m_cb(this, s, m_bindData);
  } else {
    CloseAndRelease(s);
  }
}

// Closes the socket and forgets the entry at once: nothing of the socket
// refers to the entry any more (no write of its request is pending).
void TcpPassiveBroker::EraseSocket(SocketCtx* ctx, bool shutDown) {
  m_sockets.erase(ctx->key);
  TcpObscureSocket* s = ctx->socket;
  if (shutDown) s->ShutDown([](TcpObscureSocket*, int) {});
  s->SetBindData(0);
  CloseAndRelease(s);
  delete ctx;
  StopWatchWhenIdle();
}

// A request still being written keeps its entry (the write reads its bytes
// and finds it through the socket's bind data) until the socket has
// closed; the broker stays too, by a reference the close gives back.
void TcpPassiveBroker::DiscardSocket(SocketCtx* ctx) {
  switch (ctx->state) {
    case kConnecting:
      EraseSocket(ctx, false);
      return;
    case kWaiting:
      EraseSocket(ctx, true);
      return;
    case kSending:
      AddRef();
      ctx->state = kClosing;
      ctx->socket->ShutDown([](TcpObscureSocket*, int) {});
      ctx->socket->Close(&TcpPassiveBroker::OnDiscardedClosed);
      return;
    case kClosing:
      return;
  }
}

void TcpPassiveBroker::OnDiscardedClosed(TcpObscureSocket* closed) {
  auto* ctx = static_cast<SocketCtx*>(CtxOf::Get(closed));
  closed->SetBindData(0);
  closed->Release();
  if (ctx == nullptr) return;
  TcpPassiveBroker* self = ctx->broker;
  self->m_sockets.erase(ctx->key);
  delete ctx;
  self->StopWatchWhenIdle();
  self->Release();
}

void TcpPassiveBroker::OnClockTick(uint64_t now) {
  std::vector<SocketCtx*> old;
  for (auto& kv : m_sockets)
    if (kv.second->state != kClosing && now >= kv.second->start + kTimeoutMs)
      old.push_back(kv.second);
  for (SocketCtx* ctx : old) DiscardSocket(ctx);
  StopWatchWhenIdle();
}

void TcpPassiveBroker::StopWatchWhenIdle() {
  if (!m_sockets.empty() || !m_watching) return;
  m_clock->StopWatch(m_watch);
  m_watching = false;
}

}  // namespace PTL
