#include "task_manager/omni_play_manager.h"

#include "query/protocol_omni_play.h"

OmniPlayManager::~OmniPlayManager() {
  std::set<IHubProtocol*> queries;
  queries.swap(m_queries);
  for (IHubProtocol* q : queries) delete q;
}

int32_t OmniPlayManager::QueryAccelerateInfo(const OMNI_PLAY_QUERY_REQUEST* request,
                                             OMNI_PLAY_QUERY_CALLBACK callback, void* userData) {
  auto* query = new ProtocolOmniPlay(this);
  query->SetCallback(callback, userData);
  const int32_t ret = query->QueryAccInfo(request);
  if (ret != 0) {
    delete query;
    return ret;
  }
  m_queries.insert(query);
  return 9000;
}

void OmniPlayManager::OnQuerySuccess(IHubProtocol* querier, ProtocolResponse* response) {
  if (m_queries.count(querier) == 0) return;
  // The answer lives in the command: valid during the callback only.
  RCPtr<ProtocolResponse> keep(response);
  static_cast<ProtocolOmniPlay*>(querier)->OnSuccess(response);
  Forget(querier);
}

void OmniPlayManager::OnQueryFailed(IHubProtocol* querier, int code) {
  if (m_queries.count(querier) == 0) return;
  static_cast<ProtocolOmniPlay*>(querier)->OnFailed(code);
  Forget(querier);
}

void OmniPlayManager::Forget(IHubProtocol* querier) {
  m_queries.erase(querier);
  delete querier;
}
