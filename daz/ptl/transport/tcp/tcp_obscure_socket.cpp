#include "ptl/transport/tcp/tcp_obscure_socket.h"

#include <algorithm>
#include <cstring>

#include "ptl/transport/core/event_loop.h"
#include "ptl/transport/core/ptl_log.h"

namespace PTL {

// The first bytes of the stream, until the peer's version is known. While
// the cache exists the TCP socket reads into its free area. A deferred
// delivery that is queued when the owner closes frees the cache itself.
struct TcpObscureSocket::InStreamCache {
  uint32_t offset = 0;
  uint32_t length = 0;
  EventLoop* loop = nullptr;
  TcpObscureSocket* owner = nullptr;
  bool stopped = false;
  bool launchPending = false;
  uint8_t data[kCacheSize] = {};
};

namespace {
TcpObscureSocket* Wrapper(TcpSocket* s) {
  return reinterpret_cast<TcpObscureSocket*>(s->GetBindData());
}
EventLoop* LoopOf(TcpSocket* s) { return static_cast<EventLoop*>(s->Handle()->loop->data); }
}  // namespace

std::string PeerText(TcpSocket* s) {
  NetAddr a;
  if (s == nullptr || s->GetPeerName(a) != 0) return std::string();
  return NetAddrToString(a);
}

TcpObscureSocket::TcpObscureSocket(TcpSocket* socket, uint32_t version, uintptr_t bindData)
    : m_bindData(bindData),
      m_sendStream(version, &TcpObscureSocket::ObscureOnSend, reinterpret_cast<uintptr_t>(this)) {
  Attach(socket);
  if (version != kFollowPeer) PickSendFunction();
  PTL_INFO_THIS << "TcpSocket:" << static_cast<const void*>(socket) << ", Addr:" << PeerText(socket)
                << ", obscureVersion:" << version
                << ", bindData:" << reinterpret_cast<const void*>(bindData);
}

TcpObscureSocket::TcpObscureSocket(uint32_t version, uintptr_t bindData)
    : m_bindData(bindData),
      m_sendStream(version, &TcpObscureSocket::ObscureOnSend, reinterpret_cast<uintptr_t>(this)) {
  if (version != kFollowPeer) PickSendFunction();
  PTL_INFO_THIS << "obscureVersion:" << version
                << ", bindData:" << reinterpret_cast<const void*>(bindData);
}

TcpObscureSocket::~TcpObscureSocket() {
  PTL_INFO_THIS << "";
  delete m_recvAlgorithm;
  if (m_cache != nullptr) DetachCache();
  if (m_pTcpSocket != nullptr) m_pTcpSocket->Release();
}

void TcpObscureSocket::Release() {
  if (--m_refCount == 0) delete this;
}

void TcpObscureSocket::Attach(TcpSocket* socket) {
  m_pTcpSocket = socket;
  if (socket != nullptr) socket->SetBindData(reinterpret_cast<unsigned long>(this));
}

int TcpObscureSocket::InitTcpSocket(EventLoop* loop) {
  int err = 0;
  TcpSocket* s = loop->CreateTcpSocket(reinterpret_cast<unsigned long>(this), err);
  if (s != nullptr) Attach(s);
  PTL_INFO_THIS << "m_pTcpSocket:" << static_cast<const void*>(m_pTcpSocket);
  return err;
}

int TcpObscureSocket::Connect(const sockaddr& addr, OnConnect cb,
                              const TAG_SocketNativeMProp* prop) {
  NetAddr a;
  if (addr.sa_family == AF_INET6)
    a.v6 = reinterpret_cast<const sockaddr_in6&>(addr);
  else if (addr.sa_family == AF_INET)
    a.v4 = reinterpret_cast<const sockaddr_in&>(addr);
  PTL_INFO_THIS << "TcpSocket:" << static_cast<const void*>(m_pTcpSocket)
                << ". Addr:" << NetAddrToString(a);
  m_onConnect = cb;
  if (m_pTcpSocket == nullptr) return UV_EINVAL;
  return m_pTcpSocket->Connect(addr, &TcpObscureSocket::OnStaticConnect, prop);
}

void TcpObscureSocket::OnStaticConnect(TcpSocket* s, int status) {
  TcpObscureSocket* self = Wrapper(s);
  if (self->m_onConnect) self->m_onConnect(self, status);
}

// ---- sending ----

void TcpObscureSocket::PickSendFunction() {
  m_sendMode = m_sendStream.HasAlgorithm() ? SendMode::kObscure : SendMode::kNaked;
}

void TcpObscureSocket::SetObscureVersion(uint32_t version) {
  PTL_INFO_THIS << "obscurever:" << version;
  m_sendStream.SetObscureVersion(version);
  PickSendFunction();
}

int TcpObscureSocket::Send(const void* data, size_t len) {
  if (m_pTcpSocket == nullptr) return UV_ENOTCONN;
  if (m_sendMode == SendMode::kUndecided) {
    uint32_t version = m_recvAlgorithm != nullptr
                           ? static_cast<uint32_t>(m_recvAlgorithm->GetObscureVersion())
                           : 0;
    PTL_INFO_THIS << "Opposite obscure version: " << version;
    m_sendStream.SetObscureVersion(version);
    PickSendFunction();
  }
  if (m_sendMode == SendMode::kNaked) return NakedSend(data, len);
  return m_sendStream.Send(this, data, len);
}

int TcpObscureSocket::NakedSend(const void* data, size_t len) {
  if (m_nakedInFlight > 0 || !m_naked.empty()) {
    m_naked.push_back({data, len});
    return 0;
  }
  int rc = m_pTcpSocket->Send(data, len, &TcpObscureSocket::OnNakedSent, 0, 0);
  if (rc != 0) return rc;
  m_naked.push_back({data, len});
  m_nakedInFlight = 1;
  return 0;
}

void TcpObscureSocket::OnNakedSent(TcpSocket* s, int status, unsigned long, unsigned long) {
  Wrapper(s)->FinishNakedWrite(status);
}

void TcpObscureSocket::FinishNakedWrite(int status) {
  size_t done = m_nakedInFlight;
  m_nakedInFlight = 0;
  if (status != 0) {
    FailNaked(status);
    return;
  }
  while (done > 0 && !m_naked.empty()) {
    NakedElem e = m_naked.front();
    m_naked.pop_front();
    --done;
    if (m_onSend) m_onSend(this, 0, e.data, e.len);
    // A send from inside the callback may have started the next write.
    if (m_nakedInFlight > 0) return;
  }
  WriteNakedQueue();
}

void TcpObscureSocket::WriteNakedQueue() {
  if (m_naked.empty()) return;
  if (m_pTcpSocket == nullptr) {
    FailNaked(UV_ENOTCONN);
    return;
  }
  uv_buf_t bufs[kMaxNakedGather];
  size_t count = 0;
  for (auto it = m_naked.begin(); it != m_naked.end() && count < kMaxNakedGather; ++it, ++count) {
    bufs[count] = uv_buf_init(static_cast<char*>(const_cast<void*>(it->data)),
                              static_cast<unsigned>(it->len));
  }
  int rc = m_pTcpSocket->Send(bufs, count, &TcpObscureSocket::OnNakedSent, 0, 0);
  if (rc != 0) {
    FailNaked(rc);
    return;
  }
  m_nakedInFlight = count;
}

void TcpObscureSocket::FailNaked(int status) {
  std::deque<NakedElem> failed;
  failed.swap(m_naked);
  m_nakedInFlight = 0;
  for (const NakedElem& e : failed)
    if (m_onSend) m_onSend(this, status, e.data, e.len);
}

int TcpObscureSocket::WriteStaging(const StreamSendObscure::Piece* pieces, size_t count) {
  uv_buf_t bufs[StreamSendObscure::kMaxPieces];
  if (count == 0 || count > StreamSendObscure::kMaxPieces) return UV_EINVAL;
  for (size_t i = 0; i < count; ++i) {
    bufs[i] = uv_buf_init(reinterpret_cast<char*>(const_cast<uint8_t*>(pieces[i].data)),
                          static_cast<unsigned>(pieces[i].len));
  }
  return m_pTcpSocket->Send(bufs, count, &TcpObscureSocket::OnStagingSent, 0, 0);
}

void TcpObscureSocket::OnStagingSent(TcpSocket* s, int status, unsigned long, unsigned long) {
  TcpObscureSocket* self = Wrapper(s);
  self->m_sendStream.OnSend(self, status);
}

void TcpObscureSocket::ObscureOnSend(int status, const void* data, size_t len, uintptr_t user) {
  auto* self = reinterpret_cast<TcpObscureSocket*>(user);
  if (self->m_onSend) self->m_onSend(self, status, data, len);
}

int TcpObscureSocket::ShutDown(OnShut cb) {
  PTL_INFO_THIS << "";
  m_onShut = cb;
  m_sendStream.SetClosing();
  if (m_pTcpSocket == nullptr) return UV_ENOTCONN;
  return m_pTcpSocket->ShutDown(&TcpObscureSocket::OnStaticShut);
}

void TcpObscureSocket::OnStaticShut(TcpSocket* s, int status) {
  TcpObscureSocket* self = Wrapper(s);
  if (self->m_onShut) self->m_onShut(self, status);
}

// ---- receiving ----

int TcpObscureSocket::ReceiveVersion() const {
  if (!m_recvDecided) return -1;
  return m_recvAlgorithm != nullptr ? m_recvAlgorithm->GetObscureVersion() : 0;
}

void TcpObscureSocket::NoAlloc(void*& buf, size_t& len, unsigned long) {
  buf = nullptr;
  len = 0;
}

void TcpObscureSocket::GiveSocketAllocator(AllocFn fn, unsigned long user) {
  if (m_pTcpSocket == nullptr) return;
  if (fn != nullptr)
    m_pTcpSocket->SetRecvAllocator(fn, user);
  else
    m_pTcpSocket->SetRecvAllocator(&TcpObscureSocket::NoAlloc, 0);
}

void TcpObscureSocket::SetRecvAllocator(AllocFn fn, unsigned long user) {
  m_ownerAlloc = fn;
  m_ownerAllocUser = user;
  // While the cache collects the first bytes the owner's allocator waits
  // for them to be handed out.
  if (m_cache == nullptr) GiveSocketAllocator(fn, user);
}

void TcpObscureSocket::CacheAlloc(void*& buf, size_t& len, unsigned long ctx) {
  auto* c = reinterpret_cast<InStreamCache*>(ctx);
  buf = c->data + c->offset + c->length;
  len = kCacheSize - c->offset - c->length;
}

int TcpObscureSocket::ReadSocket() {
  const int rc = m_pTcpSocket->StartRecv(&TcpObscureSocket::OnStaticRecv);
  if (rc == 0) m_socketReading = true;
  return rc;
}

int TcpObscureSocket::StartRecv(OnRecvFun fn) {
  m_onRecv = fn;
  if (m_pTcpSocket == nullptr) return UV_ENOTCONN;
  if (m_recvDecided) {
    if (m_cache == nullptr) return ReadSocket();
    m_cache->stopped = false;
    if (!m_cache->launchPending) {
      m_cache->launchPending = true;
      m_cache->loop->CallQueue().Push(&TcpObscureSocket::OnLaunchCallback, m_cache);
    }
    return 0;
  }
  if (m_cache == nullptr) {
    m_cache = new InStreamCache();
    m_cache->loop = LoopOf(m_pTcpSocket);
    m_cache->owner = this;
    m_pTcpSocket->SetRecvAllocator(&TcpObscureSocket::CacheAlloc,
                                   reinterpret_cast<unsigned long>(m_cache));
  }
  m_cache->stopped = false;
  return ReadSocket();
}

void TcpObscureSocket::StopRecv() {
  if (m_cache != nullptr) m_cache->stopped = true;
  if (m_pTcpSocket != nullptr) m_pTcpSocket->StopRecv();
  m_socketReading = false;
}

void TcpObscureSocket::OnStaticRecv(TcpSocket* s, long n, unsigned char* data) {
  Wrapper(s)->OnRecv(n, data);
}

void TcpObscureSocket::OnRecv(long n, uint8_t* data) {
  if (n < 0) {
    if (m_onRecv) m_onRecv(this, static_cast<int>(n), m_recvDecided ? data : nullptr, 0);
    return;
  }
  if (m_recvDecided) {
    if (m_recvAlgorithm != nullptr && n > 0)
      m_recvAlgorithm->Decrypt(data, data, static_cast<unsigned>(n));
    if (m_onRecv) m_onRecv(this, 0, data, static_cast<size_t>(n));
    return;
  }
  if (m_cache == nullptr || n == 0) return;
  m_cache->length += static_cast<uint32_t>(n);
  ObscureAlgorithm::Recognition r =
      ObscureAlgorithm::CreateAlgorithm(m_cache->data + m_cache->offset, m_cache->length);
  if (!r.decided && m_cache->offset + m_cache->length < kCacheSize) return;
  // A prefix the recognition never decides within the cache is no prefix:
  // the stream is plain from its first byte.
  m_recvAlgorithm = r.decided ? r.algorithm : nullptr;
  if (!r.decided) delete r.algorithm;
  m_recvDecided = true;
  if (m_recvAlgorithm != nullptr) {
    m_cache->offset += r.length;
    m_cache->length -= r.length;
  }
  GiveSocketAllocator(m_ownerAlloc, m_ownerAllocUser);
  PullCachedData();
}

// The owner may change while the cache hands its bytes out: one that has
// read all it wanted stops receiving and gives the socket to the next (a
// broker's control message, then the connection), which sets its own
// allocator and starts receiving the rest.
void TcpObscureSocket::PullCachedData() {
  while (m_cache != nullptr && !m_cache->stopped) {
    if (m_cache->length == 0) {
      EndCache();
      return;
    }
    if (m_ownerAlloc == nullptr) return;
    void* buf = nullptr;
    size_t size = 0;
    m_ownerAlloc(buf, size, m_ownerAllocUser);
    if (buf == nullptr || size == 0) return;
    size_t count = std::min<size_t>(size, m_cache->length);
    uint8_t* src = m_cache->data + m_cache->offset;
    if (m_recvAlgorithm != nullptr)
      m_recvAlgorithm->Decrypt(src, static_cast<uint8_t*>(buf), static_cast<unsigned>(count));
    else
      std::memcpy(buf, src, count);
    m_cache->offset += static_cast<uint32_t>(count);
    m_cache->length -= static_cast<uint32_t>(count);
    if (m_cache->length == 0) EndCache();
    if (m_onRecv) m_onRecv(this, 0, static_cast<uint8_t*>(buf), count);
  }
}

void TcpObscureSocket::EndCache() {
  DetachCache();
  if (m_pTcpSocket == nullptr) return;
  GiveSocketAllocator(m_ownerAlloc, m_ownerAllocUser);
  if (!m_socketReading) ReadSocket();
}

void TcpObscureSocket::DetachCache() {
  InStreamCache* c = m_cache;
  m_cache = nullptr;
  c->owner = nullptr;
  if (!c->launchPending) delete c;
}

void TcpObscureSocket::OnLaunchCallback(InStreamCache* cache) {
  cache->launchPending = false;
  if (cache->owner == nullptr) {
    delete cache;
    return;
  }
  if (!cache->stopped) cache->owner->PullCachedData();
}

// ---- closing ----

void TcpObscureSocket::Close(OnCloseFun cb) {
  PTL_INFO_THIS << "Cache pointer: " << static_cast<const void*>(m_cache);
  m_onClose = cb;
  if (m_cache != nullptr) DetachCache();
  m_sendStream.SetClosing();
  if (m_pTcpSocket == nullptr) {
    if (m_onClose) m_onClose(this);
    return;
  }
  m_pTcpSocket->Close(&TcpObscureSocket::OnStaticClose);
}

void TcpObscureSocket::OnStaticClose(TcpSocket* s) {
  TcpObscureSocket* self = Wrapper(s);
  self->m_pTcpSocket = nullptr;
  s->Release();
  if (self->m_onClose) self->m_onClose(self);
}

}  // namespace PTL
