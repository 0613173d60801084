#include "net_reactor/nr_udp_socket.h"

#include <errno.h>

#include <cstring>

#include "net_reactor/nr_request.h"
#include "utility/qj_errno.h"
#include "utility/slog.h"
#include "utility/thread_manager.h"

namespace {
SLogId s_logId("NrUdpSocket");
}

NrUdpSocket* NrUdpSocket::CreateInstance(NrUdpSocketEvent* listener, int family, uint32_t flags,
                                         const TAG_SocketNativeMProp* props) {
  int32_t fd = -1;
  int32_t ret = pal_create_socket(family, SOCK_DGRAM, IPPROTO_UDP, &fd, props);
  if (ret != 0) {
    SLOG_ERROR(s_logId, "pal_create_socket failed, domain:%u, createResult:%d",
               static_cast<unsigned>(family), ret);
    return nullptr;
  }
  int on = 1;
  if ((flags & 1) && setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0) {
    SLOG_ERROR(s_logId, "setsockopt SO_REUSEADDR failed, errno:%s", strerror(errno));
    pal_close_socket(fd);
    return nullptr;
  }
  if (pal_is_af_inet6(family) && (flags & 2) &&
      setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on)) != 0) {
    SLOG_ERROR(s_logId, "setsockopt IPV6_V6ONLY failed, errno:%s", strerror(errno));
    pal_close_socket(fd);
    return nullptr;
  }
  return new NrUdpSocket(listener, fd);
}

NrUdpSocket::NrUdpSocket(NrUdpSocketEvent* listener, int32_t fd)
    : m_pEventListener(listener), m_socket(fd) {}

NrUdpSocket::~NrUdpSocket() {
  if (m_closeMsg != nullptr) FreeMessage(m_closeMsg);
  for (TAG_MSG* m : m_sendMsgs) FreeMessage(m);
  for (TAG_MSG* m : m_recvMsgs) FreeMessage(m);
}

void NrUdpSocket::FreeMessage(TAG_MSG* msg) {
  if (msg->type == kSend) delete static_cast<SendRecord*>(msg->param);
  if (msg->type == kRecv) delete static_cast<RecvRecord*>(msg->param);
  pal_msg_free(msg);
}

int32_t NrUdpSocket::MakeResult(const TAG_MSG* msg) {
  auto* m = const_cast<TAG_MSG*>(msg);
  if (std::atomic_ref<uint32_t>(m->cancelled).load()) return QJ_ERR_CANCELLED;
  int32_t result = std::atomic_ref<int32_t>(m->result).load();
  if (result != 0) return result;
  int32_t status = std::atomic_ref<int32_t>(m->status).load();
  return status < 0 ? status : 0;
}

int32_t NrUdpSocket::PostRequest(uint32_t type, void* param, TAG_MSG** out) {
  return nr_post_request(get_net_thread_id(), type, param, HandleRequest, this, FreeMessage, out);
}

int32_t NrUdpSocket::Bind(NetAddr& address) {
  if (!m_sendMsgs.empty() || !m_recvMsgs.empty()) {
    SLOG_ERROR(s_logId, "Sending or Receiving, unexpected call.");
    return QJ_ERR_SOCKET_WRONG_STATE;
  }
  if (m_uvSocket.load() != nullptr) {
    SLOG_ERROR(s_logId, "UvUdpSocket had been created, unexpected call.");
    return QJ_ERR_SOCKET_WRONG_STATE;
  }
  PAL_SOCKADDR sa = SockAddrToSD_SOCKADDR(address.get());
  int32_t ret = pal_socket_bind(m_socket, sa);
  if (ret != 0) return SysResultToUv(ret);
  if (sa.port_n == 0) {
    ret = pal_getsockname(m_socket, sa);
    if (ret != 0) {
      SLOG_ERROR(s_logId, "pal_getsockname failed, getSockNameResult:%d", ret);
      return SysResultToUv(ret);
    }
    address.v4.sin_port = sa.port_n;
  }
  return 0;
}

int32_t NrUdpSocket::Send(const NetAddr& to, const char* data, uint64_t length, void* context) {
  TAG_MSG* msg = nullptr;
  int32_t ret = PostRequest(kSend, new SendRecord{to, data, length, context}, &msg);
  if (ret == 0) m_sendMsgs.push_back(msg);
  return ret;
}

int32_t NrUdpSocket::Recv(char* buffer, uint64_t length, void* context) {
  TAG_MSG* msg = nullptr;
  int32_t ret = PostRequest(kRecv, new RecvRecord{buffer, length, context, NetAddr()}, &msg);
  if (ret == 0) m_recvMsgs.push_back(msg);
  return ret;
}

int32_t NrUdpSocket::Close(bool cancel, void* context) {
  if (m_closeMsg != nullptr) return 0;
  if (cancel) {
    for (TAG_MSG* m : m_sendMsgs) std::atomic_ref<uint32_t>(m->cancelled).store(1);
    for (TAG_MSG* m : m_recvMsgs) std::atomic_ref<uint32_t>(m->cancelled).store(1);
  }
  return PostRequest(kClose, context, &m_closeMsg);
}

// --- Reactor side ---

void NrUdpSocket::PostResponse(TAG_MSG* msg, int32_t result, int32_t status) {
  std::atomic_ref<int32_t>(msg->result).store(result);
  std::atomic_ref<int32_t>(msg->status).store(status);
  msg->handler = HandleResponse;
  if (post_message(msg->sender, msg) != 0)
    std::atomic_ref<int32_t>(msg->result).store(QJ_ERR_RESPONSE_DROPPED);
}

UvUdpSocket* NrUdpSocket::EnsureLoopSocket() {
  UvUdpSocket* s = m_uvSocket.load();
  if (s == nullptr) {
    s = UvUdpSocket::CreateInstance(this, get_net_uv_loop(), m_socket);
    if (s == nullptr) SLOG_ERROR(s_logId, "UvUdpSocket::CreateInstance failed");
    m_uvSocket = s;
  }
  return s;
}

void NrUdpSocket::HandleRequest(TAG_MSG* msg) {
  if (std::atomic_ref<uint32_t>(msg->cancelled).load()) {
    PostResponse(msg, QJ_ERR_CANCELLED, 0);
    return;
  }
  auto* self = static_cast<NrUdpSocket*>(msg->user_data);
  if (msg->type == kClose) {
    UvUdpSocket* s = self->m_uvSocket.load();
    if (s == nullptr || s->Close(msg) != 0) PostResponse(msg, 0, 0);
    return;
  }
  UvUdpSocket* s = self->EnsureLoopSocket();
  if (s == nullptr) {
    PostResponse(msg, 0, UV_EBADF);
    return;
  }
  if (msg->type == kSend) {
    auto* rec = static_cast<SendRecord*>(msg->param);
    int32_t ret = s->Send(rec->to, rec->data, rec->length, msg);
    if (ret != 0) {
      SLOG_ERROR(s_logId, "UvUdpSocket Send failed, sendResult:%d", ret);
      PostResponse(msg, 0, ret);
    }
  } else {
    auto* rec = static_cast<RecvRecord*>(msg->param);
    int32_t ret = s->Recv(rec->buffer, rec->length, msg);
    if (ret != 0) {
      SLOG_ERROR(s_logId, "UvUdpSocket Recv failed, recvResult:%d", ret);
      PostResponse(msg, 0, ret);
    }
  }
}

void NrUdpSocket::OnUvUdpSocketSend(UvUdpSocket*, int32_t result, const char*, const NetAddr&,
                                    void* context) {
  PostResponse(static_cast<TAG_MSG*>(context), 0, result);
}

void NrUdpSocket::OnUvUdpSocketRecv(UvUdpSocket*, int32_t result, char*, const NetAddr& from,
                                    unsigned, void* context) {
  auto* msg = static_cast<TAG_MSG*>(context);
  static_cast<RecvRecord*>(msg->param)->from = from;
  PostResponse(msg, 0, result);
}

void NrUdpSocket::OnUvUdpSocketClose(UvUdpSocket*, void* context) {
  PostResponse(static_cast<TAG_MSG*>(context), 0, 0);
}

// --- Owner side ---

void NrUdpSocket::HandleResponse(TAG_MSG* msg) {
  auto* self = static_cast<NrUdpSocket*>(msg->user_data);
  int32_t code = MakeResult(msg);
  int32_t status = std::atomic_ref<int32_t>(msg->status).load();
  uint64_t bytes = status > 0 ? static_cast<uint64_t>(status) : 0;
  if (msg->type == kSend) {
    self->m_sendMsgs.remove(msg);
    SendRecord rec = *static_cast<SendRecord*>(msg->param);
    FreeMessage(msg);
    self->m_pEventListener->OnNrUdpSocketSend(self, code, bytes, rec.data, rec.to, rec.context);
  } else if (msg->type == kRecv) {
    self->m_recvMsgs.remove(msg);
    RecvRecord rec = *static_cast<RecvRecord*>(msg->param);
    FreeMessage(msg);
    self->m_pEventListener->OnNrUdpSocketRecv(self, code, bytes, rec.buffer, rec.from, rec.context);
  } else {
    self->m_closeMsg = nullptr;
    void* context = msg->param;
    FreeMessage(msg);
    UvUdpSocket* s = self->m_uvSocket.exchange(nullptr);
    if (s != nullptr)
      delete s;
    else if (self->m_socket != -1)
      pal_close_socket(self->m_socket);
    self->m_socket = -1;
    self->m_pEventListener->OnNrUdpSocketClose(self, context);
  }
}
