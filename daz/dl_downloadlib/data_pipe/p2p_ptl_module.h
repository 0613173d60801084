// The engine's side of the P2P transport (ptl/ptl.h).
//
// The transport runs its own loop thread ("eng_ptl") and calls back there;
// the engine does all its work on its main thread. This layer copies every
// callback about connections, acceptors, statistics and shut-down into a
// message for the engine thread (PTLMessenger), so that the pipes, the
// acceptor, the upload module, the hub commands and the statistics never
// see the transport thread. Only start-up (which the engine thread waits
// for), the UPnP answer and the network facts act on the transport thread;
// the last two are stored as atomic values the engine thread reads.
//
// P2PPTLModule is the engine-wide owner (SingletonEx); PTLInstance one
// running transport; PTLConnection one connection as a pipe sees it;
// PTLConnectionAcceptor a listening acceptor.
//
// Transport errors above 0 reach engine code as error + 150000; 0 and
// negative values pass unchanged.
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ptl/ptl_global_stat.h"
#include "ptl/ptl.h"
#include "utility/qj_errno.h"

struct TAG_THREAD;

constexpr int32_t kPtlErrorBase = QJ_ERR_PTL_BASE;
inline int32_t PtlMapError(int32_t error) { return error > 0 ? error + kPtlErrorBase : error; }

// The flags the engine starts its transport with: everything on (super-node
// ping, NAT check, UPnP port mapping once the NAT check finds a NAT), unless
// `upnp` (the environment's JV_PTL_UPNP) is "off". Test runs outside a
// network namespace set that, since UPnP discovery multicasts on the
// network the host is on.
uint64_t PtlInitFlags(const char* upnp);

// The message channel from the transport thread to the engine thread that
// made it. Events queue in order; the engine thread is sent one message
// for all the events that arrive before it takes them, so that a stream of
// completions costs one wake-up per batch, not one per event.
class PTLMessenger {
 public:
  // Reserves a thread record for the transport thread; valid() is false
  // when none could be had.
  PTLMessenger();
  ~PTLMessenger() = default;
  bool valid() const { return m_record != nullptr; }
  // Frees the record for the next transport thread (before each start).
  void Release();
  // Transport thread: runs `fn` on the engine thread later. When the post
  // fails the event is lost (false).
  bool Post(std::function<void()> fn);

 private:
  // Shared with the message in flight, which may outlive the messenger.
  struct Queue {
    std::mutex mutex;
    std::vector<std::function<void()>> events;
    bool messagePosted = false;
  };
  static void RunQueued(Queue* queue);

  TAG_THREAD* m_record = nullptr;
  pthread_t m_target = 0;
  std::shared_ptr<Queue> m_queue = std::make_shared<Queue>();
};

class PTLInstance;

class PTLConnection {
 public:
  // The connection's listener (the P2P pipe). Engine thread.
  class Event {
   public:
    virtual ~Event() = default;
    virtual void OnConnectionOpen(PTLConnection* conn) = 0;
    virtual void OnConnectionSend(PTLConnection* conn, int32_t error, const char* bytes,
                                  uint32_t length) = 0;
    virtual void OnConnectionRecv(PTLConnection* conn, int32_t error, char* bytes,
                                  uint32_t length) = 0;
    virtual void OnConnectionBreak(PTLConnection* conn, int32_t error) = 0;
    virtual void OnConnectionClose(PTLConnection* conn, const PtlConnectionStat& stat) = 0;
    // Null when the transport's report carried no information.
    virtual void OnConnectionGetTcpInfo(PTLConnection* conn, const tagPtlTcpInfo* info) = 0;
  };
  class LifetimeEvent {
   public:
    virtual ~LifetimeEvent() = default;
    virtual void OnPTLConnectionOpen(PTLConnection* conn) = 0;
    virtual void OnPTLConnectionClosing(PTLConnection* conn) = 0;
    virtual void OnPTLConnectionClosed(PTLConnection* conn) = 0;
  };

  enum State { kCreated = 0, kOpening = 1, kOpen = 2, kBroken = 3, kClosing = 4, kClosed = 5 };

  PTLConnection(PTLMessenger* messenger, LifetimeEvent* lifetime, bool accepted);
  // Frees the transport's connection. Deleted while the transport may
  // still call back (opened and not yet reported closed), the connection is
  // closed when it was not closing, and the transport's connection is freed
  // once its close is reported: the lifetime sink still hears it closed.
  // The I/O operations are virtual so that a pipe can run over an in-memory
  // connection in tests.
  virtual ~PTLConnection();
  PTLConnection(const PTLConnection&) = delete;
  PTLConnection& operator=(const PTLConnection&) = delete;

  void SetListener(Event* listener) { m_listener = listener; }
  Event* GetListener() const { return m_listener; }
  // Its listener goes without having closed it: the connection closes and
  // frees itself once the transport reports it closed (at once when it was
  // never opened or is closed already). Engine thread.
  void Abandon();
  virtual int32_t Open();
  virtual int32_t Close();
  virtual int32_t Send(const char* bytes, uint32_t length);
  virtual int32_t Recv(char* buffer, uint32_t length, int32_t option);
  virtual int32_t StartGetTcpInfo(uint32_t intervalMs);
  virtual int32_t StopGetTcpInfo();

  State GetState() const { return m_state; }
  bool IsAccepted() const { return m_accepted; }
  const PtlConnectionInfo& GetConnectionInfo() const { return m_info; }
  void SetConnectionInfo(const PtlConnectionInfo& info) { m_info = info; }
  tagPtlConnection* Handle() const { return m_handle; }

  // The five transport callbacks, as the transport is given them (their
  // user value is TransportUser()).
  static const PtlConnectionCallbacks& TransportCallbacks();
  void* TransportUser() const { return m_token; }

 private:
  friend class PTLInstance;
  friend class PTLConnectionAcceptor;
  // What the transport's callbacks reach instead of the connection: it
  // lives until the transport's last callback for the connection has run
  // (its close; none comes for one never opened), and the events it posts
  // run only while the connection is still there. A listener may delete the
  // connection while events of it are still queued behind the one it
  // handles. Freeing the transport's connection does not stop a callback
  // already on its way, so a connection deleted before its close was
  // reported leaves the token behind (`orphaned`, with the handle and the
  // lifetime sink), and the close frees both.
  struct Token {
    PTLMessenger* messenger;
    PTLConnection* conn;
    std::weak_ptr<int> alive;
    // Engine thread only.
    bool orphaned = false;
    tagPtlConnection* handle = nullptr;
    LifetimeEvent* lifetime = nullptr;
  };
  // Posts `handle(conn)` for the engine thread, dropped if the connection
  // has gone by then.
  template <typename Fn>
  static void PostEvent(void* user, Fn handle);
  // The transport's close on the engine thread: the connection's, or the
  // end of an orphaned token.
  static void HandleClosedEvent(Token* token, const PtlConnectionStat& stat);
  void HandleOpened(const PtlConnectionInfo& info);
  void HandleSent(int32_t error, const char* bytes, uint32_t length);
  void HandleReceived(int32_t error, char* bytes, uint32_t length);
  void HandleBroken(int32_t error);
  void HandleClosed(const PtlConnectionStat& stat);
  void HandleTcpInfo(const tagPtlTcpInfo* info);

  tagPtlConnection* m_handle = nullptr;
  bool m_accepted;
  PtlConnectionInfo m_info{};
  Event* m_listener = nullptr;
  LifetimeEvent* m_lifetime;
  State m_state = kCreated;
  std::shared_ptr<int> m_alive = std::make_shared<int>(0);
  Token* m_token;
};

class PTLConnectionAcceptor {
 public:
  class Event {
   public:
    virtual ~Event() = default;
    virtual void OnAcceptorInit(PTLConnectionAcceptor* acceptor, int32_t result) = 0;
    virtual void OnAcceptorNewConnection(PTLConnectionAcceptor* acceptor,
                                         PTLConnection* connection) = 0;
    virtual void OnAcceptorUninit(PTLConnectionAcceptor* acceptor) = 0;
  };
  class LifetimeEvent {
   public:
    virtual ~LifetimeEvent() = default;
    virtual void OnPTLAcceptorOpen(PTLConnectionAcceptor* acceptor) = 0;
    virtual void OnPTLAcceptorClosing(PTLConnectionAcceptor* acceptor) = 0;
    virtual void OnPTLAcceptorClosed(PTLConnectionAcceptor* acceptor) = 0;
  };

  enum State { kCreated = 0, kInitialising = 1, kListening = 2, kClosing = 3, kClosed = 4 };

  PTLConnectionAcceptor(PTLMessenger* messenger, LifetimeEvent* lifetime,
                        PTLConnection::LifetimeEvent* connectionLifetime,
                        tagePtlConnectionAcceptorHandle* handle);
  ~PTLConnectionAcceptor();
  PTLConnectionAcceptor(const PTLConnectionAcceptor&) = delete;
  PTLConnectionAcceptor& operator=(const PTLConnectionAcceptor&) = delete;

  void SetListener(Event* listener) { m_listener = listener; }
  int32_t Init(PtlPortScope tcpPorts, PtlPortScope udpPorts = {});
  void Uninit();

  State GetState() const { return m_state; }
  uint16_t GetTcpPort() const { return m_tcpPort; }
  uint16_t GetUdpPort() const { return m_udpPort; }
  uint32_t RefusedClosing() const { return m_refusedClosing; }

 private:
  void HandleInitDone(int32_t result, uint16_t tcpPort, uint16_t udpPort);
  void HandleNewConnection(tagPtlConnection* conn, const PtlConnectionInfo& info);
  void HandleUninitDone();
  void HandleRefusedClosed(tagPtlConnection* conn);
  void FinishClose();
  friend class PTLInstance;

  tagePtlConnectionAcceptorHandle* m_handle;
  PTLMessenger* m_messenger;
  LifetimeEvent* m_lifetime;
  PTLConnection::LifetimeEvent* m_connectionLifetime;
  Event* m_listener = nullptr;
  uint16_t m_tcpPort = 0;
  uint16_t m_udpPort = 0;
  uint32_t m_refusedClosing = 0;
  bool m_uninitDone = false;
  State m_state = kCreated;
};

class P2PPTLModule;

// One running transport.
class PTLInstance : public PTLConnection::LifetimeEvent,
                    public PTLConnectionAcceptor::LifetimeEvent {
 public:
  typedef void (*GlobalStatCallback)(PTLInstance* instance, PtlGlobalStat* record, void* user);
  typedef void (*UninitCallback)(PTLInstance* instance, PtlGlobalStat* record, void* user);

  PTLInstance() = default;
  PTLInstance(PTLMessenger* messenger, P2PPTLModule* module) : m_messenger(messenger) {}
  ~PTLInstance() override = default;

  // Starts the transport and waits until its thread reported; 0 or the
  // mapped error.
  int32_t Init(const std::string& peerId, PtlPortScope udtPorts, PtlPortScope tcpBrokerPorts,
               const std::string& config);
  // Shuts the transport down once nothing is closing any more; `callback`
  // receives the final statistics (and owns them) on the engine thread.
  void Uninit(UninitCallback callback, void* user);
  // After Uninit: blocks until the transport thread has finished, unless
  // objects are still closing (false, nothing waited for).
  bool WaitTransportDown();

  PTLConnection* CreateConnection(const tagPtlPeerInfo& peer, uint32_t connectionType,
                                  uint32_t connectStrategy,
                                  const TAG_SocketNativeMProp* socketOptions = nullptr);
  PTLConnectionAcceptor* CreateP2PPTLAcceptor();

  // Asks the transport thread for a copy of its global statistics; the
  // callback receives it on the engine thread and takes it over. A later
  // request replaces the stored callback. False when no callback will come.
  virtual bool RequestGlobalStat(GlobalStatCallback callback, void* user);

  int32_t UpdatePingInfo(const PtlProductInfoSet* products, const PtlTransferInfo* transfer);
  int32_t ResetPingInfo();
  int32_t GetIPv6PingResult();
  void UpdateNetworkInfo();
  void ResetUPnPInfo();

  // Facts from the transport thread (possibly a little stale).
  int32_t GetUPnPResult() const { return m_upnpResult.load(); }
  uint32_t GetUPnPIP() const { return m_upnpIp.load(); }
  uint16_t GetUPnPPort() const { return m_upnpPort1.load(); }
  uint32_t GetLocalIP() const { return m_localIp.load(); }
  uint32_t GetSubnetMask() const { return m_subnetMask.load(); }
  uint32_t GetExternalIP() const { return m_externalIp.load(); }
  uint32_t GetNatCheckType() const { return m_natType.load(); }

  uint32_t OpenConnections() const { return m_openConnections; }
  uint32_t OpenAcceptors() const { return m_openAcceptors; }
  uint32_t ClosingObjects() const { return m_closingObjects; }
  bool UninitPending() const { return m_uninitPending; }
  tagPtlHandle* Handle() const { return m_handle; }

  // The transport's UPnP and network-information callbacks (transport
  // thread); public so that tests can state the facts.
  static void OnUPnP(int32_t result, uint32_t externalIp, uint16_t port1, uint16_t port2,
                     void* user);
  static void OnNetworkInfo(uint32_t localIp, uint32_t subnetMask, uint32_t externalIp,
                            uint32_t natType, void* user);

  void OnPTLConnectionOpen(PTLConnection* conn) override;
  void OnPTLConnectionClosing(PTLConnection* conn) override;
  void OnPTLConnectionClosed(PTLConnection* conn) override;
  void OnPTLAcceptorOpen(PTLConnectionAcceptor* acceptor) override;
  void OnPTLAcceptorClosing(PTLConnectionAcceptor* acceptor) override;
  void OnPTLAcceptorClosed(PTLConnectionAcceptor* acceptor) override;
  // A closing object that is neither (a refused connection) is gone.
  void OnPTLObjectClosed();

 protected:
  GlobalStatCallback m_statCallback = nullptr;
  void* m_statUser = nullptr;

 private:
  void MaybeUninit();
  void HandleUninitDone(PtlGlobalStat* stat);

  PTLMessenger* m_messenger = nullptr;
  // Notices about the instance itself (statistics, shut-down) check it is
  // still there: the module may delete it first when the engine stops.
  std::shared_ptr<int> m_alive = std::make_shared<int>(0);
  tagPtlHandle* m_handle = nullptr;
  // What the transport thread reports of its start and of its end, and the
  // engine thread waits for. Shared with the transport thread's callbacks:
  // once a waiter sees the report it may delete the instance at once, while
  // the reporting thread is still leaving the lock.
  struct Reports {
    std::mutex mutex;
    std::condition_variable cv;
    bool initDone = false;
    int32_t initResult = 0;
    tagPtlHandle* handle = nullptr;
    uint16_t udtPort = 0;
    uint16_t tcpBrokerPort = 0;
    bool transportDown = false;
  };
  std::shared_ptr<Reports> m_reports = std::make_shared<Reports>();
  UninitCallback m_uninitCallback = nullptr;
  void* m_uninitUser = nullptr;
  uint32_t m_openConnections = 0;
  uint32_t m_openAcceptors = 0;
  uint32_t m_closingObjects = 0;
  bool m_uninitPending = false;
  bool m_uninitCalled = false;
  std::atomic<int32_t> m_upnpResult{-1};
  std::atomic<uint32_t> m_upnpIp{0};
  std::atomic<uint16_t> m_upnpPort1{0};
  std::atomic<uint16_t> m_upnpPort2{0};
  std::atomic<uint32_t> m_localIp{0};
  std::atomic<uint32_t> m_subnetMask{0};
  std::atomic<uint32_t> m_externalIp{0};
  std::atomic<uint32_t> m_natType{0};
  uint16_t m_udtPort = 0;
  uint16_t m_tcpBrokerPort = 0;
};

class P2PPTLModule {
 public:
  typedef void (*UninitCallback)(P2PPTLModule* module, PtlGlobalStat* record, void* user);

  P2PPTLModule();
  // Deletes a transport whose shut-down has not reported yet (the engine
  // stops); its late notices find it gone.
  ~P2PPTLModule();

  // 0 at once when a transport runs; 1 when no thread record could be
  // reserved for the transport's messages; otherwise the transport's
  // start-up result. Engine thread.
  int32_t Init(const std::string& peerId, PtlPortScope udtPorts, PtlPortScope tcpBrokerPorts,
               const std::string& config);
  // Starts shutting the transport down. True when nothing will be called
  // back (no transport was running), false when `callback` will come.
  bool Uninit(UninitCallback callback, void* user);
  // Engine shut-down: Uninit, and the transport thread's end awaited, so
  // that the module can go at once; its final statistics are dropped.
  void Shutdown();

  // The running transport; null while none runs.
  PTLInstance* GetInstance() const { return m_instance; }
  void SetInstance(PTLInstance* instance) { m_instance = instance; }
  uint32_t InstanceCount() const { return m_instanceCount; }

  int32_t GetUPnPResult() const;  // 0 no answer yet, 1 success, else the failure
  uint32_t GetUPnPIP() const;
  uint16_t GetUPnPPort() const;
  uint32_t GetLocalIP() const;
  uint32_t GetSubnetMask() const;
  uint32_t GetExternalIP() const;
  uint32_t GetNatCheckType() const;
  bool IsNatted() const;
  bool IsUPnPToWan() const;
  uint32_t GetLocalPeerCapability() const;

  // True when the engine-wide module's transport finds IPv6 usable (tests
  // may say so).
  static bool IsDualStack();
  static void SetDualStackForTest(bool value) { DualStack() = value; }

 private:
  static void OnInstanceUninit(PTLInstance* instance, PtlGlobalStat* record, void* user);
  static bool& DualStack() {
    static bool value = false;
    return value;
  }

  PTLMessenger* m_messenger = nullptr;
  PTLInstance* m_instance = nullptr;
  PTLInstance* m_stopping = nullptr;  // shut down, its completion not yet here
  uint32_t m_instanceCount = 0;
  UninitCallback m_uninitCallback = nullptr;
  void* m_uninitUser = nullptr;
};
