/*
 * Builds hub clients by kind and keeps delegated commands until their result arrives. The engine's
 * one manager sits in a slot that is read and changed under a shared lock, while the command
 * client is a separate atomic pointer this code does not own. A delegated command goes into
 * m_commands, and either result callback leads to Finish, which removes and deletes it. That set
 * has no lock, so calls that touch it must not overlap.
 */
#include "query/hub_clients_manager.h"

#include <atomic>
#include <mutex>

#include "hub_client/hub_client_http_aes.h"
#include "hub_client/hub_client_phub_ipv6.h"
#include "hub_client/hub_client_shub.h"
#include "hub_client/hub_client_udp.h"
#include "utility/slog.h"

namespace {

SLogId s_logId("HubClientsManager");

std::atomic<IHubCommandClient*> s_commandClient{nullptr};

std::mutex& SharedLock() {
  static std::mutex lock;
  return lock;
}
HubClientsManager*& SharedSlot() {
  // The caller must hold SharedLock while it uses the returned reference.
  static HubClientsManager* manager = nullptr;
  return manager;
}

}  // namespace

HubClientsManager::~HubClientsManager() {
  std::set<IHubProtocol*> commands;
  // The set is emptied first, so a command that reports back while being deleted is not found by
  // Finish and is not deleted twice.
  commands.swap(m_commands);
  for (IHubProtocol* command : commands) delete command;
}

HubClientsManager* HubClientsManager::Create() {
  std::lock_guard<std::mutex> lock(SharedLock());
  HubClientsManager*& slot = SharedSlot();
  if (slot == nullptr) slot = new HubClientsManager();
  return slot;
}

HubClientsManager* HubClientsManager::Shared() {
  std::lock_guard<std::mutex> lock(SharedLock());
  return SharedSlot();
}

void HubClientsManager::DestroyShared() {
  HubClientsManager* manager = nullptr;
  {
    std::lock_guard<std::mutex> lock(SharedLock());
    manager = SharedSlot();
    SharedSlot() = nullptr;
  }
  // Deleted after the lock is released: the mutex is not recursive, so a command's destructor that
  // asked for Shared would otherwise deadlock. It gets null instead.
  delete manager;
}

IHubClient* HubClientsManager::get(int32_t type, const std::string& host, uint16_t port,
                                   uint64_t protocolId, int32_t family) {
  if (host.empty()) return nullptr;
  if (type == HUB_TYPE_SHUB) return new HubClientSHUB(host, port, protocolId);
  if (type == HUB_TYPE_HTTP_AES) return new HubClientHttpAes(host, port, protocolId);
  if (type == HUB_TYPE_PHUB_IPV6) return new HubClientPHubIPv6(host, port, protocolId);
  if (type == HUB_TYPE_UDP) return new HubClientUDP(host, port, protocolId, family);
  SLOG_ERROR(s_logId, "HubClientsManager::get client is null, PtlId=[%llu] type=[%d] IP=[%s:%hu]",
             static_cast<unsigned long long>(protocolId), static_cast<int>(type), host.c_str(),
             port);
  return nullptr;
}

void HubClientsManager::back(IHubClient* client) {
  if (client != nullptr) client->Release();
}

IHubCommandClient* HubClientsManager::GetCommandClient() { return s_commandClient.load(); }

IHubCommandClient* HubClientsManager::SetCommandClient(IHubCommandClient* client) {
  return s_commandClient.exchange(client);
}

bool HubClientsManager::delegate(IHubProtocol* command) {
  if (command == nullptr) return true;
  // A second delegate call for the same command returns here and leaves its report id alone.
  if (!m_commands.insert(command).second) return true;
  command->SetCallback(this);
  command->SetReportID(0);
  return true;
}

void HubClientsManager::OnQuerySuccess(IHubProtocol* command, ProtocolResponse*) {
  Finish(command);
}

void HubClientsManager::OnQueryFailed(IHubProtocol* command, int) { Finish(command); }

void HubClientsManager::Finish(IHubProtocol* command) {
  auto it = m_commands.find(command);
  if (it == m_commands.end()) return;
  // Erased before the delete, so a repeated result finds nothing. The command dies inside its own
  // callback, and the caller must not use it afterwards.
  m_commands.erase(it);
  delete command;
}
