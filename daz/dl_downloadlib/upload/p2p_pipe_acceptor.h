// P2pPipeAcceptor: the listening side of seeding. It owns the transport's
// acceptor on the configured TCP port range, wraps each incoming
// connection in a P2pPipe and waits up to 30 seconds for the peer's first
// command; a HANDSHAKE turns the pipe into a P2pUploadPipe for the upload
// manager. It also listens to the upload side of the pipes our downloads
// made, so that a peer we fetch from can fetch from us over the same
// connection (INTERESTED). It judges nothing itself: the upload pipe and the
// manager accept or refuse.
//
// Engine main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <set>

#include "data_pipe/p2p_pipe.h"
#include "data_pipe/p2p_pipe_manager.h"
#include "data_pipe/p2p_ptl_module.h"

class P2pUploadPipe;
class UploadContext;

class P2pPipeAcceptorEvent {
 public:
  virtual ~P2pPipeAcceptorEvent() = default;
  virtual void OnP2pPipeAcceptorInit(int32_t result) = 0;
  virtual void OnP2pPipeAcceptorUninit() = 0;
  virtual void OnP2pPipeAcceptorAccept(P2pUploadPipe* pipe) = 0;
};

// IPv4 UDT, IPv6 UDT, IPv4 TCP, IPv6 TCP.
struct UploadListenPorts {
  uint16_t v4UDTPort = 0;
  uint16_t v6UDTPort = 0;
  uint16_t v4TCPPort = 0;
  uint16_t v6TCPPort = 0;
};

class P2pPipeAcceptor : public PTLConnectionAcceptor::Event,
                        public P2pPipeManagerEvent,
                        public P2pPipeUploadEvent {
 public:
  enum Status { kNotStarted = 0, kStarting = 1, kListening = 2, kStopping = 3, kStopped = 4 };
  // How long an incoming connection may stay silent before its first
  // command ("P2P" / "uint32_handshake_wait_seconds"): a real peer sends its
  // HANDSHAKE at once, and every idle one holds a descriptor.
  static constexpr uint32_t kWaitSeconds = 10;
  // At most this many incoming connections wait for their first command
  // ("P2P" / "uint32_max_waiting_connections"): a new one then pushes out
  // the one that has waited longest, so that a flood of idle connections
  // neither eats the process's open files nor keeps a real peer out.
  static constexpr uint32_t kMaxWaiting = 128;

  P2pPipeAcceptor(P2pPipeAcceptorEvent* listener, UploadContext* context);
  ~P2pPipeAcceptor() override;
  P2pPipeAcceptor(const P2pPipeAcceptor&) = delete;
  P2pPipeAcceptor& operator=(const P2pPipeAcceptor&) = delete;

  // 2: started, the outcome follows; 1: not in status 0; else the
  // transport's refusal (nothing left running).
  int32_t Init(PTLInstance* instance);
  uint32_t Uninit();
  UploadListenPorts GetListenPorts() const;
  void StartTimer();
  void StopTimer();
  void CloseAllP2pPipes();
  // One timer tick: closes the pipes whose wait has ended.
  void OnTimer();

  int GetStatus() const { return m_status; }
  size_t WaitingPipes() const { return m_waiting.size(); }
  size_t DownloadPipes() const { return m_download.size(); }

  // PTLConnectionAcceptor::Event.
  void OnAcceptorInit(PTLConnectionAcceptor* acceptor, int32_t result) override;
  void OnAcceptorNewConnection(PTLConnectionAcceptor* acceptor, PTLConnection* connection) override;
  void OnAcceptorUninit(PTLConnectionAcceptor* acceptor) override;

  // P2pPipeManagerEvent.
  void OnP2pPipeCreated(P2pPipe* pipe, bool createdByDownload) override;
  void OnP2pPipeDestroying(P2pPipe* pipe) override;

  // P2pPipeUploadEvent.
  void OnP2pPipeRecvHandshake(P2pPipe* pipe, const P2pCmdHandShake& cmd) override;
  void OnP2pPipeRecvInterested(P2pPipe* pipe) override;
  void OnP2pPipeRecvRequest(P2pPipe*, const P2pCmdRequest&) override {}
  void OnP2pPipeUploadFailed(P2pPipe* pipe, int32_t code) override;

 private:
  static void OnTimerCallback(uint64_t id, void* user1, void* user2);
  P2pPipeManager* Manager() const;
  static uint64_t WaitMs();
  static uint32_t MaxWaiting();
  // Closes the waiting connection that came first.
  void DropOldestWaiting();

  P2pPipeAcceptorEvent* m_listener;
  UploadContext* m_context;
  PTLConnectionAcceptor* m_acceptor = nullptr;
  std::map<P2pPipe*, uint64_t> m_waiting;  // deadline, ms of the tick
  std::set<P2pPipe*> m_download;
  int m_status = kNotStarted;
  uint64_t m_timerId = 0;
};
