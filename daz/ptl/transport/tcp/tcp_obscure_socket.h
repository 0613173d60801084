// A scrambled or plain TCP stream around one TcpSocket. The send side
// scrambles with a chosen version (or follows the peer's, learnt from what
// arrived before the first send); the receive side learns the peer's
// version from its first bytes, which a 128-byte cache collects, and
// unscrambles everything after them in the owner's buffers. Nothing else
// is added to the stream. A plain stream sends the callers' buffers where
// they lie: one write in flight, and what queued behind it goes out as one
// gathered write of up to kMaxNakedGather buffers.
//
// The wrapper is reference-counted: construction holds one reference,
// which the holder that closes it releases in its close callback; the close
// callback is the last call it makes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "ptl/transport/core/net_addr.h"
#include "ptl/transport/core/obscure_algorithm.h"
#include "ptl/transport/core/tcp_socket.h"
#include "ptl/transport/tcp/stream_send_obscure.h"
#include "utility/pal_socket.h"

namespace PTL {

class EventLoop;

class TcpObscureSocket : private StreamSendObscure::Writer {
 public:
  using OnConnect = void (*)(TcpObscureSocket*, int status);
  using OnSendFun = void (*)(TcpObscureSocket*, int status, const void* data, size_t len);
  using OnRecvFun = void (*)(TcpObscureSocket*, int status, uint8_t* data, size_t len);
  using OnShut = void (*)(TcpObscureSocket*, int status);
  using OnCloseFun = void (*)(TcpObscureSocket*);
  using AllocFn = TcpSocket::AllocFn;

  static constexpr uint32_t kFollowPeer = StreamSendObscure::kFollowPeer;
  static constexpr size_t kCacheSize = 128;
  static constexpr size_t kMaxNakedGather = 64;

  TcpObscureSocket(TcpSocket* socket, uint32_t version, uintptr_t bindData);
  TcpObscureSocket(uint32_t version, uintptr_t bindData);
  TcpObscureSocket(const TcpObscureSocket&) = delete;
  TcpObscureSocket& operator=(const TcpObscureSocket&) = delete;

  int InitTcpSocket(EventLoop* loop);
  int Connect(const sockaddr& addr, OnConnect cb, const TAG_SocketNativeMProp* prop);
  void SetObscureVersion(uint32_t version);
  void SetSendCallback(OnSendFun fn) { m_onSend = fn; }
  int Send(const void* data, size_t len);
  void SetRecvAllocator(AllocFn fn, unsigned long user);
  int StartRecv(OnRecvFun fn);
  void StopRecv();
  int ShutDown(OnShut cb);
  void Close(OnCloseFun cb);

  TcpSocket* GetTcpSocket() const { return m_pTcpSocket; }
  uintptr_t GetBindData() const { return m_bindData; }
  void SetBindData(uintptr_t v) { m_bindData = v; }
  void AddRef() { ++m_refCount; }
  void Release();
  // The version the peer announced; -1 while not known, 0 for plain.
  int ReceiveVersion() const;
  bool HasCache() const { return m_cache != nullptr; }

 private:
  enum class SendMode { kUndecided, kNaked, kObscure };
  struct InStreamCache;

  ~TcpObscureSocket();

  int WriteStaging(const StreamSendObscure::Piece* pieces, size_t count) override;
  void Attach(TcpSocket* socket);
  void PickSendFunction();
  int NakedSend(const void* data, size_t len);
  void FinishNakedWrite(int status);
  void WriteNakedQueue();
  void FailNaked(int status);
  static void OnNakedSent(TcpSocket* s, int status, unsigned long data, unsigned long len);
  static void OnStagingSent(TcpSocket* s, int status, unsigned long, unsigned long);
  static void ObscureOnSend(int status, const void* data, size_t len, uintptr_t user);
  static void OnStaticConnect(TcpSocket* s, int status);
  static void OnStaticRecv(TcpSocket* s, long n, unsigned char* data);
  static void OnStaticShut(TcpSocket* s, int status);
  static void OnStaticClose(TcpSocket* s);
  static void CacheAlloc(void*& buf, size_t& len, unsigned long ctx);
  static void NoAlloc(void*& buf, size_t& len, unsigned long ctx);
  static void OnLaunchCallback(InStreamCache* cache);
  void OnRecv(long n, uint8_t* data);
  void PullCachedData();
  // Once the cache has handed out its last byte (it hands bytes out only
  // while the owner receives): the TCP socket reads into the owner's
  // allocator from then on, started again where an owner's stop halted it.
  void EndCache();
  void DetachCache();
  int ReadSocket();
  void GiveSocketAllocator(AllocFn fn, unsigned long user);

  int m_refCount = 1;
  TcpSocket* m_pTcpSocket = nullptr;
  uintptr_t m_bindData = 0;
  InStreamCache* m_cache = nullptr;
  OnConnect m_onConnect = nullptr;
  OnSendFun m_onSend = nullptr;
  OnRecvFun m_onRecv = nullptr;
  OnShut m_onShut = nullptr;
  OnCloseFun m_onClose = nullptr;
  SendMode m_sendMode = SendMode::kUndecided;
  struct NakedElem {
    const void* data;
    size_t len;
  };
  // Plain sends: the first m_nakedInFlight are in the write under way, the
  // rest wait for it.
  std::deque<NakedElem> m_naked;
  size_t m_nakedInFlight = 0;
  StreamSendObscure m_sendStream;
  ObscureAlgorithm::Algorithm* m_recvAlgorithm = nullptr;
  bool m_recvDecided = false;
  // The TCP socket is reading (its StartRecv, not yet its StopRecv).
  bool m_socketReading = false;
  AllocFn m_ownerAlloc = nullptr;
  unsigned long m_ownerAllocUser = 0;
};

// The peer's address as text for log lines; empty when unknown.
std::string PeerText(TcpSocket* s);
inline std::string PeerText(TcpObscureSocket* s) { return PeerText(s->GetTcpSocket()); }

}  // namespace PTL
