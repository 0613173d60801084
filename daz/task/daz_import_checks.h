// Checks for tasks that come from outside the running manager (another
// store, a backup file): the duplicate test against the manager's tasks and
// the path test that keeps imported tasks inside their folder.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>

class dazTask;
class dazTaskManager;

// Equal tasks: same create type and download path; a group by its create
// name, other types by the first sub-task record's file name and, for type 1
// the CID, for type 0 the URL. Other types never compare equal.
bool daz_cmpTask(const dazTask* a, const dazTask* b);
// `task` equals a top-level task of the manager or a sub-task of one of its
// group tasks.
bool daz_isTaskExist(const dazTaskManager* manager, const dazTask* task);

// How many times a task was examined for the duplicate test (a
// daz_cmpTask or a dazTaskKeys::keyOf): tests bound it to show that an
// import stays linear in the tasks it meets.
uint64_t daz_taskExaminations();

// The duplicate test of daz_isTaskExist for many tasks at once: the
// manager's tasks are indexed once, so importing n records costs n look-ups
// instead of n walks over every task. Tasks restored meanwhile are added.
class dazTaskKeys {
 public:
  explicit dazTaskKeys(const dazTaskManager* manager);
  // An equal task (daz_cmpTask) is known.
  bool contains(const dazTask* task) const;
  void add(const dazTask* task);
  // What daz_cmpTask compares, as one text; false for a task that never
  // compares equal to any.
  static bool keyOf(const dazTask* task, std::string* key);

 private:
  std::unordered_set<std::string> m_keys;
};
// True when the path has a ".." component: a record naming it would place
// its files outside the folder it is restored or imported into.
bool daz_pathClimbs(const std::string& path);
