// P2PUploadAcceptor: where seeding to other peers starts in the framework
// library. It listens on the transport's TCP port range, takes every
// incoming peer connection, also listens to the upload side of every peer
// pipe the engine opens for its own downloads, waits until the peer says
// which file it wants (HANDSHAKE, or INTERESTED on a download pipe), and
// hands a P2pUploadPipe to its owner, the upload manager, which decides.
//
// A peer may send EXTRA_DATA before it identifies its file; the upload pipe
// made for it then waits in the pending entry and is the one handed over.
// A connection that identifies nothing within 30 seconds is closed at the
// next one-second check.
//
// The identity of a HANDSHAKE comes from the peer: its GCID is at most the
// 20 bytes of its field and its peer id at most the 16 bytes of its field,
// read up to the first NUL; a command that declares more is refused and
// its pipe closed.
//
// Engine thread of the upload manager only; no locks.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "data_pipe/p2p_cmd.h"
#include "data_pipe/p2p_pipe.h"
#include "data_pipe/p2p_pipe_manager.h"
#include "data_pipe/p2p_ptl_module.h"

class P2pUploadPipe;
class UploadContext;

namespace corvekit {

class P2PUploadAcceptorEvent {
 public:
  virtual ~P2PUploadAcceptorEvent() = default;
  virtual void OnP2PUploadAcceptorInit(int result) = 0;
  virtual void OnP2PUploadAcceptorUninit() = 0;
  // Takes the upload pipe whatever it answers; 0 accepted.
  virtual int OnP2PUploadAcceptorAccept(P2pUploadPipe* pipe) = 0;
};

// The transport's four ports as it reported them at start.
struct UploadAcceptorPorts {
  int16_t v4UDTPort = 0, v6UDTPort = 0, v4TCPPort = 0, v6TCPPort = 0;
};

class P2PUploadAcceptor : public PTLConnectionAcceptor::Event,
                          public P2pPipeManagerEvent,
                          public P2pPipeUploadEvent {
 public:
  enum Status : uint32_t { kIdle = 0, kStarting = 1, kListening = 2, kClosing = 3, kClosed = 4 };
  static constexpr uint64_t kWaitMs = 30000;
  static constexpr uint32_t kCheckMs = 1000;
  static constexpr size_t kGcidField = 20;
  static constexpr size_t kPeerIdField = 16;

  P2PUploadAcceptor(P2PUploadAcceptorEvent* event, P2pPipeManager* pipeManager);
  ~P2PUploadAcceptor() override;
  P2PUploadAcceptor(const P2PUploadAcceptor&) = delete;
  P2PUploadAcceptor& operator=(const P2PUploadAcceptor&) = delete;

  // What the upload pipes it makes report their bytes to and ask about the
  // budget (the upload module; null: nothing).
  void SetUploadContext(UploadContext* context) { m_context = context; }
  void Init(PTLInstance* instance);
  void Uninit();
  void StartTimer();
  void StopTimer();
  const UploadAcceptorPorts& GetListenPorts() const;
  int CommitP2PUploadPipe(P2pPipe* pipe, const std::string& gcid);
  void CloseP2pPipe(P2pPipe* pipe);
  void CloseAllP2pPipe();
  // One check-timer tick (the timer's work).
  void OnCheckTimer();

  // The identity a HANDSHAKE names: false when a field declares more bytes
  // than it has.
  static bool ReadHandshakeIdentity(const P2pCmdHandShake& cmd, std::string& gcid,
                                    std::string& peerId);

  uint32_t GetStatus() const { return m_status; }
  size_t PendingPipes() const { return m_pending.size(); }
  size_t ListenedPipes() const { return m_listened.size(); }
  std::vector<P2pPipe*> GetPendingPipes() const {
    std::vector<P2pPipe*> out;
    for (const auto& [pipe, info] : m_pending) out.push_back(pipe);
    return out;
  }
  bool HasPendingUploadPipe(P2pPipe* pipe) const {
    auto it = m_pending.find(pipe);
    return it != m_pending.end() && it->second.uploadPipe != nullptr;
  }

  // PTLConnectionAcceptor::Event.
  void OnAcceptorInit(PTLConnectionAcceptor* acceptor, int32_t result) override;
  void OnAcceptorNewConnection(PTLConnectionAcceptor* acceptor, PTLConnection* connection) override;
  void OnAcceptorUninit(PTLConnectionAcceptor* acceptor) override;

  // P2pPipeManagerEvent.
  void OnP2pPipeCreated(P2pPipe* pipe, bool createdByDownload) override;
  void OnP2pPipeDestroying(P2pPipe* pipe) override;

  // P2pPipeUploadEvent.
  uint8_t OnP2pPipeRecvExtraData(P2pPipe* pipe, const P2pCmdExtraData& cmd) override;
  void OnP2pPipeRecvExtraDataResp(P2pPipe*, const P2pCmdExtraDataResponse&) override {}
  void OnP2pPipeRecvHandshake(P2pPipe* pipe, const P2pCmdHandShake& cmd) override;
  void OnP2pPipeRecvInterested(P2pPipe* pipe) override;
  void OnP2pPipeRecvNotInterested(P2pPipe* pipe) override { CloseP2pPipe(pipe); }
  void OnP2pPipeRecvRequest(P2pPipe* pipe, const P2pCmdRequest&) override { CloseP2pPipe(pipe); }
  void OnP2pPipeRecvCancel(P2pPipe* pipe) override { CloseP2pPipe(pipe); }
  void OnP2pPipeRecvFin(P2pPipe* pipe) override { CloseP2pPipe(pipe); }
  void OnP2pPipeUploadRange(P2pPipe* pipe, int32_t, const range&, const char*) override {
    CloseP2pPipe(pipe);
  }
  void OnP2pPipeUploadFailed(P2pPipe* pipe, int32_t) override { CloseP2pPipe(pipe); }
  void OnP2pPipeCancelResp() override {}

 private:
  struct UploadPipeInfo {
    uint64_t deadline = 0;
    P2pUploadPipe* uploadPipe = nullptr;  // owned until handed over
  };
  // An upload pipe for `pipe` that leaves the pipe's upload events here.
  P2pUploadPipe* NewUploadPipe(P2pPipe* pipe);
  static void DestroyUploadPipe(P2pUploadPipe* up);
  static void OnTimer(uint64_t id, void* self, void*);

  P2PUploadAcceptorEvent* m_event;
  PTLConnectionAcceptor* m_acceptor = nullptr;
  std::map<P2pPipe*, UploadPipeInfo> m_pending;
  std::set<P2pPipe*> m_listened;
  uint32_t m_status = kIdle;
  uint64_t m_timerId = 0;
  P2pPipeManager* m_pipeManager;
  UploadAcceptorPorts m_ports;
  UploadContext* m_context = nullptr;
};

}  // namespace corvekit
