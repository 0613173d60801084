#include "hub_client/hub_client_manager.h"

#include <map>
#include <mutex>

namespace {

std::mutex& TableLock() {
  static std::mutex lock;
  return lock;
}

std::map<int32_t, IHubClient*>& Table() {
  static std::map<int32_t, IHubClient*> table;
  return table;
}

}  // namespace

IHubClient* HubClientManager::GetHubClient(int32_t type) {
  std::lock_guard<std::mutex> lock(TableLock());
  auto it = Table().find(type);
  return it != Table().end() ? it->second : nullptr;
}

IHubClient* HubClientManager::SetHubClient(int32_t type, IHubClient* client) {
  std::lock_guard<std::mutex> lock(TableLock());
  auto it = Table().find(type);
  IHubClient* previous = it != Table().end() ? it->second : nullptr;
  if (client == nullptr) {
    if (it != Table().end()) Table().erase(it);
  } else {
    Table()[type] = client;
  }
  return previous;
}
