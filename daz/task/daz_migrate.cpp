#include "task/daz_migrate.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/daz_common.h"
#include "task/daz_sqlite.h"
#include "task/daz_task.h"
#include "task/daz_task_manager.h"
#include "utility/pal_path.h"
#include "utility/slog.h"
#include "utility/ufs.h"

namespace {
SLogId g_log("DAZ");

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}
bool isDir(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
std::string cfgName(const std::string& dir, const std::string& name) {
  return dir + "/." + name + ".js";
}
std::string tailName(const std::string& dir, const std::string& name) {
  return dir + "/." + name + ".tail";
}
std::string dataName(const std::string& dir, const std::string& name) { return dir + "/" + name; }

std::string normalise(std::string path) {
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}
// A is a path prefix of B: B is A, or continues with "/".
bool pathPrefix(const std::string& a, const std::string& b) {
  return b.compare(0, a.size(), a) == 0 && (b.size() == a.size() || b[a.size()] == '/');
}
int32_t makeDir(const std::string& path) {
  if (isDir(path)) return 0;
  if (ufs::mkpath(path.c_str(), 0700) != 0) {
    SLOG_ERROR(g_log, "mkpath failed, path=[%s] errno=[%d] strerrno=[%s]", path.c_str(), errno,
               strerror(errno));
    return -9;
  }
  return 0;
}
std::string fileNameOf(dazTask* t) {
  return t->m_subInfo_count > 0 && t->m_subInfo ? daz_str_text(t->m_subInfo[0].daz_file_name)
                                                : std::string();
}
void setNames(dazTask* t, const std::string& name) {
  daz_STR_DUP(&t->m_create_param->file_name, name.c_str());
  if (t->m_subInfo_count > 0 && t->m_subInfo)
    daz_STR_DUP(&t->m_subInfo[0].daz_file_name, name.c_str());
}
// The names and path of a task before a switch, to put back when the
// switch cannot be saved.
struct Location {
  explicit Location(dazTask* t)
      : task(t),
        path(daz_str_text(t->m_create_param->download_path)),
        name(daz_str_text(t->m_create_param->file_name)),
        recordName(fileNameOf(t)) {}
  void restore() const {
    daz_STR_DUP(&task->m_create_param->download_path, path.c_str());
    daz_STR_DUP(&task->m_create_param->file_name, name.c_str());
    if (task->m_subInfo_count > 0 && task->m_subInfo)
      daz_STR_DUP(&task->m_subInfo[0].daz_file_name, recordName.c_str());
  }
  dazTask* task;
  std::string path, name, recordName;
};
}  // namespace

dazDataMover::dazDataMover(dazTaskManager* manager, Hooks hooks)
    : m_manager(manager), m_hooks(std::move(hooks)) {
  if (!m_hooks.stop) {
    m_hooks.stop = [this](dazTask* t, int32_t reason) {
      m_manager->stopTask(&t->m_taskid, 1, reason);
    };
  }
  if (!m_hooks.stopGroup) m_hooks.stopGroup = m_hooks.stop;
}

std::string dazDataMover::join(const std::string& dir, const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  if (dir.empty() || dir == "." || dir == "/." || dir == "./" || dir == "/./") return name;
  if (dir.size() > 1 && dir.front() == '/' && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

dazTask* dazDataMover::topLevel(uint64_t id) const {
  auto it = m_manager->m_taskMap.find(id);
  return it == m_manager->m_taskMap.end() ? nullptr : it->second;
}

int32_t dazDataMover::save(dazTask* task) {
  if (m_hooks.save) return m_hooks.save(task);
  return m_manager->m_pDB ? m_manager->m_pDB->saveTaskToDB(task) : -1;
}

void dazDataMover::NotifyUploadFileChanged(const std::string& newPath, const std::string& oldPath,
                                           dazTask* task) {
  SLOG_DEBUG(g_log, "newName:%s, oldName:%s", newPath.c_str(), oldPath.c_str());
  if (!m_hooks.notifyUpload) return;
  if (task->m_create_param->type == DAZ_TASK_TYPE_GROUP) {
    auto list = m_manager->m_groupMap.find(task->m_taskid);
    if (list == m_manager->m_groupMap.end()) return;
    for (dazTask* sub : list->second) {
      if (sub->m_state != DAZ_TASK_STATE_SUCCEEDED) continue;
      std::string name = fileNameOf(sub);
      m_hooks.notifyUpload(newPath + "/" + name, oldPath + "/" + name,
                           sub->m_subInfo ? sub->m_subInfo[0].file_size : 0);
    }
  } else if (task->m_state == DAZ_TASK_STATE_SUCCEEDED) {
    m_hooks.notifyUpload(newPath, oldPath, task->m_file_size);
  }
}

// ---------------------------------------------------------------- rename and move

int32_t dazDataMover::renameForTask(uint64_t taskId, const char* newName) {
  if (newName == nullptr) return -26;
  dazTask* task = topLevel(taskId);
  if (!task) {
    SLOG_WARN(g_log,
              "dazTaskManager::renameForWhenFinishTask task not found, TaskId=[%llu] fileName=[%s]",
              (unsigned long long)taskId, newName);
    return -3;
  }
  if (task->m_state != DAZ_TASK_STATE_SUCCEEDED) {
    SLOG_WARN(
        g_log,
        "dazTaskManager::renameForTask task state invalid, TaskId=[%llu] state=[%d] fileName=[%s]",
        (unsigned long long)taskId, (int32_t)task->m_state, newName);
    return -6013;
  }
  std::string dir = daz_str_text(task->m_create_param->download_path);
  std::string target = join(dir, newName);
  if (exists(target)) {
    SLOG_WARN(
        g_log,
        "dazTaskManager::renameForTask target filename already exists in current task directory, "
        "TaskId=[%llu] fileName=[%s] fullPath=[%s]",
        (unsigned long long)taskId, newName, target.c_str());
    return -6014;
  }
  for (auto& e : m_manager->m_taskMap) {
    dazTask* other = e.second;
    if (other == task || other->m_state == DAZ_TASK_STATE_SUCCEEDED) continue;
    if (fileNameOf(other) == newName) {
      SLOG_WARN(g_log,
                "dazTaskManager::renameForTask target filename is occupied by running task, "
                "TaskId=[%llu] "
                "fileName=[%s] occupied by TaskId=[%llu]",
                (unsigned long long)taskId, newName, (unsigned long long)other->m_taskid);
      return -6014;
    }
  }
  std::string oldName = fileNameOf(task);
  setNames(task, newName);
  m_manager->setTaskFileName(task);
  std::string resolved = fileNameOf(task);
  std::string from = join(dir, oldName), to = join(dir, resolved);
  if (rename(from.c_str(), to.c_str()) != 0) {
    setNames(task, oldName);
    return -26;
  }
  daz_STR_DUP(&task->m_create_param->file_name, resolved.c_str());
  if (task->m_create_param->type == DAZ_TASK_TYPE_GROUP) {
    auto list = m_manager->m_groupMap.find(task->m_taskid);
    if (list != m_manager->m_groupMap.end()) {
      for (dazTask* sub : list->second) {
        daz_STR_DUP(&sub->m_create_param->download_path, (dir + "/" + resolved).c_str());
        save(sub);
      }
    }
  } else {
    if (exists(cfgName(dir, oldName)))
      rename(cfgName(dir, oldName).c_str(), cfgName(dir, resolved).c_str());
    if (exists(tailName(dir, oldName)))
      rename(tailName(dir, oldName).c_str(), tailName(dir, resolved).c_str());
  }
  NotifyUploadFileChanged(to, from, task);
  save(task);
  if (m_hooks.nameChanged) m_hooks.nameChanged(task);
  return 0;
}

int32_t dazDataMover::moveDirForTask(uint64_t taskId, const char* newDir) {
  if (newDir == nullptr) return -10;
  dazTask* task = topLevel(taskId);
  if (!task) {
    SLOG_WARN(g_log, "moveDirForWhenFinishTask task not found, TaskId=[%llu] dirName=[%s]",
              (unsigned long long)taskId, newDir);
    return -3;
  }
  bool group = task->m_create_param->type == DAZ_TASK_TYPE_GROUP;
  bool running = task->m_state == DAZ_TASK_STATE_RUNNING;
  if (running) {
    if (group) {
      auto list = m_manager->m_groupMap.find(task->m_taskid);
      if (list != m_manager->m_groupMap.end())
        for (dazTask* sub : list->second)
          if (sub->m_state != DAZ_TASK_STATE_SUCCEEDED) m_hooks.stop(sub, 1007);
      task->m_dplayerSubTask = -1;
    }
    m_hooks.stop(task, 1007);
  }
  Location before(task);
  std::string oldDir = before.path;
  std::string oldName = group ? before.name : before.recordName;
  daz_STR_DUP(&task->m_create_param->download_path, newDir);
  m_manager->setTaskFileName(task);
  std::string resolved = fileNameOf(task);
  if (resolved.empty()) resolved = oldName;
  std::string from = join(oldDir, oldName), to = join(newDir, resolved);
  if (rename(from.c_str(), to.c_str()) != 0) {
    SLOG_WARN(g_log, "move failed, errno=[%d] strerrno=[%s]", errno, strerror(errno));
    before.restore();
    save(task);
    return -26;
  }
  if (group) {
    daz_STR_DUP(&task->m_create_param->file_name, resolved.c_str());
    auto list = m_manager->m_groupMap.find(task->m_taskid);
    if (list != m_manager->m_groupMap.end()) {
      for (dazTask* sub : list->second) {
        daz_STR_DUP(&sub->m_create_param->download_path,
                    (std::string(newDir) + "/" + resolved).c_str());
        save(sub);
      }
    }
  }
  if (running && m_hooks.start) m_hooks.start(task);
  NotifyUploadFileChanged(to, from, task);
  save(task);
  if (m_hooks.nameChanged) m_hooks.nameChanged(task);
  return 0;
}

// ---------------------------------------------------------------- migration

int32_t dazDataMover::makePathForMigrateTask(dazTask* task, const std::string& srcDirIn,
                                             const std::string& dstDirIn, std::string* oldPath,
                                             std::string* newPath) {
  SLOG_DEBUG(g_log, "taskid=%llu, srcDir: %s, dstDir: %s", (unsigned long long)task->m_taskid,
             srcDirIn.c_str(), dstDirIn.c_str());
  std::string path = normalise(daz_str_text(task->m_create_param->download_path));
  std::string src = normalise(srcDirIn), dst = normalise(dstDirIn);
  SLOG_DEBUG(g_log, "oldPath(downloadPath): %s", path.c_str());
  bool underSrc = pathPrefix(src, path), underDst = pathPrefix(dst, path);
  if (!underSrc) {
    if (underDst) {
      SLOG_INFO(g_log, "task already migirate!");
    } else {
      SLOG_INFO(g_log, "path not match, srcDir: %s, oldPath(downloadPath): %s", src.c_str(),
                path.c_str());
    }
    return -10;
  }
  if (underDst) {
    if (dst.size() >= src.size()) {
      SLOG_INFO(g_log, "task already migirate! recursion");
      return -10;
    }
    SLOG_INFO(g_log, "migirate back!");
  }
  *oldPath = path;
  *newPath = dst + path.substr(src.size());
  int32_t rc = makeDir(*newPath);
  if (rc != 0) return rc;
  SLOG_DEBUG(g_log, "oldPath: %s, newPath: %s", oldPath->c_str(), newPath->c_str());
  return 0;
}

int32_t dazDataMover::migrateDataForCommomTask(const std::string& oldPath,
                                               const std::string& newPath,
                                               const std::string& oldName,
                                               const std::string& newName) {
  int32_t rc = makeDir(newPath);
  if (rc != 0) return rc;
  struct File {
    std::string from, to;
    const char* what;
  } files[] = {{cfgName(oldPath, oldName), cfgName(newPath, newName), "cfg"},
               {tailName(oldPath, oldName), tailName(newPath, newName), "tail"},
               {dataName(oldPath, oldName), dataName(newPath, newName), "data"}};
  std::list<std::string> made;
  for (const File& f : files) {
    if (!exists(f.from)) continue;
    unlink(f.to.c_str());
    if (link(f.from.c_str(), f.to.c_str()) != 0) {
      int err = errno;
      for (const std::string& m : made) unlink(m.c_str());
      SLOG_ERROR(g_log,
                 "dazTask::migrateDataForCommomTask %s link failed, old path=[%s], new path=[%s] "
                 "errno=[%d] "
                 "strerrno=[%s]",
                 f.what, oldPath.c_str(), newPath.c_str(), err, strerror(err));
      return -28;
    }
    made.push_back(f.to);
  }
  return 0;
}

void dazDataMover::unlinkMigrateDataForCommomTask(const std::string& path,
                                                  const std::string& name) {
  unlink(cfgName(path, name).c_str());
  unlink(tailName(path, name).c_str());
  unlink(dataName(path, name).c_str());
  ufs::rmpath(path.c_str());
  SLOG_DEBUG(
      g_log, "unlinkMigrateDataForCommomTask cfgName: %s, tailFileName: %s, datafileName: %s",
      cfgName(path, name).c_str(), tailName(path, name).c_str(), dataName(path, name).c_str());
}

int32_t dazDataMover::migrateDataForCommomTask(dazTask* task, const std::string& oldPath,
                                               const std::string& newPath,
                                               const std::string& newName) {
  std::string oldName = daz_str_text(task->m_create_param->file_name);
  std::string target = newName.empty() ? oldName : newName;
  SLOG_INFO(
      g_log,
      "dazTask::migrateDataForCommomTask, TaskId=[%llu], old path=[%s], new path=[%s], new file "
      "name=[%s]",
      (unsigned long long)task->m_taskid, oldPath.c_str(), newPath.c_str(), newName.c_str());
  int32_t rc = migrateDataForCommomTask(oldPath, newPath, oldName, target);
  if (rc != 0) return rc;
  Location before(task);
  setNames(task, target);
  daz_STR_DUP(&task->m_create_param->download_path, newPath.c_str());
  if (save(task) == 0) {
    unlinkMigrateDataForCommomTask(oldPath, oldName);
    SLOG_INFO(g_log, "dazTask::migrateDataForCommomTask success");
    return 0;
  }
  unlinkMigrateDataForCommomTask(newPath, target);
  before.restore();
  SLOG_ERROR(g_log, "dazTask::migrateDataForCommomTask failed");
  return -29;
}

int32_t dazDataMover::migrateDataForHlsTask(const std::string& oldFolder,
                                            const std::string& newFolder) {
  UvScanDir scan(oldFolder.c_str());
  uv_dirent_t entry;
  while (scan.next(&entry)) {
    std::string name = entry.name;
    bool dir = entry.type == UV_DIRENT_DIR;
    if (entry.type == UV_DIRENT_UNKNOWN) {
      struct stat st;
      std::string full = oldFolder + "/" + name;
      if (lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        dir = true;
      } else if (lstat(full.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        SLOG_DEBUG(g_log, "other file type");
      }
    }
    // Companion files are linked with their data file.
    if (!dir && name.size() > 1 && name[0] == '.' &&
        (name.size() > 3 && (name.compare(name.size() - 3, 3, ".js") == 0 ||
                             (name.size() > 5 && name.compare(name.size() - 5, 5, ".tail") == 0))))
      continue;
    int32_t rc;
    if (dir) {
      std::string from = oldFolder, to = newFolder;
      pal_append_path(from, name);
      pal_append_path(to, name);
      rc = migrateDataForHlsTask(from, to);
    } else {
      rc = migrateDataForCommomTask(oldFolder, newFolder, name, name);
    }
    if (rc != 0) {
      SLOG_ERROR(g_log, "migrateDataForHlsTask failed, old path=[%s], new path=[%s], sub name=[%s]",
                 oldFolder.c_str(), newFolder.c_str(), name.c_str());
      return rc;
    }
  }
  return 0;
}

int32_t dazDataMover::migrateDataForHlsTask(dazTask* task, const std::string& oldPath,
                                            const std::string& newPath,
                                            const std::string& newName) {
  std::string oldName = daz_str_text(task->m_create_param->file_name);
  std::string target = newName.empty() ? oldName : newName;
  SLOG_INFO(g_log, "TaskId=[%llu], old path=[%s], new path=[%s], new file name=[%s]",
            (unsigned long long)task->m_taskid, oldPath.c_str(), newPath.c_str(), newName.c_str());
  std::string oldFolder = oldPath + "/" + oldName, newFolder = newPath + "/" + target;
  int32_t rc = migrateDataForHlsTask(oldFolder, newFolder);
  if (rc != 0) {
    ufs::rmrf(newFolder.c_str(), true);
    SLOG_ERROR(g_log, "migrateDataForHlsTask failed");
    return rc;
  }
  Location before(task);
  setNames(task, target);
  daz_STR_DUP(&task->m_create_param->download_path, newPath.c_str());
  if (save(task) == 0) {
    ufs::rmrf(oldFolder.c_str(), true);
    SLOG_INFO(g_log, "migrateDataForHlsTask success");
    return 0;
  }
  ufs::rmrf(newFolder.c_str(), true);
  before.restore();
  SLOG_ERROR(g_log, "migrateDataForHlsTask failed");
  return -29;
}

int32_t dazDataMover::migrateDataForGroupTask(dazTask* task, const std::string& oldPath,
                                              const std::string& newPath,
                                              const std::string& newName) {
  if (task->m_create_param->type != DAZ_TASK_TYPE_GROUP) return -15;
  std::string oldFolderName = daz_str_text(task->m_create_param->file_name);
  std::string newFolderName = newName.empty() ? oldFolderName : newName;
  SLOG_INFO(
      g_log,
      "dazTask::migrateDataForGroupTask, TaskId=[%llu], old path=[%s], new path=[%s] group old "
      "folder=[%s] group new folder=[%s]",
      (unsigned long long)task->m_taskid, oldPath.c_str(), newPath.c_str(), oldFolderName.c_str(),
      newFolderName.c_str());
  // A group without a folder name keeps its sub-tasks' paths directly
  // behind its own path.
  std::string oldGroup = oldFolderName.empty() ? oldPath : oldPath + "/" + oldFolderName;
  std::string newGroup = newFolderName.empty() ? newPath : newPath + "/" + newFolderName;
  auto list = m_manager->m_groupMap.find(task->m_taskid);
  if (list != m_manager->m_groupMap.end()) {
    for (dazTask* sub : list->second) {
      std::string subPath = daz_str_text(sub->m_create_param->download_path);
      SLOG_DEBUG(g_log, "subTaskDownloadPath: %s", subPath.c_str());
      std::string part = pathPrefix(normalise(oldPath), normalise(subPath))
                             ? subPath.substr(normalise(oldPath).size())
                             : "";
      size_t lead = part.find_first_not_of('/');
      part = lead == std::string::npos ? std::string() : part.substr(lead);
      if (!pathPrefix(normalise(oldPath), normalise(subPath)) ||
          (!oldFolderName.empty() && part.compare(0, oldFolderName.size(), oldFolderName) != 0)) {
        SLOG_ERROR(g_log,
                   "dazTask::migrateDataForGroupTask, migrateDataForCommomTask subtask path error, "
                   "TaskId=[%llu], group path=[%s], subtask part path=[%s]",
                   (unsigned long long)task->m_taskid, oldPath.c_str(), part.c_str());
        return -10;
      }
      std::string rest = oldFolderName.empty() ? (part.empty() ? "" : "/" + part)
                                               : part.substr(oldFolderName.size());
      int32_t rc =
          migrateDataForCommomTask(sub, normalise(oldGroup + rest), normalise(newGroup + rest), "");
      if (rc != 0) {
        SLOG_ERROR(
            g_log,
            "dazTask::migrateDataForGroupTask, migrateDataForCommomTask failed, TaskId=[%llu]",
            (unsigned long long)task->m_taskid);
        return rc;
      }
    }
  }
  Location before(task);
  setNames(task, newFolderName);
  daz_STR_DUP(&task->m_create_param->download_path, newPath.c_str());
  if (save(task) == 0) {
    ufs::rmpath(oldGroup.c_str());
    SLOG_INFO(g_log, "dazTask::migrateDataForGroupTask success");
    return 0;
  }
  before.restore();
  SLOG_ERROR(g_log, "dazTask::migrateDataForGroupTask failed");
  return -29;
}

int32_t dazDataMover::migrateDataForTask(uint64_t taskId, const std::string& srcDir,
                                         const std::string& dstDir, const std::string& newName) {
  if (srcDir.empty() || dstDir.empty()) {
    SLOG_ERROR(g_log, "empty srcDir: %s, dstDir: %s", srcDir.c_str(), dstDir.c_str());
    return -10;
  }
  if (srcDir == dstDir) {
    SLOG_ERROR(g_log, "same srcDir: %s, dstDir: %s", srcDir.c_str(), dstDir.c_str());
    return -10;
  }
  dazTask* task = topLevel(taskId);
  if (!task) {
    SLOG_ERROR(g_log, "nullptr == pTask");
    return -3;
  }
  int type = (int)task->m_create_param->type;
  bool running = task->m_state == DAZ_TASK_STATE_RUNNING;
  if (running) (type == DAZ_TASK_TYPE_GROUP ? m_hooks.stopGroup : m_hooks.stop)(task, 1012);
  std::string oldPath, newPath;
  int32_t rc = makePathForMigrateTask(task, srcDir, dstDir, &oldPath, &newPath);
  if (rc == -10) {
    rc = 0;
  } else if (rc == 0) {
    if (type == DAZ_TASK_TYPE_GROUP) {
      rc = migrateDataForGroupTask(task, oldPath, newPath, newName);
      if (rc != 0)
        SLOG_ERROR(g_log, "migrateDataForGroupTask failed, TaskId=[%llu]",
                   (unsigned long long)taskId);
    } else if (type == DAZ_TASK_TYPE_HLS) {
      rc = migrateDataForHlsTask(task, oldPath, newPath, newName);
      if (rc != 0)
        SLOG_ERROR(g_log, "migrateDataForHlsTask failed, TaskId=[%llu]",
                   (unsigned long long)taskId);
    } else {
      rc = migrateDataForCommomTask(task, oldPath, newPath, newName);
      if (rc != 0)
        SLOG_ERROR(g_log, "migrateDataForCommomTask failed, TaskId=[%llu]",
                   (unsigned long long)taskId);
    }
  }
  if (running && m_hooks.start) m_hooks.start(task);
  return rc;
}

int32_t dazDataMover::migrateDataForTasks(const std::string& srcDir, const std::string& dstDir,
                                          std::list<std::pair<int32_t, uint64_t>>* errors) {
  if (srcDir.empty() || dstDir.empty()) {
    SLOG_ERROR(g_log, "empty srcDir: %s, dstDir: %s", srcDir.c_str(), dstDir.c_str());
    return -10;
  }
  if (srcDir == dstDir) {
    SLOG_ERROR(g_log, "same srcDir: %s, dstDir: %s", srcDir.c_str(), dstDir.c_str());
    return -10;
  }
  if (m_manager->m_taskMap.empty()) {
    SLOG_INFO(g_log, "dazTaskManager::migrateDataForTasks task empty");
    return 0;
  }
  std::list<uint64_t> order;
  for (auto& g : m_manager->m_groupMap)
    if (m_manager->m_taskMap.count(g.first)) order.push_back(g.first);
  for (auto& e : m_manager->m_taskMap)
    if (e.second->m_create_param->type != DAZ_TASK_TYPE_GROUP && e.second->m_group_taskid == 0)
      order.push_back(e.first);
  std::list<std::pair<int32_t, uint64_t>> failed;
  for (uint64_t id : order) {
    int32_t rc = migrateDataForTask(id, srcDir, dstDir, "");
    if (rc != 0) {
      SLOG_ERROR(g_log, "migrateDataForTask failed, TaskId=[%llu], errcode=[%d]",
                 (unsigned long long)id, rc);
      failed.push_back({rc, id});
    }
  }
  if (failed.empty()) {
    rmdir(srcDir.c_str());
    return 0;
  }
  if (errors) *errors = failed;
  return -30;
}
