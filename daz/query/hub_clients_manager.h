// The engine-wide factory of hub clients and keeper of the commands whose
// owners do not wait for them.
//
// Every hub command asks `get` for a fresh client of its hub's kind and gives
// it back through `back` when its query is over; nothing is pooled. An empty
// host gives no client (the hub is switched off), and so does a kind whose
// client this engine does not have.
//
// An owner that sends a report and does not care for its outcome hands the
// command to `delegate`: the manager becomes its receiver and deletes it when
// its result (success or failure) arrives, or when the manager itself goes.
// The manager object is one for the engine: the download main thread creates
// it when it starts (Create) and destroys it when its loop is torn down
// (DestroyShared); without it nobody keeps delegated reports.
//
// One seam stays for tests: a command client that takes whole commands
// instead of their packages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "hub_client/hub_client.h"
#include "hub_client/hub_command_client.h"
#include "query/hub_protocol.h"

class HubClientsManager : public IQueryHubEvent {
 public:
  HubClientsManager() = default;
  // Deletes every command still delegated, unheard.
  ~HubClientsManager() override;

  // Creates the engine's manager unless it exists; returns it.
  static HubClientsManager* Create();
  // The engine's manager, or null while none was created.
  static HubClientsManager* Shared();
  // Deletes the engine's manager (engine shut-down).
  static void DestroyShared();

  // A new client of that kind for host:port, or null for an empty host or a
  // kind without a client. family: 2 IPv4, 30 IPv6 (UDP clients only).
  static IHubClient* get(int32_t type, const std::string& host, uint16_t port, uint64_t protocolId,
                         int32_t family = 2);
  // Gives a client back (Release).
  static void back(IHubClient* client);

  // The command client, or null while none is registered.
  static IHubCommandClient* GetCommandClient();
  // Registers the command client (null removes it); returns the one it
  // replaces.
  static IHubCommandClient* SetCommandClient(IHubCommandClient* client);

  // Adopts a command: the manager becomes its receiver and its report id is
  // cleared (the owner sets the one it wants, then queries). A command
  // already adopted stays adopted once. Always true.
  bool delegate(IHubProtocol* command);
  size_t DelegatedCount() const { return m_commands.size(); }
  // Deletes an adopted command whose query could not be sent (no result
  // will come for it).
  void Discard(IHubProtocol* command) { Finish(command); }

  void OnQuerySuccess(IHubProtocol* command, ProtocolResponse* response) override;
  void OnQueryFailed(IHubProtocol* command, int code) override;

 private:
  void Finish(IHubProtocol* command);

  std::set<IHubProtocol*> m_commands;
};
