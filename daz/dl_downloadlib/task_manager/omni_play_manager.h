// OmniPlayManager: the engine-wide keeper of the play-acceleration queries.
// Each query is its own command with its own callback and user data; the
// manager owns the commands in flight and deletes each after its answer or
// failure. A query that cannot be sent returns its error and is never called
// back; queries still in flight at the engine's end are dropped unheard.
//
// Engine main thread only.
#pragma once

#include <cstdint>
#include <set>

#include "query/hub_protocol.h"
#include "query/omni_play_records.h"

class OmniPlayManager : public IQueryHubEvent {
 public:
  OmniPlayManager() = default;
  ~OmniPlayManager() override;

  // 9000 when sent, else the command's error.
  int32_t QueryAccelerateInfo(const OMNI_PLAY_QUERY_REQUEST* request,
                              OMNI_PLAY_QUERY_CALLBACK callback, void* userData);
  size_t InFlight() const { return m_queries.size(); }

  void OnQuerySuccess(IHubProtocol* querier, ProtocolResponse* response) override;
  void OnQueryFailed(IHubProtocol* querier, int code) override;

 private:
  void Forget(IHubProtocol* querier);

  std::set<IHubProtocol*> m_queries;
};
