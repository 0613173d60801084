// qj_stat_track_event: records one event on a statistics channel.
//
// The channel itself (its store and sender) belongs to the statistics kit;
// until it is plugged in, a channel is a sink registered here under a
// handle. An event for a handle without a sink is refused (false), as an
// unknown channel is.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct StatTrackEvent {
  uint64_t handle = 0;
  std::string key;
  std::string attribute1;
  std::string attribute2;
  uint32_t cost[4] = {0, 0, 0, 0};
  std::string extData;
};

using StatTrackSink = std::function<bool(const StatTrackEvent&)>;

// Registers a channel; its handle (never 0).
uint64_t qj_stat_register_track_sink(StatTrackSink sink);
void qj_stat_unregister_track_sink(uint64_t handle);

// Null texts count as empty. True when the channel took the event.
bool qj_stat_track_event(uint64_t handle, const char* key, const char* attribute1,
                         const char* attribute2, uint32_t cost1, uint32_t cost2, uint32_t cost3,
                         uint32_t cost4, const char* extData);
