// The engine-wide keeper of the hub command client and of the commands whose
// owners do not wait for them.
//
// An owner that sends a report and does not care for its outcome hands the
// command to `delegate`: the manager becomes its receiver and deletes it when
// its result (success or failure) arrives, or when the manager itself goes.
// The manager is one object for the engine; the download main thread
// creates it and destroys it (Shared creates it on first use when nobody
// did, so that a report is never lost for want of a keeper).
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>

#include "hub_client/hub_command_client.h"
#include "query/hub_protocol.h"

class HubClientsManager : public IQueryHubEvent {
 public:
  HubClientsManager() = default;
  // Deletes every command still delegated, unheard.
  ~HubClientsManager() override;

  // The engine's manager.
  static HubClientsManager* Shared();
  // Deletes the engine's manager (engine shut-down).
  static void DestroyShared();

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
