// dazBackup: backup files of download records. `backup` writes the records
// of chosen tasks into one JSON file in a folder; `loadBackupTaskInfo` reads
// such a file back into new tasks (new ids, download paths rebuilt under the
// folder read from) that it holds until `recovery` hands them to the task
// manager, stopped or finished, never started.
//
// File names: "backup_download_records.dat" (the JSON text) and
// ".backup_download_records.qjdat" (the same text in Base64; the "encrypt"
// flag only Base64-encodes, it does not encrypt). A folder holding both is
// read from the Base64 file. The files are written atomically and 0600
// (JsonHelper::Save).
//
// A backup file may come from another installation: records whose
// "parent_path" holds a ".." component are refused, and names are cleaned
// (daz_getValidFileName) with "", "." and ".." refused, so a restored task
// always lands inside the folder restored from.
//
// Runs on the daz thread, called by the task manager; no locking.
#pragma once

#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <string>

class dazTask;
class dazTaskManager;
class dazTaskKeys;

class dazBackup {
 public:
  static constexpr const char* kPlainName = "backup_download_records.dat";
  static constexpr const char* kBase64Name = ".backup_download_records.qjdat";
  // Most tasks (records and group sub-tasks) one backup file may restore:
  // each restored task stays in memory (some 5 KiB with its file record)
  // and in the store, and an import of this many peaks near 200 MiB.
  static constexpr size_t kMaxBackupTasks = 30000;
  // Largest backup file read: its text is held while the records are made.
  static constexpr uint64_t kMaxBackupFileBytes = 64ull << 20;

  explicit dazBackup(dazTaskManager* manager);
  ~dazBackup();
  dazBackup(const dazBackup&) = delete;
  dazBackup& operator=(const dazBackup&) = delete;

  // Writes the records of `tasks` (each with its parent path) into `folder`.
  // 0 or JsonHelper::Save's error code.
  int backup(const std::map<dazTask*, std::string>& tasks, const std::string& folder,
             bool isEncrypt);
  // Reads the folder's backup file into the loaded set (cleared first),
  // record by record. 0, JsonHelper::LoadText's error code, or 111135 for a
  // text that is not JSON or names more than kMaxBackupTasks tasks (the
  // loaded set then stays empty).
  int loadBackupTaskInfo(const char* folder);
  // Without ids: reads the folder and hands every loaded task to the
  // manager. With ids: hands over those of the loaded set. 0 or a load code.
  int recovery(const unsigned long long* taskIds, unsigned count, const char* folder,
               bool onlyRecoveryConfig);
  void clearBackupTaskInfo();

  static int convertDazTaskType(int type);
  static int convertBackupTaskType(int type);
  static int convertDazTaskStatus(int status);
  static int convertBackupTaskStatus(int status);

  const std::map<uint64_t, dazTask*>& loadedTasks() const { return m_mapBackupTask; }
  const std::map<uint64_t, std::list<dazTask*>>& loadedGroupSubTasks() const {
    return m_mapBackupGroupSub;
  }
  const std::string& version() const { return m_version; }
  const std::string& platform() const { return m_platform; }

 private:
  void formateNormalTask(Json::Value& record, dazTask* task, const std::string& parentPath);
  bool formateGroupTask(Json::Value& record, dazTask* task, const std::string& parentPath);
  static void add_daz_str_to_json(Json::Value& record, const char* key,
                                  const struct daz_str& value);
  dazTask* createTask(const Json::Value& record, const std::string& parentFolder);
  dazTask* recoveryNormalTask(const Json::Value& record, const std::string& parentFolder);
  dazTask* recoveryGroupTask(const Json::Value& record, const std::string& folder);
  void loadTask(dazTask* task, bool onlyRecoveryConfig, dazTaskKeys& known,
                std::list<dazTask*>& toSave);
  void resetTaskInfo(dazTask* task);
  void saveTasks(const std::list<dazTask*>& tasks);

  dazTaskManager* m_manager;
  std::map<uint64_t, dazTask*> m_mapBackupTask;
  std::map<uint64_t, std::list<dazTask*>> m_mapBackupGroupSub;
  std::string m_version;
  std::string m_platform;
};
