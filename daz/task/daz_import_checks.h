// Checks for tasks that come from outside the running manager (another
// store, a backup file): the duplicate test against the manager's tasks and
// the path test that keeps imported tasks inside their folder.
#pragma once

#include <string>

class dazTask;
class dazTaskManager;

// Equal tasks: same create type and download path; a group by its create
// name, other types by the first sub-task record's file name and, for type 1
// the CID, for type 0 the URL. Other types never compare equal.
bool daz_cmpTask(const dazTask* a, const dazTask* b);
// `task` equals a top-level task of the manager or a sub-task of one of its
// group tasks.
bool daz_isTaskExist(const dazTaskManager* manager, const dazTask* task);
// True when the path has a ".." component: a record naming it would place
// its files outside the folder it is restored or imported into.
bool daz_pathClimbs(const std::string& path);
