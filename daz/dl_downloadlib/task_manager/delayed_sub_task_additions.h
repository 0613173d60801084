// DelayedSubTaskAdditions: what the host gives a composite task for its
// P2SP sub-task before that sub-task exists (an acceleration token, server
// and peer resources). With a sub-task the calls go straight to it; without
// one they are kept and handed on later, oldest first: a refused addition
// stays kept, and those behind it wait.
//
// Engine main thread only.
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "resource/p2p_resource.h"
#include "task_manager/qj_download_lib.h"

class P2spTask;

class DelayedSubTaskAdditions {
 public:
  // `sub` may be null: the addition is kept (9000).
  int32_t SetAccelerateToken(P2spTask* sub, TAG_ACCELERATE_TOKEN_PARAM* token);
  // Forgets a kept token; then the sub-task's answer, or 9000 without one.
  int32_t RemoveAccelerateToken(P2spTask* sub);
  int32_t AddServerResource(P2spTask* sub, const std::string& url, const std::string& refUrl,
                            const std::string& cookie, uint32_t appType, int32_t strategy,
                            int32_t comeFrom);
  int32_t AddPeerResource(P2spTask* sub, P2PResourceInfo* info, uint32_t comeFrom, uint32_t type,
                          uint64_t value, const std::string& vipCdnAuth, const std::string& extra);

  // Hands what is kept to the sub-task.
  void HandOn(P2spTask* sub);
  void Clear();

  size_t ResourceCount() const { return m_servers.size() + m_peers.size(); }
  bool HasToken() const { return m_tokenType != 0; }

 private:
  struct Server {
    std::string url, referer, cookie;
    uint32_t type;
    int32_t strategy;
    int32_t comeFrom;
  };
  struct Peer {
    P2PResourceInfo info;
    uint32_t comeFrom;
    uint32_t type;
    uint64_t value;
    std::string vipCdnAuth, extra;
  };

  std::string m_token;
  uint32_t m_tokenType = 0;
  uint64_t m_tokenExtra = 0;
  std::list<Server> m_servers;
  std::list<Peer> m_peers;
};
