#include "query/hub_clients_manager.h"

#include <atomic>
#include <mutex>

namespace {

std::atomic<IHubCommandClient*> s_commandClient{nullptr};

std::mutex& SharedLock() {
  static std::mutex lock;
  return lock;
}
HubClientsManager*& SharedSlot() {
  static HubClientsManager* manager = nullptr;
  return manager;
}

}  // namespace

HubClientsManager::~HubClientsManager() {
  std::set<IHubProtocol*> commands;
  commands.swap(m_commands);
  for (IHubProtocol* command : commands) delete command;
}

HubClientsManager* HubClientsManager::Shared() {
  std::lock_guard<std::mutex> lock(SharedLock());
  HubClientsManager*& slot = SharedSlot();
  if (slot == nullptr) slot = new HubClientsManager();
  return slot;
}

void HubClientsManager::DestroyShared() {
  HubClientsManager* manager = nullptr;
  {
    std::lock_guard<std::mutex> lock(SharedLock());
    manager = SharedSlot();
    SharedSlot() = nullptr;
  }
  delete manager;
}

IHubCommandClient* HubClientsManager::GetCommandClient() { return s_commandClient.load(); }

IHubCommandClient* HubClientsManager::SetCommandClient(IHubCommandClient* client) {
  return s_commandClient.exchange(client);
}

bool HubClientsManager::delegate(IHubProtocol* command) {
  if (command == nullptr) return true;
  if (!m_commands.insert(command).second) return true;
  command->SetCallback(this);
  command->SetReportID(0);
  return true;
}

void HubClientsManager::OnQuerySuccess(IHubProtocol* command, ProtocolResponse*) { Finish(command); }

void HubClientsManager::OnQueryFailed(IHubProtocol* command, int) { Finish(command); }

void HubClientsManager::Finish(IHubProtocol* command) {
  auto it = m_commands.find(command);
  if (it == m_commands.end()) return;
  m_commands.erase(it);
  delete command;
}
