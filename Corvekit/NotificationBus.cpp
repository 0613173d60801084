#include "Corvekit/NotificationBus.h"

#include <algorithm>

namespace corvekit {

NotificationBus& NotificationBus::defaultBus() {
  static NotificationBus* bus = new NotificationBus();  // lives as long as the process
  return *bus;
}

void NotificationBus::setMainExecutor(std::shared_ptr<Executor> executor) {
  std::lock_guard<std::mutex> lock(mutex_);
  main_ = std::move(executor);
}

NotificationBus::Token NotificationBus::addObserver(const std::string& name,
                                                    std::optional<std::string> object,
                                                    Observer observer) {
  std::lock_guard<std::mutex> lock(mutex_);
  const Token token = next_++;
  entries_.push_back({token, name, std::move(object),
                      std::make_shared<Observer>(std::move(observer)),
                      std::make_shared<std::atomic<bool>>(true)});
  return token;
}

void NotificationBus::removeObserver(Token token) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const Entry& e) { return e.token == token; });
  if (it == entries_.end()) return;
  *it->live = false;
  entries_.erase(it);
}

void NotificationBus::post(BusNotification notification) {
  std::vector<Entry> targets;
  std::shared_ptr<Executor> main;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    main = main_;
    for (const Entry& e : entries_)
      if (e.name == notification.name && (!e.object || e.object == notification.object))
        targets.push_back(e);
  }
  if (targets.empty()) return;
  auto shared = std::make_shared<const BusNotification>(std::move(notification));
  auto deliver = [targets, shared] {
    for (const Entry& e : targets)
      if (e.live->load()) (*e.observer)(*shared);
  };
  if (main)
    main->async(std::move(deliver));
  else
    deliver();
}

}  // namespace corvekit
