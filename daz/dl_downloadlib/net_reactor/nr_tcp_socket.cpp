/*
 * Gives an owner thread a TCP or TLS socket whose I/O runs on a reactor's loop. Connect, Listen,
 * Send, Recv, ShutDown and Close wrap their arguments in a message and post it to the socket's
 * reactor, where HandleRequest starts the work on the loop socket. The outcome is stored in the
 * same message and posted back, and HandleResponse reports it to the listener on the calling
 * thread. The threads share the atomic loop socket pointer, the outcome and cancel words of a
 * message, and a mutex-guarded queue of accepted connections. Bind must come before the loop
 * socket exists; sending and receiving need it.
 */
#include "net_reactor/nr_tcp_socket.h"

#include <errno.h>
#include <netinet/tcp.h>

#include <cstring>

#include "net_reactor/uv_ssl_socket.h"
#include "net_reactor/nr_request.h"
#include "utility/qj_errno.h"
#include "utility/slog.h"
#include "utility/thread_manager.h"

namespace {
SLogId s_logId("NrTcpSocket");

// The words of a message that the owner and the reactor share.
uint32_t LoadCancelled(const TAG_MSG* m) {
  // The cast is needed because atomic_ref is taken over a non-const word; loading leaves the
  // message unchanged. The owner sets this word in Close while the reactor may be reading it, so
  // neither side may use a plain access during that time.
  return std::atomic_ref<uint32_t>(const_cast<TAG_MSG*>(m)->cancelled).load();
}
int32_t LoadResult(const TAG_MSG* m) {
  return std::atomic_ref<int32_t>(const_cast<TAG_MSG*>(m)->result).load();
}
int32_t LoadStatus(const TAG_MSG* m) {
  return std::atomic_ref<int32_t>(const_cast<TAG_MSG*>(m)->status).load();
}
}  // namespace

// Makes and configures the descriptor on the calling thread; the loop socket around it comes
// later, on the reactor, with the first listen or connect. Null means failure, and by then any
// descriptor already made has been closed.
NrTcpSocket* NrTcpSocket::CreateInstance(NrTcpSocketEvent* listener, int family, uint32_t flags,
                                         bool tls, bool verify,
                                         const TAG_SocketNativeMProp* props) {
  int32_t fd = -1;
  int32_t ret = pal_create_socket(family, SOCK_STREAM, IPPROTO_TCP, &fd, props);
  if (ret != 0) {
    SLOG_ERROR(s_logId, "pal_create_socket failed, domain:%u, createResult:%d",
               static_cast<unsigned>(family), ret);
    return nullptr;
  }
  int on = 1;
  // Both options are set before the object exists because they influence bind, so they have to be
  // in place before the owner can call Bind.
  if ((flags & kNrSocketReuseAddr) &&
      setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0) {
    SLOG_ERROR(s_logId, "setsockopt SO_REUSEADDR failed, errno:%s", strerror(errno));
    pal_close_socket(fd);
    return nullptr;
  }
  if (pal_is_af_inet6(family) && (flags & kNrSocketV6Only) &&
      setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on)) != 0) {
    SLOG_ERROR(s_logId, "setsockopt IPV6_V6ONLY failed, errno:%s", strerror(errno));
    pal_close_socket(fd);
    return nullptr;
  }
  return new NrTcpSocket(listener, fd, tls, verify);
}

// The mode is 0 for plain TCP, 1 for TLS with peer verification and 2 for TLS without it; `verify`
// has no effect when `tls` is false. Picking the reactor here fixes it for the object's whole
// life, and the destructor gives the place back.
NrTcpSocket::NrTcpSocket(NrTcpSocketEvent* listener, int32_t fd, bool tls, bool verify)
    : m_pEventListener(listener),
      m_socket(fd),
      m_mode(tls ? (verify ? 1 : 2) : 0),
      m_reactor(net_reactor_pick()) {}

// Runs on the reactor thread, inside the accept event. The descriptor stays -1 because the
// accepted loop socket already holds it, and the mode is 0 because only plain sockets may listen.
// Taking over as listener routes the connection's later events to this object.
NrTcpSocket::NrTcpSocket(NrTcpSocketEvent* listener, UvTcpSocket* accepted, int32_t reactor)
    : m_pEventListener(listener), m_socket(-1), m_mode(0), m_reactor(reactor) {
  // Counted on its listener's reactor, whose loop holds the accepted handle.
  net_reactor_adopt(reactor);
  m_uvSocket = accepted;
  accepted->SetListener(this);
  accepted->GetSockName(m_localAddr);
  accepted->GetPeerName(m_peerAddr);
}

// Frees the messages whose answers were never handled. They must no longer be in use on the
// reactor, since their records go with them; a handled answer has already been taken out of these
// fields and lists, so nothing is freed twice.
NrTcpSocket::~NrTcpSocket() {
  net_reactor_give_back(m_reactor);
  delete m_tcpInfo;
  if (m_listenMsg != nullptr) {
    auto* rec = static_cast<ListenRecord*>(m_listenMsg->param);
    // The queue is emptied under the lock but the sockets are closed outside it, which keeps the
    // lock short.
    std::deque<NrTcpSocket*> waiting;
    {
      std::lock_guard<std::mutex> lock(rec->mutex);
      waiting.swap(rec->accepted);
    }
    for (NrTcpSocket* s : waiting) {
      // Without a listener, HandleCloseResponse deletes the socket once its close is answered, so
      // a successful Close needs no further care here.
      s->SetEventListener(nullptr);
      if (s->Close(true, nullptr) != 0) delete s;  // the reactor is gone
    }
    FreeMessage(m_listenMsg);
  }
  for (TAG_MSG* m : {m_connectMsg, m_shutdownMsg, m_closeMsg})
    if (m != nullptr) FreeMessage(m);
  for (TAG_MSG* m : m_sendMsgs) FreeMessage(m);
  for (TAG_MSG* m : m_recvMsgs) FreeMessage(m);
}

// Releases the record along with the message, choosing its type by the message type. Listen and
// accept share a case because a listen message that succeeded is retyped to accept and keeps its
// record.
void NrTcpSocket::FreeMessage(TAG_MSG* msg) {
  switch (msg->type) {
    case kListen:
    case kAccept:
      delete static_cast<ListenRecord*>(msg->param);
      break;
    case kConnect:
      delete static_cast<ConnectRecord*>(msg->param);
      break;
    case kSend:
      delete static_cast<SendRecord*>(msg->param);
      break;
    case kRecv:
      delete static_cast<RecvRecord*>(msg->param);
      break;
    default:
      break;  // the context is the caller's
  }
  pal_msg_free(msg);
}

// Turns the three outcome words into one code, in order of precedence: cancellation, then the
// result set by this layer, then a negative loop status. A receive with status 512 gives 0, the
// count being passed on separately; with status UV_EOF and `tcp` set it gives
// QJ_ERR_NET_NORMAL_CLOSE. An operation that finished but was then cancelled still counts as
// cancelled.
int32_t NrTcpSocket::MakeResult(const TAG_MSG* msg, bool tcp) {
  if (LoadCancelled(msg)) return QJ_ERR_CANCELLED;
  int32_t result = LoadResult(msg);
  if (result != 0) return result;
  int32_t status = LoadStatus(msg);
  if (status < 0) return (tcp && status == UV_EOF) ? QJ_ERR_NET_NORMAL_CLOSE : status;
  return 0;
}

// --- Owner operations ---

int32_t NrTcpSocket::PostRequest(uint32_t type, void* param, TAG_MSG** out) {
  // The message records the calling thread as its sender, and the answer is posted there, so that
  // thread must run a message loop. When posting fails, `out` is left as it was, so a field such
  // as m_listenMsg stays null.
  return nr_post_request(get_net_reactor_thread_id(m_reactor), type, param, HandleRequest, this,
                         FreeMessage, out);
}

// Runs directly on the calling thread, without a message. The checks keep it away from a
// descriptor that the reactor already uses or is about to take.
int32_t NrTcpSocket::Bind(NetAddr& address) {
  if (m_listenMsg != nullptr || m_connectMsg != nullptr) {
    SLOG_ERROR(s_logId, "Listening or Connecting, unexpected call.");
    return QJ_ERR_SOCKET_WRONG_STATE;
  }
  if (m_uvSocket.load() != nullptr) {
    SLOG_ERROR(s_logId, "UvTcpSocket had been created, unexpected call.");
    return QJ_ERR_SOCKET_WRONG_STATE;
  }
  PAL_SOCKADDR sa = SockAddrToSD_SOCKADDR(address.get());
  int32_t ret = pal_socket_bind(m_socket, sa);
  if (ret != 0) return SysResultToUv(ret);
  // Port 0 asks the system to choose one. Reading the name back replaces the 0 with the real port,
  // for instance 50123, so both `address` and the stored local address show where peers can
  // connect.
  if (sa.port_n == 0) {
    ret = pal_getsockname(m_socket, sa);
    if (ret != 0) {
      SLOG_ERROR(s_logId, "pal_getsockname failed, getSockNameResult:%d", ret);
      return SysResultToUv(ret);
    }
  }
  address.v4.sin_port = sa.port_n;  // same place in both records
  m_localAddr = MakeNetAddr(sa);
  return 0;
}

int32_t NrTcpSocket::Listen(unsigned backlog, void* context) {
  if (m_mode != 0) {
    SLOG_ERROR(s_logId, "Not support SSL listen yet.");
    return QJ_ERR_SOCKET_SSL_NO_LISTEN;
  }
  // A successful listen keeps its message for the life of the listener, whereas m_connectMsg is
  // cleared as soon as the connect answer is handled; this test therefore stops a second listen
  // for good but a connect only while it is pending.
  if (m_listenMsg != nullptr || m_connectMsg != nullptr) {
    SLOG_ERROR(s_logId, "Listening or Connecting, unexpected call.");
    return QJ_ERR_SOCKET_WRONG_STATE;
  }
  auto* rec = new ListenRecord;
  rec->backlog = backlog;
  rec->context = context;
  return PostRequest(kListen, rec, &m_listenMsg);
}

int32_t NrTcpSocket::Connect(const NetAddr& peer, const std::string& host_name,
                             void* verify_user_data, void* context) {
  if (m_listenMsg != nullptr || m_connectMsg != nullptr) {
    SLOG_ERROR(s_logId, "Listening or Connecting, unexpected call.");
    return QJ_ERR_SOCKET_WRONG_STATE;
  }
  auto* rec = new ConnectRecord{peer, host_name, verify_user_data, context, NetAddr()};
  return PostRequest(kConnect, rec, &m_connectMsg);
}

// The record refers to the caller's bytes, which the reactor reads later, so they must stay valid
// and unchanged until the send event hands the pointer back.
int32_t NrTcpSocket::Send(const char* data, uint64_t length, void* context) {
  TAG_MSG* msg = nullptr;
  int32_t ret = PostRequest(kSend, new SendRecord{data, length, context}, &msg);
  // However fast the reactor answers, the message is on the list in time: its answer is handled on
  // this same thread, which is still busy here.
  if (ret == 0) m_sendMsgs.push_back(msg);
  return ret;
}

// The reactor fills the buffer from its own thread, so the owner must neither read nor release it
// before the receive event arrives.
int32_t NrTcpSocket::Recv(char* buffer, uint64_t length, unsigned flags, void* context) {
  TAG_MSG* msg = nullptr;
  int32_t ret = PostRequest(kRecv, new RecvRecord{buffer, length, flags, context}, &msg);
  if (ret == 0) m_recvMsgs.push_back(msg);
  return ret;
}

int32_t NrTcpSocket::ShutDown(void* context) {
  // A repeated call while one is pending reports success but posts nothing, so its context gets no
  // event of its own.
  if (m_shutdownMsg != nullptr) return 0;
  return PostRequest(kShutDown, context, &m_shutdownMsg);
}

int32_t NrTcpSocket::Close(bool cancel, void* context) {
  if (m_closeMsg != nullptr) return 0;
  // The marks are set before the close is posted. Requests still queued are then answered without
  // being started, and those under way are reported as cancelled whatever their outcome. Without
  // `cancel` they report their own results. The close message itself is never marked, so it still
  // runs.
  if (cancel) {
    auto mark = [](TAG_MSG* m) {
      if (m != nullptr) std::atomic_ref<uint32_t>(m->cancelled).store(1);
    };
    mark(m_listenMsg);
    mark(m_connectMsg);
    for (TAG_MSG* m : m_sendMsgs) mark(m);
    for (TAG_MSG* m : m_recvMsgs) mark(m);
  }
  const int32_t ret = PostRequest(kClose, context, &m_closeMsg);
  // Refused by a reactor that has stopped taking requests: no close answer
  // will come to free the loop socket, and the reactor's loop teardown only
  // closes its handle.
  if (ret == QJ_ERR_THREAD_QUIT) net_reactor_free_after_stop(m_uvSocket.exchange(nullptr));
  return ret;
}

uint64_t NrTcpSocket::GetConnectDuration() const {
  UvTcpSocket* s = m_uvSocket.load();
  return s != nullptr ? s->GetConnectTime() : 0;
}

uint64_t NrTcpSocket::GetHandshakeDuration() const {
  // The cast gives null for a plain socket as well as for one not yet created, so both report 0.
  auto* s = dynamic_cast<UvSslSocket*>(m_uvSocket.load());
  return s != nullptr ? s->GetHandshakeTime() : 0;
}

// The returned record belongs to this object: the next call overwrites or frees it, and the
// destructor frees it. Null is returned before the loop socket exists, while a close is pending,
// and when the query fails.
PAL_TCP_INFO* NrTcpSocket::GetTcpInfo() {
  UvTcpSocket* s = m_uvSocket.load();
  if (s == nullptr || m_closeMsg != nullptr) return nullptr;
  if (m_tcpInfo == nullptr) m_tcpInfo = new PAL_TCP_INFO;
  memset(m_tcpInfo, 0, sizeof(*m_tcpInfo));
  if (s->GetTcpInfo(m_tcpInfo) != 0) {
    delete m_tcpInfo;
    m_tcpInfo = nullptr;
  }
  return m_tcpInfo;
}

// --- Reactor side ---

void NrTcpSocket::PostResponse(TAG_MSG* msg, int32_t result, int32_t status) {
  // The outcome is stored before the post, because the owner may handle the message and free it as
  // soon as it is queued. After a successful post nothing here touches it.
  std::atomic_ref<int32_t>(msg->result).store(result);
  std::atomic_ref<int32_t>(msg->status).store(status);
  // A listen message goes back once per connection accepted, possibly while
  // the owner still runs its previous answer: the handler, already the
  // answer's then, is not written again under it.
  if (msg->handler != HandleResponse) msg->handler = HandleResponse;
  if (post_message(msg->sender, msg) != 0) {
    // The owner has quit; nobody is left to take the answer.
    std::atomic_ref<int32_t>(msg->result).store(QJ_ERR_RESPONSE_DROPPED);
  }
}

void NrTcpSocket::HandleRequest(TAG_MSG* msg) {
  // A request cancelled while still queued never reaches the loop socket; it only travels back, so
  // that the owner can release it and tell its listener.
  if (LoadCancelled(msg)) {
    PostResponse(msg, QJ_ERR_CANCELLED, 0);
    return;
  }
  auto* self = static_cast<NrTcpSocket*>(msg->user_data);
  switch (msg->type) {
    case kListen:
      self->HandleListenRequest(msg);
      break;
    case kConnect:
      self->HandleConnectRequest(msg);
      break;
    case kSend:
      self->HandleSendRequest(msg);
      break;
    case kRecv:
      self->HandleRecvRequest(msg);
      break;
    case kShutDown:
      self->HandleShutDownRequest(msg);
      break;
    case kClose:
      self->HandleCloseRequest(msg);
      break;
    default:
      PostResponse(msg, 0, UV_EINVAL);
      break;
  }
}

void NrTcpSocket::HandleListenRequest(TAG_MSG* msg) {
  UvTcpSocket* s = m_uvSocket.load();
  if (s == nullptr) {
    s = UvTcpSocket::CreateInstance(this, get_net_reactor_uv_loop(m_reactor), m_socket);
    if (s == nullptr) {
      SLOG_ERROR(s_logId, "UvTcpSocket::CreateInstance failed");
      PostResponse(msg, 0, UV_EBADF);
      return;
    }
    m_uvSocket = s;
  }
  auto* rec = static_cast<ListenRecord*>(msg->param);
  m_reactorListen = rec;
  // The listen call runs first and its return value becomes the status of the answer. The same
  // message is its context, which is how later accept events find the record and the owner's
  // thread.
  PostResponse(msg, 0, s->Listen(rec->backlog, msg));
}

void NrTcpSocket::HandleConnectRequest(TAG_MSG* msg) {
  auto* rec = static_cast<ConnectRecord*>(msg->param);
  UvTcpSocket* s = m_uvSocket.load();
  // A loop socket left from an earlier connect attempt is used again; the proxy request and
  // receive buffer size are applied only when one is created, so they must be set before the first
  // connect.
  if (s == nullptr) {
    if (m_mode == 0) {
      s = UvTcpSocket::CreateInstance(this, get_net_reactor_uv_loop(m_reactor), m_socket);
    } else {
      SSL_CTX* ctx = m_mode == 1 ? get_net_ssl_ctx_verify_peer() : get_net_ssl_ctx();
      s = UvSslSocket::CreateInstance(this, ctx, rec->host, rec->verify_user_data,
                                      get_net_reactor_uv_loop(m_reactor), m_socket);
    }
    if (s == nullptr) {
      SLOG_ERROR(s_logId, "UvTcpSocket/UvSslSocket::CreateInstance failed");
      PostResponse(msg, 0, UV_EBADF);
      return;
    }
    m_uvSocket = s;
    if (!m_proxyRequestData.empty()) s->SetProxyRequest(m_proxyRequestData);
    if (m_recvBufferSize != 0) s->SetRecvBufferSize(m_recvBufferSize);
  }
  int32_t ret = s->Connect(rec->peer, msg);
  // A failure to start is answered at once; otherwise the message stays with the loop socket until
  // OnUvTcpSocketConnect answers it. Send and receive requests follow the same pattern, which
  // keeps it to one answer per message.
  if (ret != 0) {
    SLOG_ERROR(s_logId, "UvTcpSocket Connect failed, connectResult:%d", ret);
    PostResponse(msg, 0, ret);
  }
}

void NrTcpSocket::HandleSendRequest(TAG_MSG* msg) {
  UvTcpSocket* s = m_uvSocket.load();
  if (s == nullptr) {
    SLOG_ERROR(s_logId, "UvTcpSocket hasn't created, unexpected call.");
    PostResponse(msg, 0, UV_EBADF);
    return;
  }
  auto* rec = static_cast<SendRecord*>(msg->param);
  int32_t ret = s->Send(rec->data, rec->length, msg);
  if (ret != 0) {
    SLOG_ERROR(s_logId, "UvTcpSocket Send failed, sendResult:%d", ret);
    PostResponse(msg, 0, ret);
  }
}

void NrTcpSocket::HandleRecvRequest(TAG_MSG* msg) {
  UvTcpSocket* s = m_uvSocket.load();
  if (s == nullptr) {
    SLOG_ERROR(s_logId, "UvTcpSocket hasn't created, unexpected call.");
    PostResponse(msg, 0, UV_EBADF);
    return;
  }
  auto* rec = static_cast<RecvRecord*>(msg->param);
  int32_t ret = s->Recv(rec->buffer, rec->length, rec->flags, msg);
  if (ret != 0) {
    SLOG_ERROR(s_logId, "UvTcpSocket Recv failed, recvResult:%d", ret);
    PostResponse(msg, 0, ret);
  }
}

void NrTcpSocket::HandleShutDownRequest(TAG_MSG* msg) {
  UvTcpSocket* s = m_uvSocket.load();
  if (s == nullptr) {
    // With no loop socket there is nothing to shut down, which counts as success.
    PostResponse(msg, 0, 0);
    return;
  }
  int32_t ret = s->ShutDown(msg);
  if (ret != 0) PostResponse(msg, 0, ret);
}

void NrTcpSocket::HandleCloseRequest(TAG_MSG* msg) {
  UvTcpSocket* s = m_uvSocket.load();
  if (s == nullptr) {
    // The descriptor never reached a loop socket here, so HandleCloseResponse closes it on the
    // owner's thread.
    PostResponse(msg, 0, 0);
    return;
  }
  if (m_reactorListen != nullptr) CloseUnclaimedConnections(m_reactorListen);
  if (s->Close(msg) != 0) PostResponse(msg, 0, 0);  // already closing: answer now
}

// A closing listener accepts no more, and the connections it accepted that
// its owner has not taken yet are ended here, on the loop that holds them:
// left to the owner, their close would be posted back to this reactor after
// the listener's close answer, possibly once the reactor had stopped, and
// their handles would outlive it. Its owner no longer takes any (the close
// cancelled the listen; an accept answered after it finds none).
void NrTcpSocket::CloseUnclaimedConnections(ListenRecord* rec) {
  std::deque<NrTcpSocket*> waiting;
  {
    std::lock_guard<std::mutex> lock(rec->mutex);
    waiting.swap(rec->accepted);
  }
  for (NrTcpSocket* accepted : waiting) {
    // Detaching the listener has to come before the delete below, or the close event would reach
    // an object already gone. Deleting at once is then possible, as the owner never saw this
    // connection and has no request pending on it; the delete also gives back its place on the
    // reactor.
    UvTcpSocket* uv = accepted->m_uvSocket.exchange(nullptr);
    if (uv != nullptr) {
      uv->SetListener(nullptr);  // frees itself once closed
      uv->Close(nullptr);
    }
    delete accepted;
  }
}

void NrTcpSocket::OnUvTcpSocketAccept(UvTcpSocket*, int32_t status, UvTcpSocket* accepted,
                                      void* context) {
  auto* msg = static_cast<TAG_MSG*>(context);
  if (status != 0 || accepted == nullptr) {
    PostResponse(msg, 0, status != 0 ? status : UV_EBADF);
    return;
  }
  auto* rec = static_cast<ListenRecord*>(msg->param);
  {
    // The connection is queued before the answer is posted, so the owner finds it there. With two
    // connections accepted in quick succession, two entries wait and each of the two answers takes
    // the one at the front.
    std::lock_guard<std::mutex> lock(rec->mutex);
    rec->accepted.push_back(new NrTcpSocket(m_pEventListener, accepted, m_reactor));
  }
  PostResponse(msg, 0, 0);
}

void NrTcpSocket::OnUvTcpSocketConnect(UvTcpSocket* socket, int32_t status, void* context) {
  auto* msg = static_cast<TAG_MSG*>(context);
  if (status == 0) {
    auto* rec = static_cast<ConnectRecord*>(msg->param);
    // The addresses travel in the record instead of being written to the members, which the
    // owner's thread may be reading; HandleConnectResponse copies them over.
    socket->GetSockName(rec->local);
    socket->GetPeerName(rec->peer);
  }
  PostResponse(msg, 0, status);
}

void NrTcpSocket::OnUvTcpSocketSend(UvTcpSocket*, int32_t result, const char*, void* context) {
  PostResponse(static_cast<TAG_MSG*>(context), 0, result);
}

void NrTcpSocket::OnUvTcpSocketRecv(UvTcpSocket*, int32_t result, char*, void* context) {
  PostResponse(static_cast<TAG_MSG*>(context), 0, result);
}

void NrTcpSocket::OnUvTcpSocketShutDown(UvTcpSocket*, int32_t status, void* context) {
  PostResponse(static_cast<TAG_MSG*>(context), 0, status);
}

void NrTcpSocket::OnUvTcpSocketClose(UvTcpSocket*, void* context) {
  PostResponse(static_cast<TAG_MSG*>(context), 0, 0);
}

// --- Owner side ---

void NrTcpSocket::HandleResponse(TAG_MSG* msg) {
  auto* self = static_cast<NrTcpSocket*>(msg->user_data);
  switch (msg->type) {
    case kListen:
      self->HandleListenResponse(msg);
      break;
    case kAccept:
      self->HandleAcceptResponse(msg);
      break;
    case kConnect:
      self->HandleConnectResponse(msg);
      break;
    case kSend:
      self->HandleSendResponse(msg);
      break;
    case kRecv:
      self->HandleRecvResponse(msg);
      break;
    case kShutDown:
      self->HandleShutDownResponse(msg);
      break;
    case kClose:
      self->HandleCloseResponse(msg);
      break;
    default:
      break;
  }
}

void NrTcpSocket::HandleListenResponse(TAG_MSG* msg) {
  int32_t code = MakeResult(msg);
  auto* rec = static_cast<ListenRecord*>(msg->param);
  void* context = rec->context;
  // This tests the raw words and not `code`, because a listen that succeeded and was then
  // cancelled is still known to the loop socket. Its message must stay alive for accept events
  // that may yet come.
  if (LoadResult(msg) == 0 && LoadStatus(msg) == 0) {
    msg->type = kAccept;  // the reactor re-posts it once per connection
    if (m_pEventListener != nullptr) m_pEventListener->OnNrTcpSocketListen(this, code, context);
    return;
  }
  // The listen never took effect, so the message can go, and clearing the field lets the owner
  // call Listen again.
  m_listenMsg = nullptr;
  FreeMessage(msg);
  if (m_pEventListener != nullptr) m_pEventListener->OnNrTcpSocketListen(this, code, context);
}

void NrTcpSocket::HandleAcceptResponse(TAG_MSG* msg) {
  int32_t code = MakeResult(msg);
  auto* rec = static_cast<ListenRecord*>(msg->param);
  NrTcpSocket* accepted = nullptr;
  // On a failed or cancelled accept the queue is left alone and the listener gets the code with a
  // null connection. The message is not freed here, since it serves the following accepts too.
  if (code == 0) {
    std::lock_guard<std::mutex> lock(rec->mutex);
    if (!rec->accepted.empty()) {
      accepted = rec->accepted.front();
      rec->accepted.pop_front();
    }
  }
  // The connection this answer stood for went with the listener's close.
  if (code == 0 && accepted == nullptr) return;
  if (m_pEventListener != nullptr)
    m_pEventListener->OnNrTcpSocketAccept(this, code, accepted, rec->context);
}

void NrTcpSocket::HandleConnectResponse(TAG_MSG* msg) {
  m_connectMsg = nullptr;
  int32_t code = MakeResult(msg);
  auto* rec = static_cast<ConnectRecord*>(msg->param);
  NetAddr local;
  if (code == 0) {
    m_localAddr = rec->local;
    m_peerAddr = rec->peer;
    local = rec->local;
  }
  // What the callback needs is copied out first, because freeing the message deletes the record.
  // The callback comes last, so nothing here touches the object if the listener deletes it.
  void* context = rec->context;
  FreeMessage(msg);
  if (m_pEventListener != nullptr)
    m_pEventListener->OnNrTcpSocketConnect(this, code, local, context);
}

void NrTcpSocket::HandleSendResponse(TAG_MSG* msg) {
  // The message leaves the list before it is freed; otherwise a later Close or the destructor
  // would still reach it.
  m_sendMsgs.remove(msg);
  int32_t code = MakeResult(msg);
  int32_t status = LoadStatus(msg);
  SendRecord rec = *static_cast<SendRecord*>(msg->param);
  FreeMessage(msg);
  // A negative status is an error, so the byte count becomes 0. A status of 4096 reports 4096
  // bytes, even beside a cancelled code when the send finished before its cancellation was seen.
  if (m_pEventListener != nullptr)
    m_pEventListener->OnNrTcpSocketSend(this, code, status > 0 ? status : 0, rec.data, rec.context);
}

void NrTcpSocket::HandleRecvResponse(TAG_MSG* msg) {
  m_recvMsgs.remove(msg);
  int32_t code = MakeResult(msg);
  int32_t status = LoadStatus(msg);
  RecvRecord rec = *static_cast<RecvRecord*>(msg->param);
  FreeMessage(msg);
  // When the peer ends the stream, the status UV_EOF yields a count of 0, and the code tells the
  // listener why.
  if (m_pEventListener != nullptr)
    m_pEventListener->OnNrTcpSocketRecv(this, code, status > 0 ? status : 0, rec.buffer,
                                        rec.context);
}

void NrTcpSocket::HandleShutDownResponse(TAG_MSG* msg) {
  m_shutdownMsg = nullptr;
  int32_t code = MakeResult(msg);
  // For shutdown and close messages `param` is the caller's context itself, so freeing the message
  // leaves it untouched.
  void* context = msg->param;
  FreeMessage(msg);
  if (m_pEventListener != nullptr) m_pEventListener->OnNrTcpSocketShutdown(this, code, context);
}

void NrTcpSocket::HandleCloseResponse(TAG_MSG* msg) {
  m_closeMsg = nullptr;
  void* context = msg->param;
  FreeMessage(msg);
  // Exactly one side releases the connection: the loop socket if there is one, else the bare
  // descriptor. An accepted socket has -1 there and so never closes a descriptor directly.
  UvTcpSocket* s = m_uvSocket.exchange(nullptr);
  if (s != nullptr)
    delete s;
  else if (m_socket != -1)
    pal_close_socket(m_socket);
  m_socket = -1;
  // With a listener, the object remains the listener's to delete. Without one nobody else would
  // free it, as with the untaken connections that a listener's destructor closes, so it deletes
  // itself.
  if (m_pEventListener != nullptr)
    m_pEventListener->OnNrTcpSocketClose(this, context);
  else
    delete this;
}
