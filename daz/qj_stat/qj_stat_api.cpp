/*
 * Turns the C calls into calls on a channel object. The calls that work on an existing channel
 * look its handle up in the StatisticManager and hold the result in a shared_ptr until they
 * return; when nothing is found they do nothing or give false. Creating and ending a channel share
 * one mutex, while the other calls take no lock here. Under QJ_STAT_FRAMEWORK_RECORD the caller's
 * record is first converted to the engine's, so both builds create channels along one path.
 */
#include <cstring>
#include <mutex>

#include "qj_stat/framework_record.h"
#include "qj_stat/product_service_id.h"
#include "qj_stat/qj_stat.h"
#include "qj_stat/statistic_manager.h"

namespace {

// Serialises channel creation and destruction (and with them the product
// and service registry, which takes no lock of its own).
// Never destroyed: a channel may end from a static destructor at exit.
std::mutex& ApiMutex() {
  // C++11 runs this initialisation once, even when two threads make the first call together.
  static auto* mutex = new std::mutex;
  return *mutex;
}

// Zero is the handle a failed init hands out, so it is turned away before the lookup. The returned
// shared_ptr keeps the object alive for the caller even if another thread ends the channel
// meanwhile.
std::shared_ptr<Statistic> Find(uint64_t handle) {
  if (handle == 0) return nullptr;
  return StatisticManager::instance().get_statistic(handle);
}

// Thirteen characters and the NUL, so sizeof gives 14.
const char kSdkVersion[] = "5.1020.7310.4";

}  // namespace

extern "C" {

void qj_stat_prepare_engine_param(tagQJStatEngineParam* p) {
  if (p == nullptr) return;
  // Makes every text a null pointer; only defaults other than zero need a line below.
  std::memset(p, 0, sizeof(*p));
  p->current_net_type = 1;
  p->net_timeout = 30000;
  p->report_delay = 1000;
  p->report_interval = 1000;
  p->report_switch = 1;
}

bool qj_stat_init_engine(const tagQJStatEngineParam* param, uint64_t* handle) {
  std::lock_guard<std::mutex> lock(ApiMutex());
  uint64_t h = 0;
  const bool ok = StatisticManager::instance().create_statistic(param, h);
  // A failed creation leaves 0 in the caller's handle, which Find refuses, so later calls with it
  // have no effect.
  if (handle != nullptr) *handle = ok ? h : 0;
  return ok;
}

#ifdef QJ_STAT_FRAMEWORK_RECORD

void qj_stat_prepare_param(tagQJStatParam* p) {
  if (p == nullptr) return;
  std::memset(p, 0, sizeof(*p));
  p->report_delay = 1;
  p->report_interval = 1;
  p->current_net_type = 1;
  p->net_timeout = 30;
  p->reserved_value = 300;
  p->report_switch = true;
}

bool qj_stat_init(const tagQJStatParam* param, uint64_t* handle) {
  // The conversion below takes a reference, so a null record has to be turned away first, with the
  // handle zeroed as for any other failure.
  if (param == nullptr) {
    if (handle != nullptr) *handle = 0;
    return false;
  }
  const tagQJStatEngineParam p = qjstat::EngineParamFromFrameworkRecord(*param);
  return qj_stat_init_engine(&p, handle);
}

#else

void qj_stat_prepare_param(tagQJStatParam* p) { qj_stat_prepare_engine_param(p); }

bool qj_stat_init(const tagQJStatParam* param, uint64_t* handle) {
  return qj_stat_init_engine(param, handle);
}

#endif

void qj_stat_uninit(uint64_t handle) {
  std::lock_guard<std::mutex> lock(ApiMutex());
  StatisticManager::instance().destroy_statistic(handle);
}

bool qj_stat_generate_seq_id(uint64_t handle, uint32_t* seq_id) {
  // Zeroed before the lookup, so that an unknown handle does not leave the caller's old value
  // standing.
  if (seq_id != nullptr) *seq_id = 0;
  auto channel = Find(handle);
  if (channel == nullptr) return false;
  // Runs even when seq_id is null, so such a call still asks the channel for an id.
  const uint32_t id = channel->generate_seq_id();
  if (seq_id != nullptr) *seq_id = id;
  return true;
}

bool qj_stat_set_net_timeout(uint64_t handle, uint32_t timeout) {
  auto channel = Find(handle);
  if (channel == nullptr) return false;
#ifdef QJ_STAT_FRAMEWORK_RECORD
  channel->set_net_timeout(qjstat::FrameworkSecondsToMs(timeout));
#else
  channel->set_net_timeout(timeout);
#endif
  return true;
}

bool qj_stat_track_event(uint64_t handle, const char* key, const char* attribute1,
                         const char* attribute2, uint32_t cost1, uint32_t cost2, uint32_t cost3,
                         uint32_t cost4, const char* ext_data) {
  auto channel = Find(handle);
  // The short circuit gives false for an unknown handle without touching the null pointer.
  return channel != nullptr &&
         channel->track_event(key, attribute1, attribute2, cost1, cost2, cost3, cost4, ext_data);
}

bool qj_stat_start_heartbeat(uint64_t handle, const char* key, uint32_t id, const char* ext_data) {
  auto channel = Find(handle);
  return channel != nullptr && channel->track_heartbeat(key, id, kHeartbeatStart, ext_data);
}

bool qj_stat_track_heartbeat(uint64_t handle, const char* key, uint32_t id, const char* ext_data) {
  auto channel = Find(handle);
  return channel != nullptr && channel->track_heartbeat(key, id, kHeartbeatBeat, ext_data);
}

bool qj_stat_end_heartbeat(uint64_t handle, const char* key, uint32_t id, const char* ext_data) {
  auto channel = Find(handle);
  return channel != nullptr && channel->track_heartbeat(key, id, kHeartbeatEnd, ext_data);
}

void qj_stat_set_guid(uint64_t handle, const char* guid) {
  if (auto channel = Find(handle)) channel->set_guid(guid);
}

void qj_stat_set_current_net_type(uint64_t handle, uint32_t type) {
  if (auto channel = Find(handle)) channel->set_current_net_type(type);
}

void qj_stat_set_allow_report_net_type(uint64_t handle, uint32_t type) {
  if (auto channel = Find(handle)) channel->set_allow_report_net_type(type);
}

bool qj_stat_get_sdk_version(char* buffer, uint32_t size) {
  if (buffer == nullptr || size < sizeof(kSdkVersion)) return false;
  // Clearing the whole buffer also supplies the closing NUL, which the copy below leaves out.
  std::memset(buffer, 0, size);
  std::memcpy(buffer, kSdkVersion, sizeof(kSdkVersion) - 1);
  return true;
}

void qj_stat_realtime_report(uint64_t handle) {
  if (auto channel = Find(handle)) channel->realtime_report();
}

// qj_stat_get_appid lives in stat_appid.cpp.

void qj_stat_set_report_switch(uint64_t handle, bool on) {
  if (auto channel = Find(handle)) channel->set_report_switch(on);
}

void qj_stat_set_force_report_switch(uint64_t handle, bool on) {
  auto channel = Find(handle);
  if (channel == nullptr) return;
  // Set before the report is asked for, so that the pass can already run under it; switching force
  // off asks for no report.
  channel->set_force_report_switch(on);
  if (on) channel->realtime_report();
}

}  // extern "C"
