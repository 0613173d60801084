// The client that carries whole hub commands: it packs a command's
// parameter record in the command's wire format, sends it to the command's
// hub and turns the hub's answer into the command's answer record.
//
// A command looks the client up (HubClientsManager::GetCommandClient) each
// time it queries; while none is registered every query fails with 115002.
// Tests register a client that records the commands and answers them with
// records built by hand.
#pragma once

#include <cstdint>

class IHubProtocol;

class IHubCommandClient {
 public:
  virtual ~IHubCommandClient() = default;

  // Takes the command's current query (IHubProtocol::GetQueryParam). 0: on
  // its way; the client later calls the command's PostQuerySuccess or
  // PostQueryFailed on the command's thread, never within this call. Any
  // other result: nothing was sent.
  virtual int32_t StartCommand(IHubProtocol* command) = 0;

  // The command's query is withdrawn (a new query, a cancel, the command's
  // end): the client forgets it and never answers it.
  virtual void StopCommand(IHubProtocol* command) = 0;
};
