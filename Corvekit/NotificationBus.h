// The facade's in-process notifications: a name, an optional object text
// and a small dictionary of values. Observers are delivered on the main
// executor that the host injects with setMainExecutor() (the player's main
// queue; a manual executor in tests); while none is injected they are
// called on the posting thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Corvekit/Executor.h"

namespace corvekit {

using BusValue = std::variant<int64_t, uint64_t, std::string>;

struct BusNotification {
  std::string name;
  std::optional<std::string> object;
  std::map<std::string, BusValue> userInfo;
};

class NotificationBus {
 public:
  using Observer = std::function<void(const BusNotification&)>;
  using Token = uint64_t;  // 0 is never used

  static NotificationBus& defaultBus();

  void setMainExecutor(std::shared_ptr<Executor> executor);

  // `object` set: only notifications carrying that object.
  Token addObserver(const std::string& name, std::optional<std::string> object, Observer observer);
  // An observer removed is not called afterwards, also not for a
  // notification posted before and still waiting on the main executor.
  void removeObserver(Token token);
  void post(BusNotification notification);

 private:
  struct Entry {
    Token token;
    std::string name;
    std::optional<std::string> object;
    std::shared_ptr<Observer> observer;
    std::shared_ptr<std::atomic<bool>> live;
  };
  std::mutex mutex_;
  std::shared_ptr<Executor> main_;
  Token next_ = 1;
  std::vector<Entry> entries_;
};

}  // namespace corvekit
