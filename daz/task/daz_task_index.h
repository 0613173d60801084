// dazTaskIndex: the URL and file-name lookups a new task makes, kept by the
// task manager from one batch of creations to the next instead of a walk
// over every task per new task (or a rebuild per batch).
//
// Entries name tasks by id, never by pointer, and every hit is checked
// against the task as it is now: a task that was deleted, renamed, moved or
// taken into a group no longer matches its old entry, which then goes. A
// miss is only as good as the additions the manager reports (creations,
// renames, URL changes); operations that change many tasks at once (loads,
// imports, migrations, group changes) drop the whole index, and the next
// batch builds it again.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

class dazTask;

class dazTaskIndex {
 public:
  using TaskMap = std::map<uint64_t, dazTask*>;
  using GroupMap = std::map<uint64_t, std::list<dazTask*>>;

  // Builds the index over the manager's maps, which it keeps reading.
  dazTaskIndex(const TaskMap& tasks, const GroupMap& groups);

  // A task joined the maps (top-level or as a group's sub-task).
  void added(const dazTask* task);
  // A task's name, folder or URL changed: its current keys join; its old
  // ones go when a lookup finds them stale.
  void changed(const dazTask* task);
  // A task is about to leave the maps.
  void removed(const dazTask* task);

  // The first task (in the order of the task map, a group's sub-tasks at
  // the group's place) whose URL is `url`, or null.
  dazTask* findUrl(const std::string& url);
  // Whether a top-level task other than `except` has the file `name` in the
  // folder `dir`.
  bool nameTaken(const std::string& dir, const std::string& name, const dazTask* except);

  // The top-level tasks the index was told about; a different size of the
  // task map means tasks came or went unreported, and the index is rebuilt.
  size_t topLevelCount() const { return m_topLevel; }

 private:
  struct UrlRef {
    uint64_t group;  // 0 for a top-level task
    uint64_t id;
  };
  void addKeys(const dazTask* task, bool countNew);
  dazTask* lookup(uint64_t group, uint64_t id) const;

  const TaskMap& m_tasks;
  const GroupMap& m_groups;
  std::unordered_map<std::string, std::vector<UrlRef>> m_urls;
  std::unordered_map<std::string, std::vector<uint64_t>> m_names;  // folder, NUL, file name
  size_t m_topLevel = 0;
};
