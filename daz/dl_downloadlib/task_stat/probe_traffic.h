// The bandwidth probe's traffic, which the peer statistics leave out: the
// probe's own pipes and the peers it measures against. The probe sits above
// the statistics; its library installs the answers of the engine's
// instance here, so that a program without the probe counts every pipe and
// peer. Engine main thread only.
#pragma once

#include <cstdint>
#include <string>

class ProbeTraffic {
 public:
  using PipeTest = bool (*)(uint64_t pipeId);
  using PeerTest = bool (*)(const std::string& peerKey);

  static void Install(PipeTest pipe, PeerTest peer) {
    Tests().pipe = pipe;
    Tests().peer = peer;
  }
  static bool IsProbePipe(uint64_t pipeId) {
    return Tests().pipe != nullptr && Tests().pipe(pipeId);
  }
  static bool IsProbePeer(const std::string& peerKey) {
    return Tests().peer != nullptr && Tests().peer(peerKey);
  }

 private:
  struct Installed {
    PipeTest pipe = nullptr;
    PeerTest peer = nullptr;
  };
  static Installed& Tests() {
    static Installed tests;
    return tests;
  }
};
