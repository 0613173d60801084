// One UDP socket with a fixed receive buffer that lies in the same block as
// the socket: nothing is allocated per datagram. A datagram longer than the
// buffer arrives cut, with UV_UDP_PARTIAL in the flags.
//
// Sends are gathered for the rest of the loop turn and leave together (see
// UdpSendBatch); each still gets its own send callback with its own result,
// never before Send has returned. The buffers must stay valid until then.
//
// Once bound, datagrams are read in batches on a second descriptor of the
// socket, and where the kernel coalesces equal datagrams of one sender
// (UDP_GRO) they are cut apart again here: the receive callback still sees
// one datagram per call, in arrival order.
#pragma once

#include <uv.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "ptl/transport/core/net_addr.h"
#include "ptl/transport/core/udp_send_batch.h"

namespace PTL {

class UdpSocket {
 public:
  // Close returns this: the end comes later, with the close callback.
  static constexpr int kCloseLater = 2;

  using SendCb = std::function<void(UdpSocket*, int status, unsigned long user)>;
  using RecvCb = std::function<void(UdpSocket*, long count, unsigned char* data,
                                    const NetAddr* from, int flags)>;
  using CloseCb = std::function<void(UdpSocket*)>;

  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  int Init(uv_loop_t* loop);
  int BindAddr(const NetAddr& addr, unsigned flags);
  int Send(const NetAddr& to, const void* data, size_t len, unsigned long user);
  int Send(const NetAddr& to, const uv_buf_t* bufs, size_t count, unsigned long user);
  int StartRecv();
  int StopRecv();
  int GetSockName(NetAddr& out) const;
  // Asks the kernel for socket buffers of the given size in each direction,
  // past the system's limit where the process may (CAP_NET_ADMIN), within
  // it otherwise. Returns the receive buffer the kernel granted, 0 when the
  // socket is not open.
  int SetKernelBufferSize(int bytes);
  // The kernel's receive and send buffer sizes as it reports them; 0 on
  // success.
  int GetKernelBufferSizes(int& recv, int& send) const;
  int Close();
  // Sends what is gathered now (also done before the loop waits and after
  // it has handled its events).
  void Flush();
  // Called before gathered datagrams leave (and before one that cannot be
  // gathered is sent at once): the owner finishes the bytes of datagrams it
  // handed over still unfinished. It sends nothing itself.
  void SetBeforeSend(std::function<void()> fn) { m_beforeSend = std::move(fn); }
  // Whether runs of datagrams still go to the kernel as one segmented
  // message (it is switched off when the kernel refuses one).
  bool SegmentsSends() const { return m_segment; }

  // Inside a receive callback: the datagram the next callback will be
  // handed, as it will be handed, when it came in the same read from the
  // kernel (its bytes stay where they are until then). The receiver may
  // work on it ahead, in place.
  bool PeekNext(const unsigned char*& data, long& count) const;

  unsigned long GetBindData() const { return m_bindData; }
  size_t RecvBufSize() const { return m_bufSize; }
  void AddRef() { ++m_refCount; }
  // The last reference frees the block (after the close has completed).
  void Release();

 private:
  friend struct UdpSocketCreator;
  UdpSocket(SendCb s, RecvCb r, CloseCb c, unsigned long bindData, size_t bufSize);
  ~UdpSocket() = default;
  static void Destroy(UdpSocket* s);
  static void OnUvSend(uv_udp_send_t* req, int status);
  static void AllocRecvBuf(uv_handle_t* handle, size_t suggested, uv_buf_t* buf);
  static void OnUvRecv(uv_udp_t* handle, ssize_t nread, const uv_buf_t* buf, const sockaddr* addr,
                       unsigned flags);
  static void OnUvClose(uv_handle_t* handle);
  static void OnTurn(uv_handle_t* handle);
  static void OnReadable(uv_poll_t* handle, int status, int events);
  void ReadBatches();
  // Hands one received message to the receive callback, cut into its
  // datagrams; false when the socket stopped reading meanwhile.
  bool Deliver(size_t index, bool truncated, const sockaddr* from);
  // One message of the read at hand: where it lies, its length and the
  // length of the datagrams it holds (its length when it holds one).
  struct ReadMessage {
    const unsigned char* data = nullptr;
    size_t len = 0;
    size_t segment = 0;
  };
  // The datagram of a message that starts at `off`, as it is handed on.
  size_t PieceAt(const ReadMessage& m, size_t off) const {
    const size_t piece = std::min(m.segment, m.len - off);
    return piece > m_bufSize ? m_bufSize : piece;
  }
  int SendQueued(const UdpPendingSend& item);
  // Sends with sendmmsg from `items`; returns the index of the first one
  // left for the queued path.
  size_t SendDirect(std::vector<UdpPendingSend>& items);
  static void Mark(std::vector<UdpPendingSend>& items, size_t first, size_t count, int status);

  int m_refCount = 1;
  uv_udp_t m_handle{};
  uv_prepare_t m_beforeWait{};
  uv_check_t m_afterEvents{};
  int m_openHandles = 0;
  bool m_closing = false;
  bool m_turnHooked = false;
  bool m_flushingNow = false;
  bool m_segment = true;
  uint32_t m_segmentLimit = UINT32_MAX;
  UdpSendBatch m_batch;
  uv_poll_t m_readable{};
  int m_recvFd = -1;
  bool m_reading = false;
  bool m_coalesced = false;
  unsigned char* m_recvBlock = nullptr;
  // The read being handed on: its messages, the one and the offset in it
  // of the datagram the callback has (none outside a delivery).
  const ReadMessage* m_read = nullptr;
  size_t m_readCount = 0;
  size_t m_readAt = 0;
  size_t m_readOff = 0;
  size_t m_recvSlot = 0;
  std::vector<UdpPendingSend> m_flushing;
  SendCb m_sendCb;
  std::function<void()> m_beforeSend;
  RecvCb m_recvCb;
  CloseCb m_closeCb;
  unsigned long m_bindData = 0;
  unsigned char* m_buf = nullptr;
  size_t m_bufSize = 0;
};

struct UdpSocketCreator {
  static UdpSocket* Create(uv_loop_t* loop, UdpSocket::SendCb s, UdpSocket::RecvCb r,
                           UdpSocket::CloseCb c, unsigned long bindData, size_t recvBufSize,
                           int& err);
};

}  // namespace PTL
