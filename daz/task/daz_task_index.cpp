#include "task/daz_task_index.h"

#include <algorithm>

#include "common/daz_common.h"
#include "task/daz_task.h"

namespace {
// The URL a task is found by: a top-level URL or HLS task's, a group's URL
// sub-task's; false for every other task.
bool urlOf(const dazTask* task, std::string* url) {
  const daz_create_task_param* p = task->m_create_param;
  if (!p) return false;
  const bool sub = task->m_group_taskid != 0;
  if (p->type != DAZ_TASK_TYPE_URL && (sub || p->type != DAZ_TASK_TYPE_HLS)) return false;
  *url = daz_str_text(p->url);
  return true;
}

bool nameOf(const dazTask* task, std::string* key) {
  if (task->m_group_taskid != 0 || !task->m_create_param || !task->m_subInfo) return false;
  *key = daz_str_text(task->m_create_param->download_path) + '\0' +
         daz_str_text(task->m_subInfo->daz_file_name);
  return true;
}
}  // namespace

dazTaskIndex::dazTaskIndex(const TaskMap& tasks, const GroupMap& groups)
    : m_tasks(tasks), m_groups(groups) {
  m_urls.reserve(tasks.size());
  m_names.reserve(tasks.size());
  for (auto& entry : m_tasks) {
    const dazTask* task = entry.second;
    addKeys(task, true);
    if (!task->m_create_param || task->m_create_param->type != DAZ_TASK_TYPE_GROUP) continue;
    auto it = m_groups.find(entry.first);
    if (it != m_groups.end())
      for (const dazTask* sub : it->second) addKeys(sub, false);
  }
}

dazTask* dazTaskIndex::lookup(uint64_t group, uint64_t id) const {
  if (group == 0) {
    auto it = m_tasks.find(id);
    return it == m_tasks.end() ? nullptr : it->second;
  }
  // A sub-task counts while its group is a top-level group task.
  auto parent = m_tasks.find(group);
  if (parent == m_tasks.end() || !parent->second->m_create_param ||
      parent->second->m_create_param->type != DAZ_TASK_TYPE_GROUP)
    return nullptr;
  auto list = m_groups.find(group);
  if (list == m_groups.end()) return nullptr;
  for (dazTask* sub : list->second)
    if (sub->m_taskid == id) return sub;
  return nullptr;
}

void dazTaskIndex::addKeys(const dazTask* task, bool countNew) {
  std::string key;
  if (urlOf(task, &key)) {
    std::vector<UrlRef>& refs = m_urls[key];
    const UrlRef ref{task->m_group_taskid, task->m_taskid};
    if (std::none_of(refs.begin(), refs.end(),
                     [&](const UrlRef& r) { return r.group == ref.group && r.id == ref.id; }))
      refs.push_back(ref);
  }
  if (nameOf(task, &key)) {
    std::vector<uint64_t>& ids = m_names[key];
    if (std::find(ids.begin(), ids.end(), task->m_taskid) == ids.end())
      ids.push_back(task->m_taskid);
  }
  if (countNew && task->m_group_taskid == 0) ++m_topLevel;
}

void dazTaskIndex::added(const dazTask* task) { addKeys(task, true); }

void dazTaskIndex::changed(const dazTask* task) { addKeys(task, false); }

void dazTaskIndex::removed(const dazTask* task) {
  std::string key;
  if (urlOf(task, &key)) {
    auto it = m_urls.find(key);
    if (it != m_urls.end()) {
      std::erase_if(it->second, [&](const UrlRef& r) { return r.id == task->m_taskid; });
      if (it->second.empty()) m_urls.erase(it);
    }
  }
  if (nameOf(task, &key)) {
    auto it = m_names.find(key);
    if (it != m_names.end()) {
      std::erase(it->second, task->m_taskid);
      if (it->second.empty()) m_names.erase(it);
    }
  }
  if (task->m_group_taskid == 0 && m_topLevel > 0) --m_topLevel;
}

dazTask* dazTaskIndex::findUrl(const std::string& url) {
  auto it = m_urls.find(url);
  if (it == m_urls.end()) return nullptr;
  dazTask* first = nullptr;
  uint64_t firstPlace = 0;
  std::string now;
  std::erase_if(it->second, [&](const UrlRef& r) {
    dazTask* task = lookup(r.group, r.id);
    if (!task || task->m_group_taskid != r.group || !urlOf(task, &now) || now != url) return true;
    const uint64_t place = r.group != 0 ? r.group : r.id;
    if (!first || place < firstPlace) first = task, firstPlace = place;
    return false;
  });
  if (it->second.empty()) m_urls.erase(it);
  return first;
}

bool dazTaskIndex::nameTaken(const std::string& dir, const std::string& name,
                             const dazTask* except) {
  const std::string key = dir + '\0' + name;
  auto it = m_names.find(key);
  if (it == m_names.end()) return false;
  bool taken = false;
  std::string now;
  std::erase_if(it->second, [&](uint64_t id) {
    dazTask* task = lookup(0, id);
    if (!task || !nameOf(task, &now) || now != key) return true;
    if (task != except && task->m_taskid != except->m_taskid) taken = true;
    return false;
  });
  if (it->second.empty()) m_names.erase(it);
  return taken;
}
