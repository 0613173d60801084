/*
 * Keeps the observers in one list, in order of addition and guarded by mutex_. post() copies the
 * matching entries and calls them with the lock released, so an observer may itself post, add or
 * remove without deadlock.
 */
#include "platform/NotificationCenter.h"

#include <algorithm>

namespace jv {

NotificationCenter& NotificationCenter::defaultCenter() {
  static NotificationCenter center;
  return center;
}

NotificationCenter::Token NotificationCenter::addObserver(const QString& name, Observer observer) {
  std::lock_guard<std::mutex> guard(mutex_);
  Token token = nextToken_++;
  // The shared pointer lets a running delivery keep the function alive after its entry has been
  // erased.
  entries_.push_back({token, name, std::make_shared<Observer>(std::move(observer))});
  return token;
}

void NotificationCenter::removeObserver(Token token) {
  std::lock_guard<std::mutex> guard(mutex_);
  // A token that is unknown or already removed matches no entry, and the call does nothing.
  std::erase_if(entries_, [token](const Entry& entry) { return entry.token == token; });
}

void NotificationCenter::post(const QString& name, const QVariant& object,
                              const QVariantMap& userInfo) {
  std::vector<std::pair<Token, std::shared_ptr<Observer>>> targets;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    for (const Entry& entry : entries_) {
      if (entry.name == name) targets.emplace_back(entry.token, entry.observer);
    }
  }
  const Notification notification{name, object, userInfo};
  for (const auto& [token, observer] : targets) {
    {
      // Skip an observer that an earlier one removed during this delivery.
      std::lock_guard<std::mutex> guard(mutex_);
      // Searched by token, because positions in entries_ shift when an earlier entry is erased.
      bool stillThere =
          std::any_of(entries_.begin(), entries_.end(),
                      [token = token](const Entry& entry) { return entry.token == token; });
      if (!stillThere) continue;
    }
    (*observer)(notification);
  }
}

}  // namespace jv
