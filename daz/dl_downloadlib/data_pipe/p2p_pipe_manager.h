// The owner of every P2P pipe of the process. Pipes are indexed by
// "GCID|size|peer id" so that a download from a peer that already fetches
// the same file from us shares that peer's connection.
//
// A pipe accepted from the network carries whatever peer id the remote's
// HANDSHAKE claimed; such a pipe is offered for a download only when its
// remote address is one of the resource's addresses, so a peer cannot pose
// as another one and be handed the downloads meant for it.
//
// Engine thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "data_pipe/p2p_pipe.h"

class P2pPipeManagerEvent {
 public:
  virtual ~P2pPipeManagerEvent() = default;
  virtual void OnP2pPipeCreated(P2pPipe* pipe, bool createdByDownload) = 0;
  virtual void OnP2pPipeDestroying(P2pPipe* pipe) = 0;
};

class P2pPipeManager : public P2pPipeOwner {
 public:
  P2pPipeManager() = default;
  ~P2pPipeManager() override;
  P2pPipeManager(const P2pPipeManager&) = delete;
  P2pPipeManager& operator=(const P2pPipeManager&) = delete;

  void SetEventListener(P2pPipeManagerEvent* listener) { m_listener = listener; }
  P2pPipe* CreateP2pPipe(P2P_RESOURCE* resource);
  P2pPipe* CreateP2pPipe(PTLConnection* connection);
  P2pPipe* GetP2pPipeForDownload(P2P_RESOURCE* resource);
  void SetP2pPipeForUpload(P2pPipe* pipe, const std::string& gcid, uint64_t fileSize,
                           const std::string& peerId);
  static std::string MakeP2pPipeKey(const P2P_RESOURCE* resource);
  static std::string MakeP2pPipeKey(const std::string& gcid, uint64_t fileSize,
                                    const std::string& peerId);
  void DestroyP2pPipe(P2pPipe* pipe) override;

  size_t PipeCount() const { return m_pipes.size(); }
  size_t IndexedCount(const std::string& key) const { return m_index.count(key); }

 private:
  // True when an accepted pipe's remote address is one of the resource's.
  static bool RemoteIsResource(const P2pPipe* pipe, const P2P_RESOURCE* resource);

  P2pPipeManagerEvent* m_listener = nullptr;
  std::map<P2pPipe*, std::string> m_pipes;
  std::multimap<std::string, P2pPipe*> m_index;  // insertion order within a key
};
