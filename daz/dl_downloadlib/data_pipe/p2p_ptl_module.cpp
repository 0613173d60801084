/*
 * Starts and stops the P2P transport and carries its reports from its own thread to the engine
 * thread. A transport callback packs its arguments into a closure and queues it with Post;
 * RunQueued later runs it on the engine thread, where the Handle methods change state and call
 * listeners. Connections and acceptors report opening, closing and closed to their PTLInstance,
 * whose count of closing objects decides when the transport may be shut down. P2PPTLModule sits on
 * top: it keeps the messenger across restarts, holds the running instance apart from the one still
 * stopping, and answers address and NAT questions from the running one.
 */
#include "data_pipe/p2p_ptl_module.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "task_stat/ptl_global_stat_request.h"
#include "utility/pal_msg.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"
#include "utility/thread_manager.h"
#include "utility/qj_errno.h"

namespace {

SLogId s_logId("P2PPTLModule");

}  // namespace

// ---- PTLMessenger ----

PTLMessenger::PTLMessenger() {
  TAG_THREAD* record = nullptr;
  // On failure m_record stays null, which makes valid() false and every Post return false.
  if (qj_precreate_thread(false, &record) == 0) m_record = record;
  // Messages go to the thread that runs this constructor, so the messenger has to be made on the
  // engine thread.
  m_target = pthread_self();
}

void PTLMessenger::Release() {
  if (m_record != nullptr) qj_unregister_thread(m_record);
}

bool PTLMessenger::Post(std::function<void()> fn) {
  if (m_record == nullptr) return false;
  {
    // One lock covers both the push and the flag, so an event is either in the batch RunQueued is
    // about to take or finds messagePosted false and sends a new message. With three posts before
    // the engine thread wakes, the first sends the message and the other two only append; one
    // RunQueued then runs all three in order.
    std::lock_guard<std::mutex> lock(m_queue->mutex);
    m_queue->events.push_back(std::move(fn));
    // A message is on its way and takes this event too.
    if (m_queue->messagePosted) return true;
    m_queue->messagePosted = true;
  }
  qj_register_thread(m_record);
  // The message owns a heap-held reference to the queue, so the queue outlives a messenger deleted
  // while the message is in flight. The handler deletes this reference after the batch; if the
  // message cannot be sent it is deleted below.
  auto* held = new std::shared_ptr<Queue>(m_queue);
  TAG_MSG* msg = pal_msg_alloc();
  if (msg != nullptr) {
    msg->id = alloc_msg_id();
    msg->type = 0;
    msg->param = held;
    msg->handler = [](TAG_MSG* m) {
      // The parameter is read before the message is freed, as the message must not be touched
      // afterwards.
      auto* queue = static_cast<std::shared_ptr<Queue>*>(m->param);
      pal_msg_free(m);
      RunQueued(queue->get());
      delete queue;
    };
    if (post_message(m_target, msg) == 0) return true;
    pal_msg_free(msg);
  }
  delete held;
  // No message will come: the event just queued (the only one, as no
  // message was on its way) is lost.
  std::lock_guard<std::mutex> lock(m_queue->mutex);
  m_queue->events.clear();
  m_queue->messagePosted = false;
  return false;
}

// Takes the whole batch under the lock but runs it with the lock released. An event may therefore
// call Post itself, which would deadlock on this non-recursive mutex otherwise; what it posts goes
// into a new batch with its own message.
void PTLMessenger::RunQueued(Queue* queue) {
  std::vector<std::function<void()>> batch;
  {
    std::lock_guard<std::mutex> lock(queue->mutex);
    batch.swap(queue->events);
    // Cleared together with the swap: if it stayed set, later posts would append to the queue
    // without sending a message and would never run.
    queue->messagePosted = false;
  }
  for (auto& event : batch) event();
}

// ---- PTLConnection ----

// The transport's callbacks: each copies what it is given and runs on the
// engine thread. The connection information and statistics are copied
// whole; so is the TCP-information record, which the transport may free as
// soon as its callback returns.
template <typename Fn>
void PTLConnection::PostEvent(void* user, Fn handle) {
  // The token is read here, on the transport thread, while it is sure to exist; the closure keeps
  // copies and never touches the token again. The raw conn is used only after the alive check, and
  // since connections are deleted on the same engine thread that runs the event, it cannot vanish
  // between check and use.
  const Token* token = static_cast<const Token*>(user);
  PTLConnection* conn = token->conn;
  std::weak_ptr<int> alive = token->alive;
  token->messenger->Post([conn, alive, handle]() mutable {
    if (!alive.expired()) handle(conn);
  });
}

const PtlConnectionCallbacks& PTLConnection::TransportCallbacks() {
  // Built once and shared by all connections. The lambdas capture nothing, so they convert to
  // plain function pointers, and what differs per connection comes in through the user value.
  static const PtlConnectionCallbacks callbacks = [] {
    PtlConnectionCallbacks cb;
    cb.opened = [](tagPtlConnection*, const PtlConnectionInfo* info, void* user) {
      PtlConnectionInfo copy = *info;
      PostEvent(user, [copy](PTLConnection* conn) { conn->HandleOpened(copy); });
    };
    cb.sent = [](tagPtlConnection*, int32_t error, const char* bytes, uint32_t length, void* user) {
      // Only the pointer is captured, not the bytes behind it: the listener gets the same address
      // the transport reported.
      PostEvent(user, [error, bytes, length](PTLConnection* conn) {
        conn->HandleSent(error, bytes, length);
      });
    };
    cb.received = [](tagPtlConnection*, int32_t error, char* bytes, uint32_t length, void* user) {
      PostEvent(user, [error, bytes, length](PTLConnection* conn) {
        conn->HandleReceived(error, bytes, length);
      });
    };
    cb.broken = [](tagPtlConnection*, int32_t error, void* user) {
      PostEvent(user, [error](PTLConnection* conn) { conn->HandleBroken(error); });
    };
    // The last callback: the event carries the token, which the connection
    // may have left behind when it was deleted before this.
    cb.closed = [](tagPtlConnection* handle, void* user) {
      PtlConnectionStat stat;
      // The statistics are read before the event is posted, since handling that event may free the
      // handle on the engine thread.
      PtlConnectionGetStat(handle, &stat);
      auto* token = static_cast<Token*>(user);
      // Does not go through PostEvent, whose alive check would drop the event for a deleted
      // connection and leave an orphaned token and its handle unfreed.
      token->messenger->Post([token, stat] { HandleClosedEvent(token, stat); });
    };
    return cb;
  }();
  return callbacks;
}

// The token's weak reference is taken from m_alive, which works because the class declares m_alive
// before m_token and members are initialised in declaration order. Keep that order.
PTLConnection::PTLConnection(PTLMessenger* messenger, LifetimeEvent* lifetime, bool accepted)
    : m_accepted(accepted), m_lifetime(lifetime), m_token(new Token{messenger, this, m_alive}) {}

PTLConnection::~PTLConnection() {
  m_alive.reset();  // its queued events find it gone
  // Without a handle the transport has nothing to call back about, so the token can go at once.
  if (m_handle == nullptr) {
    delete m_token;
    return;
  }
  // Opened and not reported closed: the transport calls back until its
  // close, which frees the transport's connection and the token.
  const bool mayCallBack = m_state != kCreated && m_state != kClosed;
  // A connection already closing is not closed again, which would count it twice in the lifetime
  // sink. Called from a destructor, the virtual Close resolves to this class's own version,
  // whatever a derived class overrides.
  if (mayCallBack && (m_state == kClosing || Close() == 0)) {
    // These fields need no lock: HandleClosedEvent reads them on the engine thread too, in an
    // event that can only run after this destructor has returned.
    m_token->orphaned = true;
    m_token->handle = m_handle;
    m_token->lifetime = m_lifetime;
    return;
  }
  PtlFreeConnection(m_handle);
  delete m_token;
}

void PTLConnection::HandleClosedEvent(Token* token, const PtlConnectionStat& stat) {
  if (!token->orphaned) {
    token->conn->HandleClosed(stat);  // may delete the connection and the token
    return;
  }
  // The connection object is gone, so the sink gets null; it must count the close without using
  // the pointer.
  if (token->lifetime != nullptr) token->lifetime->OnPTLConnectionClosed(nullptr);
  PtlFreeConnection(token->handle);
  delete token;
}

namespace {
// The listener of an abandoned connection: it waits for the close alone.
class OrphanListener : public PTLConnection::Event {
 public:
  void OnConnectionOpen(PTLConnection*) override {}
  void OnConnectionSend(PTLConnection*, int32_t, const char*, uint32_t) override {}
  void OnConnectionRecv(PTLConnection*, int32_t, char*, uint32_t) override {}
  void OnConnectionBreak(PTLConnection*, int32_t) override {}
  // HandleClosed has set kClosed by now, so the destructor frees the handle directly instead of
  // orphaning the token. Deleting here is possible because HandleClosed does nothing after calling
  // its listener.
  void OnConnectionClose(PTLConnection* conn, const PtlConnectionStat&) override { delete conn; }
  void OnConnectionGetTcpInfo(PTLConnection*, const tagPtlTcpInfo*) override {}
};
}  // namespace

void PTLConnection::Abandon() {
  // One listener serves every abandoned connection, as it keeps no state.
  static OrphanListener orphan;
  if (m_state == kCreated || m_state == kClosed) {
    delete this;
    return;
  }
  // Replaced before Close, so events already queued for the connection no longer reach the former
  // listener, which may be about to go away.
  m_listener = &orphan;
  if (m_state != kClosing && Close() != 0) delete this;  // no close will be reported
}

int32_t PTLConnection::Open() {
  if (m_handle == nullptr) return QJ_ERR_NOT_ALLOWED_NOW;
  // State and open count change before the transport is asked. A failed open therefore still
  // leaves the connection in kOpening and counted as open, until Close or the destructor moves it
  // on.
  m_state = kOpening;
  if (m_lifetime != nullptr) m_lifetime->OnPTLConnectionOpen(this);
  return PtlMapError(PtlConnectionOpen(m_handle));
}

// Each successful pass adds one closing object to the instance and the single close report takes
// one off, so a connection is to be closed once. A second call would leave the count above zero
// and hold back the transport's shut-down.
int32_t PTLConnection::Close() {
  if (m_handle == nullptr) return QJ_ERR_NOT_ALLOWED_NOW;
  m_state = kClosing;
  if (m_lifetime != nullptr) m_lifetime->OnPTLConnectionClosing(this);
  return PtlMapError(PtlConnectionClose(m_handle));
}

int32_t PTLConnection::Send(const char* bytes, uint32_t length) {
  return PtlMapError(PtlConnectionSend(m_handle, bytes, length));
}

int32_t PTLConnection::Recv(char* buffer, uint32_t length, int32_t option) {
  return PtlMapError(PtlConnectionRecv(m_handle, buffer, length, option));
}

int32_t PTLConnection::StartGetTcpInfo(uint32_t intervalMs) {
  return PtlMapError(PtlConnectionStartGetTcpInfo(
      m_handle, intervalMs,
      [](tagPtlConnection*, const tagPtlTcpInfo* info, void* user) {
        if (info == nullptr) {
          PostEvent(user, [](PTLConnection* conn) { conn->HandleTcpInfo(nullptr); });
          return;
        }
        tagPtlTcpInfo copy = *info;
        // The listener gets a pointer to the copy inside the queued event, valid only during its
        // call; it must copy what it wants to keep.
        PostEvent(user, [copy](PTLConnection* conn) { conn->HandleTcpInfo(&copy); });
      },
      m_token));
}

int32_t PTLConnection::StopGetTcpInfo() {
  return PtlMapError(PtlConnectionStopGetTcpInfo(m_handle));
}

void PTLConnection::HandleOpened(const PtlConnectionInfo& info) {
  // An open report that was queued before Close was called arrives in kClosing and is dropped, so
  // the connection does not fall back to kOpen.
  if (m_state != kOpening) return;
  m_state = kOpen;
  m_info = info;
  if (m_listener != nullptr) m_listener->OnConnectionOpen(this);
}

void PTLConnection::HandleSent(int32_t error, const char* bytes, uint32_t length) {
  if (m_listener != nullptr) m_listener->OnConnectionSend(this, PtlMapError(error), bytes, length);
}

void PTLConnection::HandleReceived(int32_t error, char* bytes, uint32_t length) {
  if (m_listener != nullptr) m_listener->OnConnectionRecv(this, PtlMapError(error), bytes, length);
}

void PTLConnection::HandleBroken(int32_t error) {
  // A break during closing is no news to the listener, and writing kBroken over kClosing would
  // make the destructor call Close a second time.
  if (m_state == kClosing || m_state == kClosed) return;
  m_state = kBroken;
  if (m_listener != nullptr) m_listener->OnConnectionBreak(this, PtlMapError(error));
}

void PTLConnection::HandleClosed(const PtlConnectionStat& stat) {
  // The order matters: the state first, so that a delete takes the direct path in the destructor,
  // then the sink, and the listener last because it may delete this connection.
  m_state = kClosed;
  if (m_lifetime != nullptr) m_lifetime->OnPTLConnectionClosed(this);
  if (m_listener != nullptr) m_listener->OnConnectionClose(this, stat);
}

void PTLConnection::HandleTcpInfo(const tagPtlTcpInfo* info) {
  if (m_listener != nullptr) m_listener->OnConnectionGetTcpInfo(this, info);
}

// ---- PTLConnectionAcceptor ----

PTLConnectionAcceptor::PTLConnectionAcceptor(PTLMessenger* messenger, LifetimeEvent* lifetime,
                                             PTLConnection::LifetimeEvent* connectionLifetime,
                                             tagePtlConnectionAcceptorHandle* handle)
    : m_handle(handle),
      m_messenger(messenger),
      m_lifetime(lifetime),
      m_connectionLifetime(connectionLifetime) {}

PTLConnectionAcceptor::~PTLConnectionAcceptor() {
  if (m_handle != nullptr) PtlFreeConnectionAcceptor(m_handle);
}

// Starts listening; the result comes later through HandleInitDone. The posted events hold the
// acceptor itself with no alive check like the connections have, so the acceptor must outlive
// them.
int32_t PTLConnectionAcceptor::Init(PtlPortScope tcpPorts, PtlPortScope udpPorts) {
  if (m_handle == nullptr) return QJ_ERR_NOT_ALLOWED_NOW;
  m_state = kInitialising;
  if (m_lifetime != nullptr) m_lifetime->OnPTLAcceptorOpen(this);
  PtlAcceptorParam param;
  param.tcpPorts = tcpPorts;
  param.udpPorts = udpPorts;
  param.initDone = [](tagePtlConnectionAcceptorHandle*, int32_t result, uint16_t tcpPort,
                      uint16_t udpPort, void* user) {
    auto* self = static_cast<PTLConnectionAcceptor*>(user);
    self->m_messenger->Post(
        [self, result, tcpPort, udpPort] { self->HandleInitDone(result, tcpPort, udpPort); });
  };
  param.newConnection = [](tagePtlConnectionAcceptorHandle*, tagPtlConnection* conn,
                           const PtlConnectionInfo* info, void* user) {
    auto* self = static_cast<PTLConnectionAcceptor*>(user);
    PtlConnectionInfo copy = *info;
    self->m_messenger->Post([self, conn, copy] { self->HandleNewConnection(conn, copy); });
  };
  return PtlMapError(PtlConnectionAcceptorInit(m_handle, &param));
}

void PTLConnectionAcceptor::Uninit() {
  // Only a listening acceptor is torn down here. One still initialising is just marked kClosing,
  // and HandleInitDone finishes the job when the start-up result arrives. The completion comes as
  // a queued event, so it cannot run before the state below is set.
  if (m_state == kListening) {
    PtlConnectionAcceptorUninit(m_handle, [](tagePtlConnectionAcceptorHandle*, void* user) {
      auto* self = static_cast<PTLConnectionAcceptor*>(user);
      self->m_messenger->Post([self] { self->HandleUninitDone(); });
    });
  }
  m_state = kClosing;
  if (m_lifetime != nullptr) m_lifetime->OnPTLAcceptorClosing(this);
}

void PTLConnectionAcceptor::HandleInitDone(int32_t result, uint16_t tcpPort, uint16_t udpPort) {
  m_tcpPort = tcpPort;
  m_udpPort = udpPort;
  // Uninit was called while start-up was under way and has already reported the closing, so only
  // the closed report is owed. A successful start must first be undone in the transport; a failed
  // one left nothing to undo and is closed at once.
  if (m_state == kClosing) {
    if (result == 0) {
      PtlConnectionAcceptorUninit(m_handle, [](tagePtlConnectionAcceptorHandle*, void* user) {
        auto* self = static_cast<PTLConnectionAcceptor*>(user);
        self->m_messenger->Post([self] { self->HandleUninitDone(); });
      });
      return;
    }
    m_state = kClosed;
    if (m_lifetime != nullptr) m_lifetime->OnPTLAcceptorClosed(this);
    if (m_listener != nullptr) m_listener->OnAcceptorUninit(this);
    return;
  }
  if (result != 0) {
    // A failed start passes through closing and closed in one go to keep the instance's counters
    // balanced: open goes from 1 to 0, closing from 0 to 1 and back to 0. The listener hears of it
    // through OnAcceptorInit alone, without OnAcceptorUninit.
    m_state = kClosing;
    if (m_lifetime != nullptr) m_lifetime->OnPTLAcceptorClosing(this);
    m_state = kClosed;
    if (m_lifetime != nullptr) m_lifetime->OnPTLAcceptorClosed(this);
    if (m_listener != nullptr) m_listener->OnAcceptorInit(this, PtlMapError(result));
    return;
  }
  m_state = kListening;
  if (m_listener != nullptr) m_listener->OnAcceptorInit(this, 0);
}

void PTLConnectionAcceptor::HandleNewConnection(tagPtlConnection* handle,
                                                const PtlConnectionInfo& info) {
  if (m_state == kListening) {
    auto* conn = new PTLConnection(m_messenger, m_connectionLifetime, true);
    conn->m_handle = handle;
    // An accepted connection is open from the start and never passes through Open, so its state,
    // information and open count are set by hand. This comes before the accept, which hands the
    // transport the token.
    conn->m_state = PTLConnection::kOpen;
    conn->m_info = info;
    if (m_connectionLifetime != nullptr) m_connectionLifetime->OnPTLConnectionOpen(conn);
    PtlConnectionAccept(handle, &PTLConnection::TransportCallbacks(), conn->m_token);
    if (m_listener != nullptr) m_listener->OnAcceptorNewConnection(this, conn);
    return;
  }
  // Offered while starting or closing: refuse it, and let the close wait.
  SLOG_INFO(s_logId, "connection refused, acceptor state=%d", static_cast<int>(m_state));
  // Counts refused connections whose close is outstanding. Their callback carries this acceptor as
  // user value, so a torn-down acceptor does not report itself closed before the count is back at
  // 0.
  ++m_refusedClosing;
  PtlConnectionCallbacks closeOnly;
  closeOnly.closed = [](tagPtlConnection* conn, void* user) {
    auto* self = static_cast<PTLConnectionAcceptor*>(user);
    self->m_messenger->Post([self, conn] { self->HandleRefusedClosed(conn); });
  };
  PtlConnectionAccept(handle, &closeOnly, this);
  PtlConnectionClose(handle);
}

void PTLConnectionAcceptor::HandleRefusedClosed(tagPtlConnection* conn) {
  PtlFreeConnection(conn);
  if (m_refusedClosing > 0) --m_refusedClosing;
  // With the uninit done and two refusals left, the first close takes the count from 2 to 1 and
  // nothing happens; the second brings it to 0 and finishes the close. While the acceptor is
  // listening, reaching 0 has no effect.
  if (m_refusedClosing == 0 && (m_uninitDone || m_state == kClosed)) FinishClose();
}

void PTLConnectionAcceptor::HandleUninitDone() {
  m_uninitDone = true;
  if (m_refusedClosing == 0) FinishClose();
}

void PTLConnectionAcceptor::FinishClose() {
  // Stops a second report: the first pass clears m_uninitDone and sets kClosed, so a later call
  // returns here.
  if (m_state == kClosed && !m_uninitDone) return;
  m_uninitDone = false;
  m_state = kClosed;
  if (m_lifetime != nullptr) m_lifetime->OnPTLAcceptorClosed(this);
  if (m_listener != nullptr) m_listener->OnAcceptorUninit(this);
}

uint64_t PtlInitFlags(const char* upnp) {
  // Only the exact text "off" sets the flag; an unset variable (null), "OFF" or "0" leaves UPnP
  // on.
  return upnp != nullptr && std::strcmp(upnp, "off") == 0 ? kPtlFlagNoUPnP : 0;
}

// ---- PTLInstance ----

int32_t PTLInstance::Init(const std::string& peerId, PtlPortScope udtPorts,
                          PtlPortScope tcpBrokerPorts, const std::string& config) {
  SLOG_INFO(s_logId, "Local peer ID: %s", peerId.c_str());
  PtlInitParam param;
  param.peerId = peerId.c_str();
  param.peerIdLength = static_cast<uint32_t>(peerId.size());
  param.udtPorts = udtPorts;
  param.tcpBrokerPorts = tcpBrokerPorts;
  param.upnpCallback = &PTLInstance::OnUPnP;
  param.upnpUser = this;
  param.networkCallback = &PTLInstance::OnNetworkInfo;
  param.networkUser = this;
  param.config = config.c_str();
  param.flags = PtlInitFlags(std::getenv("JV_PTL_UPNP"));
  // The callback gets the reports, not the instance: a failed start deletes
  // the instance as soon as Init returns.
  auto* reports = new std::shared_ptr<Reports>(m_reports);
  int32_t rc = PtlInit(
      &param,
      [](int32_t result, tagPtlHandle* handle, uint16_t udtPort, uint16_t tcpBrokerPort,
         void* user) {
        qj_set_thread_name("eng_ptl");
        std::unique_ptr<std::shared_ptr<Reports>> held(
            static_cast<std::shared_ptr<Reports>*>(user));
        Reports& r = **held;
        // Declared after `held`, so it is destroyed first: the mutex is unlocked before what may
        // be the last reference to the reports is dropped.
        std::lock_guard<std::mutex> lock(r.mutex);
        r.initResult = result;
        r.handle = handle;
        r.udtPort = udtPort;
        r.tcpBrokerPort = tcpBrokerPort;
        r.initDone = true;
        r.cv.notify_all();
      },
      reports);
  if (rc != 0) {
    // PtlInit failed before starting its thread: no callback will come.
    delete reports;
    return PtlMapError(rc);
  }
  std::unique_lock<std::mutex> lock(m_reports->mutex);
  // The predicate covers a callback that ran before this wait began, as well as spurious wake-ups.
  m_reports->cv.wait(lock, [this] { return m_reports->initDone; });
  m_handle = m_reports->handle;
  m_udtPort = m_reports->udtPort;
  m_tcpBrokerPort = m_reports->tcpBrokerPort;
  return PtlMapError(m_reports->initResult);
}

void PTLInstance::OnUPnP(int32_t result, uint32_t externalIp, uint16_t port1, uint16_t port2,
                         void* user) {
  auto* self = static_cast<PTLInstance*>(user);
  self->m_upnpResult.store(result);
  // A failure leaves the earlier address and ports in place. The values are separate atomics, not
  // one unit: a reader may see result 0 while the address is still the old one.
  if (result == 0) {
    self->m_upnpIp.store(externalIp);
    self->m_upnpPort1.store(port1);
    self->m_upnpPort2.store(port2);
  }
}

void PTLInstance::OnNetworkInfo(uint32_t localIp, uint32_t subnetMask, uint32_t externalIp,
                                uint32_t natType, void* user) {
  auto* self = static_cast<PTLInstance*>(user);
  self->m_localIp.store(localIp);
  self->m_subnetMask.store(subnetMask);
  self->m_externalIp.store(externalIp);
  self->m_natType.store(natType);
}

// The connection starts in kCreated and is not counted by this instance until Open. If the
// transport gives no handle, an object is returned all the same, and its Open and Close answer
// QJ_ERR_NOT_ALLOWED_NOW.
PTLConnection* PTLInstance::CreateConnection(const tagPtlPeerInfo& peer, uint32_t connectionType,
                                             uint32_t connectStrategy,
                                             const TAG_SocketNativeMProp* socketOptions) {
  auto* conn = new PTLConnection(m_messenger, this, false);
  conn->m_handle =
      PtlCreateConnection(m_handle, &peer, connectionType, connectStrategy,
                          &PTLConnection::TransportCallbacks(), conn->m_token, socketOptions);
  return conn;
}

PTLConnectionAcceptor* PTLInstance::CreateP2PPTLAcceptor() {
  // The instance is passed twice: as sink for the acceptor's own lifetime and for that of the
  // connections it accepts, so both feed the same closing count.
  auto* acceptor = new PTLConnectionAcceptor(m_messenger, this, this, nullptr);
  // The acceptor's callbacks find it through the user value.
  acceptor->m_handle = PtlCreateConnectionAcceptor(m_handle, acceptor);
  return acceptor;
}

bool PTLInstance::RequestGlobalStat(GlobalStatCallback callback, void* user) {
  // There is one slot, overwritten even when the request then fails. If two requests are in
  // flight, both answers go to the later callback.
  m_statCallback = callback;
  m_statUser = user;
  if (m_handle == nullptr || m_messenger == nullptr) return false;
  int32_t rc = PtlRequestGlobalStat(
      m_handle,
      [](tagPtlHandle*, const PtlGlobalStat* stat, void* u) {
        auto* self = static_cast<PTLInstance*>(u);
        PtlGlobalStat* copy = PtlGlobalStatCreate();
        if (copy == nullptr) return;
        // Copied on the transport thread, since the record belongs to the transport. The copy has
        // one owner at any time: the callback takes it, or it is destroyed when the post fails,
        // the instance has gone or no callback is set.
        PtlGlobalStatCopy(stat, copy);
        std::weak_ptr<int> alive = self->m_alive;
        if (!self->m_messenger->Post([self, copy, alive] {
              if (alive.expired())
                PtlGlobalStatDestroy(copy);
              else if (self->m_statCallback != nullptr)
                self->m_statCallback(self, copy, self->m_statUser);
              else
                PtlGlobalStatDestroy(copy);
            })) {
          PtlGlobalStatDestroy(copy);
        }
      },
      this);
  return rc == 0;
}

int32_t PTLInstance::UpdatePingInfo(const PtlProductInfoSet* products,
                                    const PtlTransferInfo* transfer) {
  return PtlUpdatePingInfo(m_handle, products, transfer);
}

int32_t PTLInstance::ResetPingInfo() { return PtlResetPingInfo(m_handle); }

int32_t PTLInstance::GetIPv6PingResult() {
  // Without a transport the answer is 1; IsDualStack reads only 0 as usable IPv6.
  return m_handle != nullptr ? PtlGetIPv6PingResult(m_handle) : 1;
}

// With address and port at 0, IsUPnPToWan is false until a new mapping is reported. The last UPnP
// result is kept.
void PTLInstance::ResetUPnPInfo() {
  m_upnpIp.store(0);
  m_upnpPort1.store(0);
  m_upnpPort2.store(0);
}

void PTLInstance::UpdateNetworkInfo() {
  ResetUPnPInfo();
  PtlUpdateNetworkInfo(m_handle, 1);
}

void PTLInstance::Uninit(UninitCallback callback, void* user) {
  m_uninitCallback = callback;
  m_uninitUser = user;
  // Only objects already closing are waited for. With two of them, the shut-down stays pending and
  // OnPTLObjectClosed starts it when the count goes from 2 through 1 to 0.
  if (m_closingObjects == 0) {
    MaybeUninit();
  } else {
    m_uninitPending = true;
  }
}

void PTLInstance::MaybeUninit() {
  m_uninitPending = false;
  // The transport is shut down at most once, even if Uninit is called again.
  if (m_uninitCalled) return;
  m_uninitCalled = true;
  if (m_handle == nullptr) {
    // Runs the completion within this call, and its callback may delete the instance, so nothing
    // may follow but the return.
    HandleUninitDone(nullptr);
    return;
  }
  PtlUninit(
      m_handle,
      [](tagPtlHandle* handle, void* user) {
        auto* self = static_cast<PTLInstance*>(user);
        // All this thread needs is taken first: once the completion is
        // posted the engine thread may delete the instance, and once the
        // end is reported, Shutdown may.
        const std::shared_ptr<Reports> reports = self->m_reports;
        const std::weak_ptr<int> alive = self->m_alive;
        PTLMessenger* messenger = self->m_messenger;
        PtlGlobalStat* copy = PtlGlobalStatCreate();
        // If no record could be made, the copy is null and the uninit callback receives null
        // statistics.
        if (copy != nullptr) PtlGlobalStatCopy(PtlGetGlobalStat(handle), copy);
        if (!messenger->Post([self, copy, alive] {
              if (alive.expired()) {
                PtlGlobalStatDestroy(copy);
                return;
              }
              self->HandleUninitDone(copy);
            }))
          PtlGlobalStatDestroy(copy);
        // Reported only after the post: a thread waiting in Shutdown goes on from here and may let
        // the module delete the messenger, which Post was still using.
        std::lock_guard<std::mutex> lock(reports->mutex);
        reports->transportDown = true;
        reports->cv.notify_all();
      },
      this);
}

bool PTLInstance::WaitTransportDown() {
  // Waiting while objects are closing would block for good: their close events run on the engine
  // thread, the very one that would be waiting here.
  if (!m_uninitCalled || m_uninitPending) return false;
  if (m_handle == nullptr) return true;
  const std::shared_ptr<Reports> reports = m_reports;
  std::unique_lock<std::mutex> lock(reports->mutex);
  reports->cv.wait(lock, [&] { return reports->transportDown; });
  return true;
}

void PTLInstance::HandleUninitDone(PtlGlobalStat* stat) {
  // Cleared before the callback, which receives the statistics and may delete this instance; no
  // member may be used after it.
  m_handle = nullptr;
  if (m_uninitCallback != nullptr) {
    m_uninitCallback(this, stat, m_uninitUser);
  } else {
    PtlGlobalStatDestroy(stat);
  }
}

void PTLInstance::OnPTLConnectionOpen(PTLConnection*) { ++m_openConnections; }

void PTLInstance::OnPTLConnectionClosing(PTLConnection*) {
  // The checks for 0 keep these unsigned counters from wrapping round to a huge value, which for
  // the closing count would hold back the shut-down.
  if (m_openConnections > 0) --m_openConnections;
  ++m_closingObjects;
}

void PTLInstance::OnPTLConnectionClosed(PTLConnection*) { OnPTLObjectClosed(); }

void PTLInstance::OnPTLAcceptorOpen(PTLConnectionAcceptor*) { ++m_openAcceptors; }

void PTLInstance::OnPTLAcceptorClosing(PTLConnectionAcceptor*) {
  if (m_openAcceptors > 0) --m_openAcceptors;
  ++m_closingObjects;
}

void PTLInstance::OnPTLAcceptorClosed(PTLConnectionAcceptor*) { OnPTLObjectClosed(); }

void PTLInstance::OnPTLObjectClosed() {
  if (m_closingObjects > 0) --m_closingObjects;
  // Zero closing objects starts the shut-down only if Uninit has asked for it; in normal running
  // the count returns to 0 many times.
  if (m_closingObjects == 0 && m_uninitPending) MaybeUninit();
}

// ---- P2PPTLModule ----

namespace {
// The peer statistics ask the engine's module for its running transport's
// global counters; a program linking the module has them answered.
void RequestEngineTransportStat(PtlGlobalStatRequest::Callback callback, void* user) {
  P2PPTLModule* module = SingletonEx<P2PPTLModule>::GetInstance();
  // With no transport running the request is dropped and the callback is not called.
  if (module != nullptr && module->GetInstance() != nullptr)
    module->GetInstance()->RequestGlobalStat(callback, user);
}
// The comma expression is there to run Install during static initialisation; the constant itself
// carries no information.
const bool s_transportStatRequestInstalled =
    (PtlGlobalStatRequest::Install(&RequestEngineTransportStat), true);
}  // namespace

P2PPTLModule::P2PPTLModule() = default;

P2PPTLModule::~P2PPTLModule() {
  delete m_stopping;
  delete m_messenger;
}

int32_t P2PPTLModule::Init(const std::string& peerId, PtlPortScope udtPorts,
                           PtlPortScope tcpBrokerPorts, const std::string& config) {
  // A running transport is kept as it is, and the new peer ID, ports and configuration are
  // ignored.
  if (m_instance != nullptr) return 0;
  // The transport thread's record is reserved when first needed, so that a
  // module that never starts a transport holds none.
  if (m_messenger == nullptr) {
    auto* messenger = new PTLMessenger();
    if (!messenger->valid()) {
      delete messenger;
      SLOG_ERROR(s_logId, "no thread record for the transport");
      return 1;
    }
    m_messenger = messenger;
  }
  m_messenger->Release();
  auto* instance = new PTLInstance(m_messenger, this);
  int32_t rc = instance->Init(peerId, udtPorts, tcpBrokerPorts, config);
  if (rc != 0) {
    SLOG_ERROR(s_logId, "transport start failed, result=%d", rc);
    // Can be deleted at once although the transport thread may still be leaving its callback,
    // because that callback holds only the shared reports.
    delete instance;
    return rc;
  }
  m_instance = instance;
  ++m_instanceCount;
  return 0;
}

bool P2PPTLModule::Uninit(UninitCallback callback, void* user) {
  m_uninitCallback = callback;
  m_uninitUser = user;
  // Null here with a count above 0 means an earlier transport is still stopping: the answer is
  // false, and the callback just stored replaces the earlier one.
  if (m_instance == nullptr) return m_instanceCount == 0;
  PTLInstance* instance = m_instance;
  // Both pointers move before the instance is told, since its completion can run inside the call
  // below when it has no handle. From here the getters answer as if no transport ran, and Init may
  // start a new one beside the stopping one.
  m_instance = nullptr;
  m_stopping = instance;
  instance->Uninit(&P2PPTLModule::OnInstanceUninit, this);
  return false;
}

void P2PPTLModule::OnInstanceUninit(PTLInstance* instance, PtlGlobalStat* record, void* user) {
  auto* self = static_cast<P2PPTLModule*>(user);
  if (self->m_stopping == instance) self->m_stopping = nullptr;
  delete instance;
  if (self->m_instanceCount > 0) --self->m_instanceCount;
  // Only the last instance to end reaches the callback. If a restart made the count 2, the first
  // end takes it to 1 and its statistics are destroyed.
  if (self->m_instanceCount == 0 && self->m_uninitCallback != nullptr) {
    self->m_uninitCallback(self, record, self->m_uninitUser);
    return;
  }
  PtlGlobalStatDestroy(record);
}

void P2PPTLModule::Shutdown() {
  if (Uninit(nullptr, nullptr)) return;
  // m_stopping is null if the completion already ran inside Uninit. When objects are still
  // closing, the wait is refused and the instance stays here for its completion or the module's
  // destructor.
  if (m_stopping != nullptr && m_stopping->WaitTransportDown()) {
    // Its completion, still queued, finds it gone.
    delete m_stopping;
    m_stopping = nullptr;
    // The dropped completion would have lowered this count, so it is done by hand.
    if (m_instanceCount > 0) --m_instanceCount;
  }
}

int32_t P2PPTLModule::GetUPnPResult() const {
  if (m_instance == nullptr) return 0;
  int32_t r = m_instance->GetUPnPResult();
  // The stored value starts at -1 for no answer, and the transport reports success as 0. Callers
  // get -1 as 0, 0 as 1, and a failure such as 7 unchanged.
  if (r == -1) return 0;
  return r == 0 ? 1 : r;
}

uint32_t P2PPTLModule::GetUPnPIP() const { return m_instance ? m_instance->GetUPnPIP() : 0; }
uint16_t P2PPTLModule::GetUPnPPort() const { return m_instance ? m_instance->GetUPnPPort() : 0; }
uint32_t P2PPTLModule::GetLocalIP() const { return m_instance ? m_instance->GetLocalIP() : 0; }
uint32_t P2PPTLModule::GetSubnetMask() const {
  return m_instance ? m_instance->GetSubnetMask() : 0;
}
uint32_t P2PPTLModule::GetExternalIP() const {
  return m_instance ? m_instance->GetExternalIP() : 0;
}
uint32_t P2PPTLModule::GetNatCheckType() const {
  return m_instance ? m_instance->GetNatCheckType() : 0;
}

bool P2PPTLModule::IsNatted() const {
  // With no transport the cautious answer is given: behind a NAT.
  if (m_instance == nullptr) return true;
  // With no external address learnt (no NAT server named, or none answered)
  // nothing says this host is behind a NAT: claiming it would leave other
  // engines only punch holes to reach it, never plain TCP.
  const uint32_t external = m_instance->GetExternalIP();
  if (external == 0) return false;
  uint32_t local = m_instance->GetLocalIP();
  // An unknown local address counts as behind a NAT once an external one is known; otherwise only
  // equal addresses mean a direct connection.
  return local == 0 || local != external;
}

bool P2PPTLModule::IsUPnPToWan() const {
  if (m_instance == nullptr) return false;
  uint32_t ip = m_instance->GetUPnPIP();
  // A mapping counts only if its address is the external one the transport learnt. If they differ,
  // the mapping device's outer address is not the one the outside sees. The test on 0 keeps two
  // unknown addresses from matching.
  return m_instance->GetUPnPPort() != 0 && ip != 0 && ip == m_instance->GetExternalIP();
}

uint32_t P2PPTLModule::GetLocalPeerCapability() const {
  return PeerCapability::GetLocalDefaultCapability(IsNatted(), IsUPnPToWan());
}

bool P2PPTLModule::IsDualStack() {
  // The test switch comes first and can only force true; set to false, it leaves the answer to the
  // transport.
  if (DualStack()) return true;
  P2PPTLModule* module = SingletonEx<P2PPTLModule>::GetInstance();
  if (module == nullptr || module->m_instance == nullptr) return false;
  return module->m_instance->GetIPv6PingResult() == 0;
}
