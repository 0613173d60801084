#include "ptl/transport/core/udp_socket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/udp.h>
#include <sys/socket.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>
#include <utility>

#include "utility/uv_handle_close.h"

namespace PTL {
namespace {

struct SendReq {
  uv_udp_send_t req;
  UdpSocket* socket;
  unsigned long user;
};

#ifndef UDP_SEGMENT
#define UDP_SEGMENT 103
#endif

#ifndef UDP_GRO
#define UDP_GRO 104
#endif

// Messages taken from the kernel per call, calls per readable event, and
// the slot of one message when the kernel coalesces (the largest UDP
// payload fits).
constexpr size_t kRecvMessages = 8;
constexpr int kRecvRounds = 16;
constexpr size_t kCoalescedSlot = 65536;

// More than this many gathered datagrams are sent at once, mid-turn.
constexpr size_t kMaxGathered = 256;
// Messages handed to one sendmmsg call.
constexpr size_t kMaxMessages = 64;

constexpr size_t kHeadSize = (sizeof(UdpSocket) + alignof(std::max_align_t) - 1) /
                             alignof(std::max_align_t) * alignof(std::max_align_t);

}  // namespace

UdpSocket::UdpSocket(SendCb s, RecvCb r, CloseCb c, unsigned long bindData, size_t bufSize)
    : m_sendCb(std::move(s)),
      m_recvCb(std::move(r)),
      m_closeCb(std::move(c)),
      m_bindData(bindData),
      m_buf(reinterpret_cast<unsigned char*>(this) + kHeadSize),
      m_bufSize(bufSize) {
  m_handle.data = this;
}

void UdpSocket::Destroy(UdpSocket* s) {
  std::free(s->m_recvBlock);
  s->~UdpSocket();
  std::free(s);
}

int UdpSocket::Init(uv_loop_t* loop) {
  int rc = uv_udp_init(loop, &m_handle);
  m_handle.data = this;
  if (rc != 0) return rc;
  uv_prepare_init(loop, &m_beforeWait);
  uv_check_init(loop, &m_afterEvents);
  m_beforeWait.data = this;
  m_afterEvents.data = this;
  m_openHandles = 3;
  return 0;
}

int UdpSocket::BindAddr(const NetAddr& addr, unsigned flags) {
  return uv_udp_bind(&m_handle, &addr.sa, flags);
}

int UdpSocket::Send(const NetAddr& to, const void* data, size_t len, unsigned long user) {
  uv_buf_t buf =
      uv_buf_init(static_cast<char*>(const_cast<void*>(data)), static_cast<unsigned>(len));
  return Send(to, &buf, 1, user);
}

int UdpSocket::Send(const NetAddr& to, const uv_buf_t* bufs, size_t count, unsigned long user) {
  if (m_closing || (to.family() != AF_INET && to.family() != AF_INET6) ||
      !m_batch.Push(to, bufs, count, user)) {
    if (m_beforeSend) m_beforeSend();
    auto* r = new SendReq{{}, this, user};
    r->req.data = r;
    int rc = uv_udp_send(&r->req, &m_handle, bufs, static_cast<unsigned>(count), &to.sa,
                         &UdpSocket::OnUvSend);
    if (rc != 0) delete r;
    return rc;
  }
  if (!m_turnHooked) {
    m_turnHooked = true;
    uv_prepare_start(&m_beforeWait,
                     [](uv_prepare_t* h) { OnTurn(reinterpret_cast<uv_handle_t*>(h)); });
    uv_check_start(&m_afterEvents,
                   [](uv_check_t* h) { OnTurn(reinterpret_cast<uv_handle_t*>(h)); });
  }
  if (m_batch.Size() >= kMaxGathered && !m_flushingNow) Flush();
  return 0;
}

void UdpSocket::OnTurn(uv_handle_t* handle) { static_cast<UdpSocket*>(handle->data)->Flush(); }

int UdpSocket::SendQueued(const UdpPendingSend& item) {
  auto* r = new SendReq{{}, this, item.user};
  r->req.data = r;
  int rc =
      uv_udp_send(&r->req, &m_handle, item.bufs, item.count, &item.to.sa, &UdpSocket::OnUvSend);
  if (rc != 0) delete r;
  return rc;
}

void UdpSocket::Flush() {
  if (m_flushingNow) return;  // a send callback below; the turn hooks flush what it added
  if (m_turnHooked) {
    m_turnHooked = false;
    uv_prepare_stop(&m_beforeWait);
    uv_check_stop(&m_afterEvents);
  }
  if (m_batch.Empty()) return;
  if (m_beforeSend) m_beforeSend();
  m_flushingNow = true;
  std::vector<UdpPendingSend> items;
  items.swap(m_flushing);
  m_batch.TakeAll(items);
  size_t next = 0;
  // Behind datagrams that libuv still holds, everything waits in its queue
  // too, so that nothing overtakes.
  if (uv_udp_get_send_queue_count(&m_handle) == 0) next = SendDirect(items);
  for (; next < items.size(); ++next) {
    int rc = SendQueued(items[next]);
    if (rc != 0) items[next].status = rc;
  }
  // Callbacks only once every datagram of the turn is on its way: one that
  // sends again cannot overtake the rest.
  m_flushingNow = false;
  if (m_sendCb) {
    for (const UdpPendingSend& item : items)
      if (item.status != UdpPendingSend::kQueued) m_sendCb(this, item.status, item.user);
  }
  items.clear();
  if (m_flushing.capacity() < items.capacity()) m_flushing.swap(items);
}

void UdpSocket::Mark(std::vector<UdpPendingSend>& items, size_t first, size_t count, int status) {
  for (size_t i = first; i < first + count; ++i) items[i].status = status;
}

size_t UdpSocket::SendDirect(std::vector<UdpPendingSend>& items) {
  uv_os_fd_t fd;
  if (uv_fileno(reinterpret_cast<const uv_handle_t*>(&m_handle), &fd) != 0) return 0;
  mmsghdr msgs[kMaxMessages];
  size_t firstItem[kMaxMessages + 1];
  iovec iov[kMaxMessages * 4];
  alignas(cmsghdr) char control[kMaxMessages][CMSG_SPACE(sizeof(uint16_t))];
  size_t pos = 0;
  while (pos < items.size()) {
    // One call's worth of messages.
    size_t nmsg = 0;
    size_t niov = 0;
    size_t at = pos;
    while (at < items.size() && nmsg < kMaxMessages) {
      size_t run = UdpSendBatch::RunLength(items, at, m_segment, m_segmentLimit);
      size_t pieces = 0;
      for (size_t k = at; k < at + run; ++k) pieces += items[k].count;
      if (niov + pieces > sizeof iov / sizeof iov[0]) break;
      mmsghdr& m = msgs[nmsg];
      std::memset(&m, 0, sizeof m);
      m.msg_hdr.msg_name = const_cast<sockaddr*>(&items[at].to.sa);
      m.msg_hdr.msg_namelen = items[at].to.length();
      m.msg_hdr.msg_iov = &iov[niov];
      for (size_t k = at; k < at + run; ++k) {
        for (uint8_t b = 0; b < items[k].count; ++b) {
          iov[niov].iov_base = items[k].bufs[b].base;
          iov[niov].iov_len = items[k].bufs[b].len;
          ++niov;
        }
      }
      m.msg_hdr.msg_iovlen = pieces;
      if (run > 1) {
        m.msg_hdr.msg_control = control[nmsg];
        m.msg_hdr.msg_controllen = sizeof control[nmsg];
        cmsghdr* c = CMSG_FIRSTHDR(&m.msg_hdr);
        c->cmsg_level = SOL_UDP;
        c->cmsg_type = UDP_SEGMENT;
        c->cmsg_len = CMSG_LEN(sizeof(uint16_t));
        const uint16_t segment = static_cast<uint16_t>(items[at].length);
        std::memcpy(CMSG_DATA(c), &segment, sizeof segment);
      }
      firstItem[nmsg] = at;
      ++nmsg;
      at += run;
    }
    firstItem[nmsg] = at;
    size_t done = 0;
    while (done < nmsg) {
      int rc = sendmmsg(fd, msgs + done, static_cast<unsigned>(nmsg - done), MSG_DONTWAIT);
      if (rc > 0) {
        Mark(items, firstItem[done], firstItem[done + rc] - firstItem[done], 0);
        done += static_cast<size_t>(rc);
        continue;
      }
      const int err = rc < 0 ? errno : EAGAIN;
      if (err == EINTR) continue;
      const size_t head = firstItem[done];
      const bool segmented = firstItem[done + 1] - head > 1;
      if (err == EAGAIN || err == EWOULDBLOCK || err == ENOBUFS) return head;
      if (segmented && (err == EIO || err == ENOPROTOOPT || err == EOPNOTSUPP)) {
        m_segment = false;  // this kernel or device cannot segment UDP
        return head;
      }
      if (segmented && (err == EINVAL || err == EMSGSIZE)) {
        m_segmentLimit = items[head].length;  // larger than the path takes segmented
        return head;
      }
      Mark(items, head, firstItem[done + 1] - head, -err);
      ++done;
    }
    pos = at;
  }
  return items.size();
}

int UdpSocket::StartRecv() {
  if (m_closing) return UV_EINVAL;
  if (m_recvFd < 0) {
    uv_os_fd_t fd;
    // Not bound yet: libuv binds it and reads one datagram at a time.
    if (uv_fileno(reinterpret_cast<const uv_handle_t*>(&m_handle), &fd) != 0)
      return uv_udp_recv_start(&m_handle, &UdpSocket::AllocRecvBuf, &UdpSocket::OnUvRecv);
    int on = 1;
    m_coalesced = setsockopt(fd, IPPROTO_UDP, UDP_GRO, &on, sizeof on) == 0;
    m_recvSlot = m_coalesced ? kCoalescedSlot : m_bufSize;
    m_recvBlock = static_cast<unsigned char*>(std::malloc(m_recvSlot * kRecvMessages));
    if (m_recvBlock == nullptr) return UV_ENOMEM;
    m_recvFd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (m_recvFd < 0) return -errno;
    int rc = uv_poll_init_socket(m_handle.loop, &m_readable, m_recvFd);
    if (rc != 0) {
      close(m_recvFd);
      m_recvFd = -1;
      return rc;
    }
    m_readable.data = this;
    ++m_openHandles;
  }
  m_reading = true;
  return uv_poll_start(&m_readable, UV_READABLE, &UdpSocket::OnReadable);
}

int UdpSocket::StopRecv() {
  m_reading = false;
  if (m_recvFd >= 0) return uv_poll_stop(&m_readable);
  return uv_udp_recv_stop(&m_handle);
}

void UdpSocket::OnReadable(uv_poll_t* handle, int status, int) {
  UdpSocket* s = static_cast<UdpSocket*>(handle->data);
  if (status < 0) {
    if (s->m_recvCb) s->m_recvCb(s, status, nullptr, nullptr, 0);
    return;
  }
  s->ReadBatches();
}

void UdpSocket::ReadBatches() {
  mmsghdr msgs[kRecvMessages];
  iovec iov[kRecvMessages];
  sockaddr_storage names[kRecvMessages];
  alignas(cmsghdr) char control[kRecvMessages][CMSG_SPACE(sizeof(int))];
  for (int round = 0; round < kRecvRounds && m_reading && !m_closing; ++round) {
    for (size_t i = 0; i < kRecvMessages; ++i) {
      iov[i].iov_base = m_recvBlock + i * m_recvSlot;
      iov[i].iov_len = m_recvSlot;
      std::memset(&msgs[i], 0, sizeof msgs[i]);
      msgs[i].msg_hdr.msg_name = &names[i];
      msgs[i].msg_hdr.msg_namelen = sizeof names[i];
      msgs[i].msg_hdr.msg_iov = &iov[i];
      msgs[i].msg_hdr.msg_iovlen = 1;
      msgs[i].msg_hdr.msg_control = control[i];
      msgs[i].msg_hdr.msg_controllen = sizeof control[i];
    }
    int n = recvmmsg(m_recvFd, msgs, kRecvMessages, MSG_DONTWAIT, nullptr);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK && m_recvCb)
        m_recvCb(this, -errno, nullptr, nullptr, 0);
      return;
    }
    ReadMessage read[kRecvMessages];
    for (int i = 0; i < n; ++i) {
      size_t segment = 0;
      for (cmsghdr* c = CMSG_FIRSTHDR(&msgs[i].msg_hdr); c != nullptr;
           c = CMSG_NXTHDR(&msgs[i].msg_hdr, c)) {
        if (c->cmsg_level == IPPROTO_UDP && c->cmsg_type == UDP_GRO) {
          int v = 0;
          std::memcpy(&v, CMSG_DATA(c), sizeof v);
          if (v > 0) segment = static_cast<size_t>(v);
        }
      }
      const size_t len = msgs[i].msg_len;
      read[i] = {static_cast<const unsigned char*>(iov[i].iov_base), len,
                 segment == 0 || segment > len ? len : segment};
    }
    m_read = read;
    m_readCount = static_cast<size_t>(n);
    bool going = true;
    for (int i = 0; i < n && going; ++i)
      going = Deliver(static_cast<size_t>(i), (msgs[i].msg_hdr.msg_flags & MSG_TRUNC) != 0,
                      reinterpret_cast<const sockaddr*>(&names[i]));
    m_read = nullptr;
    m_readCount = 0;
    if (!going) return;
    if (static_cast<size_t>(n) < kRecvMessages) return;
  }
}

bool UdpSocket::Deliver(size_t index, bool truncated, const sockaddr* from) {
  NetAddr addr;
  std::memcpy(&addr.v6, from,
              from->sa_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6));
  const ReadMessage& m = m_read[index];
  size_t off = 0;
  do {
    const size_t piece = PieceAt(m, off);
    int flags = truncated || piece < std::min(m.segment, m.len - off) ? UV_UDP_PARTIAL : 0;
    m_readAt = index;
    m_readOff = off;
    if (m_recvCb)
      m_recvCb(this, static_cast<long>(piece), const_cast<unsigned char*>(m.data + off), &addr,
               flags);
    if (!m_reading || m_closing) return false;
    off += std::min(m.segment, m.len - off);
  } while (off < m.len);
  return true;
}

bool UdpSocket::PeekNext(const unsigned char*& data, long& count) const {
  if (m_read == nullptr || m_readAt >= m_readCount) return false;
  const ReadMessage* m = &m_read[m_readAt];
  size_t off = m_readOff + std::min(m->segment, m->len - m_readOff);
  if (off >= m->len) {
    if (m_readAt + 1 >= m_readCount) return false;
    m = &m_read[m_readAt + 1];
    off = 0;
  }
  data = m->data + off;
  count = static_cast<long>(PieceAt(*m, off));
  return true;
}

int UdpSocket::GetSockName(NetAddr& out) const {
  int len = sizeof(NetAddr);
  return uv_udp_getsockname(&m_handle, &out.sa, &len);
}

int UdpSocket::SetKernelBufferSize(int bytes) {
  uv_os_fd_t fd;
  if (uv_fileno(reinterpret_cast<const uv_handle_t*>(&m_handle), &fd) != 0) return 0;
  for (auto [forced, plain] :
       {std::pair{SO_RCVBUFFORCE, SO_RCVBUF}, std::pair{SO_SNDBUFFORCE, SO_SNDBUF}}) {
    if (setsockopt(fd, SOL_SOCKET, forced, &bytes, sizeof bytes) != 0)
      setsockopt(fd, SOL_SOCKET, plain, &bytes, sizeof bytes);
  }
  int granted = 0;
  socklen_t len = sizeof granted;
  if (getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &granted, &len) != 0) return 0;
  return granted;
}

int UdpSocket::GetKernelBufferSizes(int& recv, int& send) const {
  uv_os_fd_t fd;
  int rc = uv_fileno(reinterpret_cast<const uv_handle_t*>(&m_handle), &fd);
  if (rc != 0) return rc;
  socklen_t len = sizeof recv;
  if (getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &recv, &len) != 0) return -errno;
  len = sizeof send;
  if (getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &send, &len) != 0) return -errno;
  return 0;
}

int UdpSocket::Close() {
  if (m_closing) return kCloseLater;
  // What was sent before the close still leaves, as it would from libuv's
  // own queue.
  Flush();
  m_closing = true;
  CloseUvHandle(reinterpret_cast<uv_handle_t*>(&m_handle), &UdpSocket::OnUvClose);
  uv_close(reinterpret_cast<uv_handle_t*>(&m_beforeWait), &UdpSocket::OnUvClose);
  uv_close(reinterpret_cast<uv_handle_t*>(&m_afterEvents), &UdpSocket::OnUvClose);
  if (m_recvFd >= 0) {
    // Out of the poll set now: the port is free again as soon as libuv has
    // closed its own descriptor, which it does here too.
    uv_close(reinterpret_cast<uv_handle_t*>(&m_readable), &UdpSocket::OnUvClose);
    close(m_recvFd);
    m_recvFd = -1;
  }
  return kCloseLater;
}

void UdpSocket::Release() {
  if (--m_refCount == 0) Destroy(this);
}

void UdpSocket::OnUvSend(uv_udp_send_t* req, int status) {
  auto* r = static_cast<SendReq*>(req->data);
  UdpSocket* s = r->socket;
  unsigned long user = r->user;
  delete r;
  if (s->m_sendCb) s->m_sendCb(s, status, user);
}

void UdpSocket::AllocRecvBuf(uv_handle_t* handle, size_t, uv_buf_t* buf) {
  UdpSocket* s = static_cast<UdpSocket*>(handle->data);
  *buf = uv_buf_init(reinterpret_cast<char*>(s->m_buf), static_cast<unsigned>(s->m_bufSize));
}

void UdpSocket::OnUvRecv(uv_udp_t* handle, ssize_t nread, const uv_buf_t* buf, const sockaddr* addr,
                         unsigned flags) {
  UdpSocket* s = static_cast<UdpSocket*>(handle->data);
  NetAddr from;
  if (addr != nullptr) {
    std::memcpy(&from.v6, addr,
                addr->sa_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6));
  }
  if (s->m_recvCb)
    s->m_recvCb(s, static_cast<long>(nread), reinterpret_cast<unsigned char*>(buf->base),
                addr != nullptr ? &from : nullptr, static_cast<int>(flags));
}

void UdpSocket::OnUvClose(uv_handle_t* handle) {
  UdpSocket* s = static_cast<UdpSocket*>(handle->data);
  if (--s->m_openHandles > 0) return;
  if (s->m_closeCb) s->m_closeCb(s);
}

UdpSocket* UdpSocketCreator::Create(uv_loop_t* loop, UdpSocket::SendCb s, UdpSocket::RecvCb r,
                                    UdpSocket::CloseCb c, unsigned long bindData,
                                    size_t recvBufSize, int& err) {
  void* block = std::malloc(kHeadSize + recvBufSize);
  if (block == nullptr) {
    err = UV_ENOMEM;
    return nullptr;
  }
  UdpSocket* sock =
      new (block) UdpSocket(std::move(s), std::move(r), std::move(c), bindData, recvBufSize);
  err = sock->Init(loop);
  if (err != 0) {
    UdpSocket::Destroy(sock);
    return nullptr;
  }
  return sock;
}

}  // namespace PTL
