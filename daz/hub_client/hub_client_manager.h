// The process's hub clients by kind.
//
// The protocols look their client up here each time they send, so a client
// can be plugged in (or replaced, in tests) without the protocols knowing
// who made it. Until a client of a kind is registered the lookup answers
// none, and the protocols report that they have no client.
//
// A registered client must outlive every request sent through it; whoever
// registers it unregisters it before destroying it. The table is locked, so
// registering and looking up may happen on any thread.
#pragma once

#include <cstdint>

#include "hub_client/hub_client.h"

class HubClientManager {
 public:
  // The client of that kind, or null while none is registered.
  static IHubClient* GetHubClient(int32_t type);

  // Makes `client` the client of its kind, replacing any; null removes the
  // kind's client. Returns the client it replaces (or null).
  static IHubClient* SetHubClient(int32_t type, IHubClient* client);
};
