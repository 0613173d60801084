/*
 * Keeps the registered sinks in a map by handle and passes each event to the one its handle names.
 * One mutex guards the map and the handle counter, but it is not held while a sink runs.
 */
#include "task_stat/stat_track.h"

#include <map>
#include <mutex>

namespace {
std::mutex& SinkMutex() {
  static std::mutex mutex;
  return mutex;
}
std::map<uint64_t, StatTrackSink>& Sinks() {
  static std::map<uint64_t, StatTrackSink> sinks;
  return sinks;
}
uint64_t g_lastHandle = 0;
}  // namespace

uint64_t qj_stat_register_track_sink(StatTrackSink sink) {
  std::lock_guard<std::mutex> lock(SinkMutex());
  Sinks()[++g_lastHandle] = std::move(sink);
  return g_lastHandle;
}

void qj_stat_unregister_track_sink(uint64_t handle) {
  std::lock_guard<std::mutex> lock(SinkMutex());
  Sinks().erase(handle);
}

bool qj_stat_track_event(uint64_t handle, const char* key, const char* attribute1,
                         const char* attribute2, uint32_t cost1, uint32_t cost2, uint32_t cost3,
                         uint32_t cost4, const char* extData) {
  // The sink is copied out and called after the lock is released, so it may itself register,
  // unregister or track without a deadlock. A call under way can therefore still reach a sink just
  // after it was unregistered.
  StatTrackSink sink;
  {
    std::lock_guard<std::mutex> lock(SinkMutex());
    auto it = Sinks().find(handle);
    if (it == Sinks().end() || key == nullptr) return false;
    sink = it->second;
  }
  StatTrackEvent event;
  event.handle = handle;
  event.key = key;
  event.attribute1 = attribute1 != nullptr ? attribute1 : "";
  event.attribute2 = attribute2 != nullptr ? attribute2 : "";
  event.cost[0] = cost1;
  event.cost[1] = cost2;
  event.cost[2] = cost3;
  event.cost[3] = cost4;
  event.extData = extData != nullptr ? extData : "";
  return sink(event);
}
