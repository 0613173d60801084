// The peer-pipe test fixture: the test's loop, an owner that deletes the
// pipes handed back to it and the remote peer's resource on loopback, and the
// close of whatever pipes a test left open, so that every object goes.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "data_pipe/p2p_pipe.h"
#include "data_pipe/p2p_pipe_test_util.h"
#include "resource/p2p_resource.h"

namespace p2p_pipe_test {

// `size` bytes the generator makes from `seed`: content no two offsets of
// which are easily mistaken.
inline std::string RandomContent(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string content(size, '\0');
  for (char& c : content) c = static_cast<char>(rng());
  return content;
}

class P2pPipeFixture : public ::testing::Test {
 protected:
  // The resource is kRemoteId at 127.0.0.1, TCP port 4000, with `fileSize`
  // bytes of `contentId`.
  void SetUpRemoteOnLoopback(const std::string& contentId, uint64_t fileSize) {
    m_resource.peerId = kRemoteId;
    m_resource.contentId = contentId;
    m_resource.fileSize = fileSize;
    m_resource.ipv4 = PAL_IPADDR(htonl(0x7f000001));
    m_resource.tcpPortV4 = 4000;
    m_resource.family = 2;
  }

  // Closes the download and then the upload side of each of `pipes` the
  // owner has not deleted yet, then runs the loop until all is done.
  void CloseLeftOpen(const std::vector<P2pPipe*>& pipes) {
    for (P2pPipe* pipe : pipes) {
      if (pipe == nullptr || m_owner.destroyed.count(pipe) != 0) continue;
      pipe->CloseDownload();
      if (m_owner.destroyed.count(pipe) == 0) pipe->CloseUpload();
    }
    m_loop.Run();
  }

  Loop m_loop;
  Owner m_owner;
  P2P_RESOURCE m_resource;
};

}  // namespace p2p_pipe_test
