// dazDataMover: renaming, moving and migrating the data of the manager's
// tasks on disk, keeping the task's records and its store row in step.
// Migration never copies bytes: it hard-links the files under the new path,
// switches and saves the task, and only then unlinks the old names; a failed
// link or save removes the new links and restores the records. Source and
// destination must therefore lie on one file system.
//
// The operations of the manager that these need (stop, start, the upload
// notice to the engine, the name-changed event) come in as hooks, so that the
// manager binds them to its own steps. Runs on the daz thread.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <utility>

class dazTask;
class dazTaskManager;

class dazDataMover {
 public:
  struct Hooks {
    std::function<void(dazTask*, int32_t reason)> stop;       // default: the manager's stopTask
    std::function<void(dazTask*, int32_t reason)> stopGroup;  // default: stop
    std::function<void(dazTask*)> start;
    std::function<void(const std::string& newPath, const std::string& oldPath, uint64_t size)>
        notifyUpload;
    std::function<void(dazTask*)> nameChanged;  // event 5
    std::function<int32_t(dazTask*)> save;      // default: the store's row writer
  };

  dazDataMover(dazTaskManager* manager, Hooks hooks);

  int32_t renameForTask(uint64_t taskId, const char* newName);
  int32_t moveDirForTask(uint64_t taskId, const char* newDir);
  int32_t migrateDataForTask(uint64_t taskId, const std::string& srcDir, const std::string& dstDir,
                             const std::string& newName);
  // -30 with `errors` ({code, task id} in order) when any task failed.
  int32_t migrateDataForTasks(const std::string& srcDir, const std::string& dstDir,
                              std::list<std::pair<int32_t, uint64_t>>* errors);

  int32_t makePathForMigrateTask(dazTask* task, const std::string& srcDir,
                                 const std::string& dstDir, std::string* oldPath,
                                 std::string* newPath);
  int32_t migrateDataForCommomTask(dazTask* task, const std::string& oldPath,
                                   const std::string& newPath, const std::string& newName);
  static int32_t migrateDataForCommomTask(const std::string& oldPath, const std::string& newPath,
                                          const std::string& oldName, const std::string& newName);
  static void unlinkMigrateDataForCommomTask(const std::string& path, const std::string& name);
  int32_t migrateDataForHlsTask(dazTask* task, const std::string& oldPath,
                                const std::string& newPath, const std::string& newName);
  static int32_t migrateDataForHlsTask(const std::string& oldFolder, const std::string& newFolder);
  int32_t migrateDataForGroupTask(dazTask* task, const std::string& oldPath,
                                  const std::string& newPath, const std::string& newName);
  void NotifyUploadFileChanged(const std::string& newPath, const std::string& oldPath,
                               dazTask* task);

  // Joins a directory and a name as the manager's getRelativeFileName.
  static std::string join(const std::string& dir, const std::string& name);

 private:
  dazTask* topLevel(uint64_t id) const;
  int32_t save(dazTask* task);

  dazTaskManager* m_manager;
  Hooks m_hooks;
};
