// SettingManager: keeps the settings document between runs and refreshes it
// from the control server.
//
// The document (SingletonEx<Setting>) is stored in "setting.cfg" in the
// engine's statistics folder as Base64 text of the styled JSON. Loading is
// guarded by a crash marker ("setting.cfg.crash"), created before the file is
// read and parsed and removed once the document is in place: a document that
// makes the engine fail while loading leaves the marker behind, and the next
// start throws the stored settings away and runs on the built-in defaults.
//
// While the engine runs, TryQueryNewSetting arms a query of the control
// server when the stored interval (content["query_config"]
// ["int32_query_interval"], 1800 s by default) has passed since
// control["last_update_tick"], or when forced; the query goes out 3000 ms
// later. A reply with a new signature replaces the document's content; every
// reply stamps the query time, takes the reply's version and signature, saves
// the file and tells the listener. A failed query keeps the content, resets
// the interval to 1800 s and stamps the time, so the next timed query comes
// 1800 s later. A stamp of 987654321 turns the timed query off (forced
// queries still go out).
//
// States: idle (no query object, no timer) -> armed (query object, 3000 ms
// timer) -> sent (waiting for the result) -> idle. While armed or sent every
// TryQueryNewSetting, forced or not, does nothing. A query that could not be
// sent stays in place until StopQueryNewSetting drops it.
//
// Everything runs on the download main thread, which owns the timer set;
// nothing is locked. The process-wide instance is SingletonEx<SettingManager>.
#pragma once

#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "query/hub_protocol.h"
#include "utility/setting_query_trigger.h"

class SettingManager;
class ProtocolFlowCtrlQuery;
class QueryCtrlInfoParam;

// The owner's listener (the download main thread).
class SettingManagerEvent {
 public:
  // After every successful query, once the new document is saved.
  virtual void OnSettingManagerUpdate(SettingManager* manager) = 0;

 protected:
  ~SettingManagerEvent() = default;
};

class SettingManager : public IQueryHubEvent, public ISettingQueryTrigger {
 public:
  static constexpr int64_t kMaxFileSize = 524288;
  static constexpr int32_t kDefaultQueryInterval = 1800;  // seconds
  static constexpr uint32_t kQueryDelayMs = 3000;
  // A "last_update_tick" with this value turns the timed query off.
  static constexpr int64_t kQueryOffTick = 987654321;
  static constexpr const char* kSdkVersion = "5.1020.7310.4";

  SettingManager() = default;
  // Cancels the timer and drops a query in progress.
  ~SettingManager() override;
  SettingManager(const SettingManager&) = delete;
  SettingManager& operator=(const SettingManager&) = delete;

  // Stores the listener (may be null) and loads the file.
  bool Init(SettingManagerEvent* listener);
  // Saves the file.
  void Uninit();

  // Loads the document from the file; see the header comment for the crash
  // marker. False (document unchanged) without a file, with a marker from
  // the previous start (file and marker are then deleted), for an empty or
  // oversized file, or when the file is not Base64 of a JSON object.
  bool LoadSettingFromFile();
  // The document held in the bytes of a settings file (Base64 of a JSON
  // object, comments allowed); false, `doc` unchanged, when they do not
  // decode or parse to an object.
  static bool ParseSettingFile(const char* data, size_t size, Json::Value& doc);
  // Writes the document to the file (and removes the crash marker). A null
  // document leaves no file.
  void SaveSettingsToFile();

  // Creates the "SettingCtrlStat" report when the document's
  // content["setting_stat"]["setting_cfg_switch"] is on; ends it.
  void InitStat();
  void UninitStat();

  // Arms a query when one is due or `force` is set (ISettingQueryTrigger).
  void TryQueryNewSetting(bool force) override;
  // The framework library's form: a query only when one is due.
  void TryQueryNewSetting() { TryQueryNewSetting(false); }
  // Cancels the timer and drops a query in progress; its result never comes.
  void StopQueryNewSetting();
  // Whether the interval has passed since the last query.
  bool IsNeedQueryNewSetting();
  // The timer's expiry: sends the armed query.
  void QueryNewSetting();
  // Fills the query pack. 0, or 111041 for a null parameter.
  int32_t MakeQueryPack(QueryCtrlInfoParam* param);

  std::string GetLocalFilePath();
  // The document's "sign" ("" when it is not a text) and "versionid" (0 when
  // it is not a 64-bit integer).
  std::string GetSignature();
  int64_t GetVersionID();

  // document["control"] = {"last_update_tick": now} when the wall clock can
  // be read.
  void UpdateLastQueryTick();
  // Writes the current interval (default 1800) back with SetQueryInterval.
  void UpdateQueryInterval();
  // content["query_config"]["int32_query_interval"] = seconds, creating the
  // objects on the way.
  void SetQueryInterval(int seconds);

  // (Re)starts or cancels the one-shot timer whose expiry calls
  // QueryNewSetting.
  void StartTimer(uint32_t ms);
  void StopTimer();

  void OnQuerySuccess(IHubProtocol* protocol, ProtocolResponse* response) override;
  void OnQueryFailed(IHubProtocol* protocol, int code) override;

  // --- State, for the owner's checks and for tests ---
  bool HasQuery() const { return m_query != nullptr; }
  uint64_t GetTimerId() const { return m_timerId; }
  uint32_t GetReportId() const { return m_reportId; }

 private:
  static void OnTimer(uint64_t timer_id, void* user1, void* user2);
  // Counter updates of the statistics report (nothing without one).
  void SetStat(const char* key, int64_t value, int add);
  void SetStat(const char* key, const std::string& value);
  void DeleteQuery();

  SettingManagerEvent* m_listener = nullptr;
  ProtocolFlowCtrlQuery* m_query = nullptr;
  // Counts deleted query objects, so that a result can tell whether its
  // query is still the one in progress after the listener ran.
  uint64_t m_queryGeneration = 0;
  uint32_t m_reportId = 0;
  uint64_t m_timerId = 0;
  int64_t m_queryStartMs = 0;
  int64_t m_versionId = 0;
  std::string m_sign;
};
