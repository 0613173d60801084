#include "task_manager/delayed_sub_task_additions.h"

#include "task_manager/p2sp_task.h"

namespace {
constexpr int32_t kOk = 9000;
}  // namespace

int32_t DelayedSubTaskAdditions::SetAccelerateToken(P2spTask* sub,
                                                    TAG_ACCELERATE_TOKEN_PARAM* token) {
  if (token == nullptr) return QJ_API_PARAM_ERROR;
  if (sub != nullptr) return sub->SetAccelerateToken(token, 0);
  m_tokenType = token->nType;
  m_token.assign(token->szToken != nullptr ? token->szToken : "",
                 token->szToken != nullptr ? token->nTokenLen : 0);
  m_tokenExtra = token->nAppTaskId;
  return kOk;
}

int32_t DelayedSubTaskAdditions::RemoveAccelerateToken(P2spTask* sub) {
  m_tokenType = 0;
  m_token.clear();
  m_tokenExtra = 0;
  return sub != nullptr ? sub->RemoveAccelerateToken(0) : kOk;
}

int32_t DelayedSubTaskAdditions::AddServerResource(P2spTask* sub, const std::string& url,
                                                   const std::string& refUrl,
                                                   const std::string& cookie, uint32_t appType,
                                                   int32_t strategy, int32_t comeFrom) {
  if (sub != nullptr)
    return sub->AddServerResource(url, refUrl, cookie, appType, strategy, comeFrom, 0);
  m_servers.push_back(Server{url, refUrl, cookie, appType, strategy, comeFrom});
  return kOk;
}

int32_t DelayedSubTaskAdditions::AddPeerResource(P2spTask* sub, P2PResourceInfo* info,
                                                 uint32_t comeFrom, uint32_t type, uint64_t value,
                                                 const std::string& vipCdnAuth,
                                                 const std::string& extra) {
  if (info == nullptr) return QJ_API_PARAM_ERROR;
  if (sub != nullptr) return sub->AddPeerResource(info, comeFrom, type, value, vipCdnAuth);
  m_peers.push_back(Peer{*info, comeFrom, type, value, vipCdnAuth, extra});
  return kOk;
}

void DelayedSubTaskAdditions::HandOn(P2spTask* sub) {
  if (sub == nullptr) return;
  if (m_tokenType != 0) {
    TAG_ACCELERATE_TOKEN_PARAM token{m_tokenType, m_token.c_str(),
                                     static_cast<uint32_t>(m_token.size()), m_tokenExtra};
    if (sub->SetAccelerateToken(&token, 0) == kOk) {
      m_tokenType = 0;
      m_token.clear();
      m_tokenExtra = 0;
    }
  }
  while (!m_servers.empty()) {
    const Server& r = m_servers.front();
    if (sub->AddServerResource(r.url, r.referer, r.cookie, r.type, r.strategy, r.comeFrom, 0) !=
        kOk) {
      break;
    }
    m_servers.pop_front();
  }
  while (!m_peers.empty()) {
    Peer& r = m_peers.front();
    if (sub->AddPeerResource(&r.info, r.comeFrom, r.type, r.value, r.vipCdnAuth) != kOk) break;
    m_peers.pop_front();
  }
}

void DelayedSubTaskAdditions::Clear() {
  m_tokenType = 0;
  m_token.clear();
  m_tokenExtra = 0;
  m_servers.clear();
  m_peers.clear();
}
