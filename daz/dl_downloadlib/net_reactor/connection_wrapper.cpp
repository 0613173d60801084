#include "net_reactor/connection_wrapper.h"

#include <algorithm>
#include <cstring>

#include "utility/pal_timer.h"
#include "utility/qj_errno.h"
#include "utility/slog.h"
#include "utility/task_data_memory.h"

namespace {
SLogId s_logId("connection_wrapper");
constexpr const char* kSource = "daz/dl_downloadlib/net_reactor/connection_wrapper";
}  // namespace

// --- BufferManager ---

int BufferManager::AllocBuffer(unsigned size, BufferAllocType__ type, const char* file, int line) {
  ReleaseBuffer();
  m_refusedByMemory = false;
  char* buffer = nullptr;
  switch (type) {
    case BUFFER_ALLOC_HEAP:
      buffer = new (std::nothrow) char[size];
      break;
    case BUFFER_ALLOC_DATA_MEMORY:
      if (m_memory == nullptr || m_listener == nullptr || m_listener->GetDownloadLimit() == 0)
        return -1;
      if (m_memory->AllocDataBuffer(&buffer, size, 0, file, line) != 0) {
        buffer = nullptr;
        m_refusedByMemory = true;
      }
      break;
    case BUFFER_ALLOC_DATA_MEMORY_FORCED:
      if (m_memory == nullptr) return -1;
      if (m_memory->AllocDataBuffer(&buffer, size, 1, file, line) != 0) buffer = nullptr;
      break;
    default:
      return -1;
  }
  if (buffer == nullptr) return -1;
  m_buffer = buffer;
  m_type = type;
  return 0;
}

void BufferManager::ReleaseBuffer() {
  if (m_buffer != nullptr) {
    if (m_type == BUFFER_ALLOC_HEAP)
      delete[] m_buffer;
    else if (m_free != nullptr)
      m_free->FreeDataBuffer(m_buffer);
  }
  m_buffer = nullptr;
  m_type = BUFFER_ALLOC_NONE;
}

namespace DOWNLOADLIB {

TcpConnection::TcpConnection(ConnectionListener* listener, IDataMemoryManager* memory,
                             IDataMemoryFree* free, bool useDataMemory)
    : m_listener(listener),
      m_memory(memory),
      m_memoryFree(free),
      m_useDataMemory(useDataMemory),
      m_sendBuffer(new BufferManager(listener, memory, free)),
      m_recvBuffer(new BufferManager(listener, memory, free)) {}

TcpConnection::~TcpConnection() {
  CancelAllTimer();
  StopWaitingForBuffer();
  delete m_socket;
  for (char* copy : m_earlierSends) delete[] copy;
  delete m_sendBuffer;
  delete m_recvBuffer;
}

int TcpConnection::Init(int family, bool tls, bool verifyServer, const std::string& host,
                        TAG_SocketNativeMProp* socketOptions, void* verifyUserData) {
  m_tls = tls;
  m_verifyServer = verifyServer;
  m_hostName = host;
  m_verifyUserData = verifyUserData;
  m_socket = NrTcpSocket::CreateInstance(this, family, 0, tls, verifyServer, socketOptions);
  if (m_socket == nullptr) {
    SLOG_ERROR(s_logId, "Create NrTcpSocket failed");
    return QJ_ERR_CREATE_SOCKET_FAILED;
  }
  return 0;
}

int TcpConnection::Bind(const NetAddr& address) {
  if (m_socket == nullptr) return QJ_ERR_CREATE_SOCKET_FAILED;
  NetAddr copy = address;
  int ret = m_socket->Bind(copy);
  if (ret == 0) m_localAddr = copy;
  return ret;
}

int TcpConnection::Listen(int backlog, unsigned timeoutMs) {
  if (m_socket == nullptr) return QJ_ERR_CREATE_SOCKET_FAILED;
  int ret = m_socket->Listen(static_cast<unsigned>(backlog), nullptr);
  if (ret == 0 && timeoutMs != 0) StartTimer(CONNECTION_TIMER_ACCEPT, timeoutMs);
  return ret;
}

int TcpConnection::Connect(const NetAddr& address, unsigned timeoutMs) {
  if (m_socket == nullptr) return QJ_ERR_CREATE_SOCKET_FAILED;
  int ret = m_socket->Connect(address, m_hostName, m_verifyUserData, nullptr);
  if (ret == 0 && timeoutMs != 0) StartTimer(CONNECTION_TIMER_CONNECT, timeoutMs);
  return ret;
}

int TcpConnection::Send(const char* data, unsigned long length, unsigned timeoutMs) {
  if (m_socket == nullptr) return QJ_ERR_CREATE_SOCKET_FAILED;
  uint32_t len = static_cast<uint32_t>(length);
  // A copy still held belongs to a send not yet reported, or being reported
  // right now (a reported or refused send gives its copy back): the reactor
  // may still be writing it, so it lives on until its own report.
  if (m_sendBuffer->buffer() != nullptr) {
    m_earlierSends.push_back(m_sendBuffer->buffer());
    m_sendBuffer->Forget();
  }
  if (m_sendBuffer->AllocBuffer(len, BUFFER_ALLOC_HEAP, kSource, __LINE__) != 0)
    return QJ_ERR_NO_MEMORY;
  if (len > 0) memcpy(m_sendBuffer->buffer(), data, len);
  int ret = m_socket->Send(m_sendBuffer->buffer(), len, nullptr);
  if (ret != 0) {
    m_sendBuffer->ReleaseBuffer();
    return ret;
  }
  if (timeoutMs != 0) StartTimer(CONNECTION_TIMER_SEND, timeoutMs);
  return 0;
}

int TcpConnection::Recv(unsigned long size, unsigned flags, unsigned timeoutMs) {
  if (m_socket == nullptr) return QJ_ERR_CREATE_SOCKET_FAILED;
  if (m_recvInFlight) {
    // The reactor is still filling the buffer of the posted receive.
    SLOG_ERROR(s_logId, "Recv while a receive is in flight, unexpected call.");
    return QJ_ERR_SOCKET_WRONG_STATE;
  }
  uint32_t len = static_cast<uint32_t>(size);
  m_savedRecvSize = len;
  m_savedRecvFlags = flags;
  m_savedRecvTimeout = timeoutMs;
  if (m_useDataMemory) {
    if (m_recvBuffer->AllocBuffer(len, BUFFER_ALLOC_DATA_MEMORY, kSource, __LINE__) != 0) {
      // No allowance or no memory yet. Memory comes back with the next
      // buffer given back: that buffer wakes this receive. The timer stays
      // for the allowance, which no buffer brings.
      m_canAlloc = false;
      if (m_recvBuffer->refusedByMemory()) {
        if (TaskDataMemroy* pool = qj_get_thread_task_memory_manager()) {
          pool->WaitForFreedBuffer(this, &TcpConnection::OnDataBufferFreed);
          m_waitingForBuffer = true;
        }
      }
      StartTimer(CONNECTION_TIMER_ALLOC, m_allocRetryDelay);
      if (m_allocRetryDelay <= 99) m_allocRetryDelay += 10;
      return 0;
    }
    StopWaitingForBuffer();
    m_allocRetryDelay = 20;
    m_canAlloc = true;
    m_listener->UpdateDownloadLimit(-static_cast<long long>(len));
  } else {
    m_allocRetryDelay = 20;
    if (m_recvBuffer->AllocBuffer(len, BUFFER_ALLOC_HEAP, kSource, __LINE__) != 0)
      return QJ_ERR_NO_MEMORY;
    m_canAlloc = true;
  }
  int ret = m_socket->Recv(m_recvBuffer->buffer(), len, flags, nullptr);
  if (ret != 0) {
    m_recvBuffer->ReleaseBuffer();
    return ret;
  }
  m_recvInFlight = true;
  if (timeoutMs != 0) StartTimer(CONNECTION_TIMER_RECV, timeoutMs);
  return 0;
}

int TcpConnection::Close() {
  CancelAllTimer();
  StopWaitingForBuffer();
  if (m_socket == nullptr || m_socket->Close(true, nullptr) != 0) {
    delete this;
    return 0;
  }
  return 0;
}

void TcpConnection::MemDelegated() {
  if (m_useDataMemory) m_recvBuffer->Forget();
}

uint64_t TcpConnection::GetConnectDuration() {
  return m_socket != nullptr ? m_socket->GetConnectDuration() : 0;
}

void TcpConnection::SetReqProxyData(const std::string& data) {
  if (m_socket != nullptr) m_socket->m_proxyRequestData = data;
}

void TcpConnection::SetRecvBufferSize(unsigned long size) {
  if (m_socket != nullptr) m_socket->m_recvBufferSize = size;
}

// --- Timers ---

void TcpConnection::StartTimer(CONNECTION_TIMER_TYPE type, unsigned ms) {
  CancelTimer(type);
  QJTimer* timers = qj_get_thread_timer();
  if (timers == nullptr) return;
  m_timers[type] = timers->StartTimer(ms, false, OnTimer, this,
                                      reinterpret_cast<void*>(static_cast<uintptr_t>(type)));
}

void TcpConnection::CancelTimer(CONNECTION_TIMER_TYPE type) {
  if (m_timers[type] == 0) return;
  QJTimer* timers = qj_get_thread_timer();
  if (timers != nullptr) timers->CancelTimer(m_timers[type]);
  m_timers[type] = 0;
}

void TcpConnection::CancelAllTimer() {
  for (int t = 0; t < CONNECTION_TIMER_COUNT; ++t)
    CancelTimer(static_cast<CONNECTION_TIMER_TYPE>(t));
}

void TcpConnection::OnTimer(uint64_t, void* user1, void* user2) {
  static_cast<TcpConnection*>(user1)->HandleTimer(
      static_cast<CONNECTION_TIMER_TYPE>(reinterpret_cast<uintptr_t>(user2)));
}

void TcpConnection::OnDataBufferFreed(void* self) {
  auto* conn = static_cast<TcpConnection*>(self);
  conn->m_waitingForBuffer = false;
  // Not from inside the free: whoever gave the buffer back is mid-way.
  if (conn->m_timers[CONNECTION_TIMER_ALLOC] != 0) conn->StartTimer(CONNECTION_TIMER_ALLOC, 0);
}

void TcpConnection::StopWaitingForBuffer() {
  if (!m_waitingForBuffer) return;
  m_waitingForBuffer = false;
  if (TaskDataMemroy* pool = qj_get_thread_task_memory_manager()) pool->CancelFreedBufferWait(this);
}

void TcpConnection::HandleTimer(CONNECTION_TIMER_TYPE type) {
  m_timers[type] = 0;
  switch (type) {
    case CONNECTION_TIMER_ALLOC:
      Recv(m_savedRecvSize, m_savedRecvFlags, m_savedRecvTimeout);
      break;
    case CONNECTION_TIMER_CONNECT:
      m_listener->OnConnectTimeOut();
      break;
    case CONNECTION_TIMER_SEND:
      m_listener->OnSendTimeOut();
      break;
    case CONNECTION_TIMER_RECV:
      m_listener->OnRecvTimeOut();
      break;
    case CONNECTION_TIMER_ACCEPT:
      m_listener->OnAcceptTimeOut();
      break;
    default:
      break;
  }
}

// --- Socket events ---

void TcpConnection::OnNrTcpSocketListen(NrTcpSocket*, int32_t code, void*) {
  if (code != 0) {
    CancelTimer(CONNECTION_TIMER_ACCEPT);
    if (code == QJ_ERR_CANCELLED) return;
  }
  m_listener->HandleListen(code);
}

void TcpConnection::OnNrTcpSocketAccept(NrTcpSocket*, int32_t code, NrTcpSocket* accepted, void*) {
  CancelTimer(CONNECTION_TIMER_ACCEPT);
  if (code == QJ_ERR_CANCELLED) return;
  TcpConnection* conn = nullptr;
  if (code == 0 && accepted != nullptr) {
    conn = new TcpConnection(m_listener, m_memory, m_memoryFree, m_useDataMemory);
    conn->m_socket = accepted;
    accepted->SetEventListener(conn);
  }
  m_listener->HandleAccept(code, conn);
}

void TcpConnection::OnNrTcpSocketConnect(NrTcpSocket*, int32_t code, const NetAddr& local, void*) {
  CancelTimer(CONNECTION_TIMER_CONNECT);
  if (code == QJ_ERR_CANCELLED) return;
  if (code == 0) m_localAddr = local;
  m_listener->HandleConnect(code);
}

void TcpConnection::OnNrTcpSocketSend(NrTcpSocket*, int32_t code, uint64_t sent, const char* data,
                                      void*) {
  CancelTimer(CONNECTION_TIMER_SEND);
  if (code != QJ_ERR_CANCELLED)
    m_listener->HandleSend(code, static_cast<unsigned long>(sent), data);
  if (m_sendBuffer->buffer() == data) {
    m_sendBuffer->ReleaseBuffer();
    return;
  }
  auto earlier = std::find(m_earlierSends.begin(), m_earlierSends.end(), data);
  if (earlier != m_earlierSends.end()) {
    char* copy = *earlier;
    m_earlierSends.erase(earlier);
    delete[] copy;
  }
}

void TcpConnection::OnNrTcpSocketRecv(NrTcpSocket*, int32_t code, uint64_t received, char* buffer,
                                      void*) {
  CancelTimer(CONNECTION_TIMER_RECV);
  m_recvInFlight = false;
  if (code != 0 || received == 0) {
    if (m_recvBuffer->buffer() == buffer) {
      m_recvBuffer->ReleaseBuffer();
      buffer = nullptr;  // given back: the listener must not see it
    }
    if (code == QJ_ERR_CANCELLED) return;
  }
  m_listener->HandleRecv(code, static_cast<unsigned long>(received), buffer);
}

void TcpConnection::OnNrTcpSocketClose(NrTcpSocket*, void*) { delete this; }

}  // namespace DOWNLOADLIB
