// P2pDataPipe: a peer pipe as the bandwidth evaluator uses it. The peer
// transport implements RequestBWInfo (ask the peer for its network
// information) and calls OnNetInfoAnswer with the answer's extra data and
// OnHandshakeSucc after a successful handshake; both go to the process's
// network-information listener (the bandwidth evaluator), when one is set.
#pragma once

#include <string>

#include "resource/p2p_resource.h"

class P2pDataPipe;

class IP2pNetInfoListener {
 public:
  virtual void AddNetInfo(const std::string& json, unsigned long long pipeId) = 0;
  virtual void NotifyHandshakeSucc(P2pDataPipe* pipe) = 0;

 protected:
  ~IP2pNetInfoListener() = default;
};

class P2pDataPipe : public BaseP2pDataPipe {
 public:
  using BaseP2pDataPipe::BaseP2pDataPipe;

  // Sends the network-information request; 0 when it went out.
  virtual int RequestBWInfo() = 0;

  // Called by the transport.
  void OnNetInfoAnswer(const std::string& json) {
    if (IP2pNetInfoListener* listener = Listener()) listener->AddNetInfo(json, m_ullPipeId);
  }
  void OnHandshakeSucc() {
    if (IP2pNetInfoListener* listener = Listener()) listener->NotifyHandshakeSucc(this);
  }

  // The process's listener (null: answers are dropped). Main thread only.
  static IP2pNetInfoListener*& Listener() {
    static IP2pNetInfoListener* listener = nullptr;
    return listener;
  }
};
