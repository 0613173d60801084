/*
 * Decides whether a task duplicates one the manager holds, by type, download path and the fields
 * that identify its type. daz_isTaskExist scans the manager with daz_cmpTask, while dazTaskKeys
 * turns the same tasks into a set of text keys once, so that each later lookup builds a single
 * key. The two ways must keep the same rules, or they would answer differently for one task. Both
 * count their work in one shared counter.
 */
#include "task/daz_import_checks.h"

#include <string.h>

#include <atomic>

#include "common/daz_common.h"
#include "task/daz_task.h"
#include "task/daz_task_manager.h"

namespace {
// Relaxed order is enough, as the count guards no other data.
std::atomic<uint64_t> g_examinations{0};

bool sameText(const daz_str& a, const daz_str& b) {
  return a.len == b.len && (a.len == 0 || memcmp(a.str, b.str, a.len) == 0);
}
// An empty first name counts as none, so a non-group task without one matches nothing, not even
// itself.
bool firstName(const dazTask* t, daz_str* out) {
  if (!t->m_subInfo || t->m_subInfo_count < 1 || t->m_subInfo[0].daz_file_name.len == 0)
    return false;
  *out = t->m_subInfo[0].daz_file_name;
  return true;
}
}  // namespace

uint64_t daz_taskExaminations() { return g_examinations.load(std::memory_order_relaxed); }

bool daz_cmpTask(const dazTask* a, const dazTask* b) {
  g_examinations.fetch_add(1, std::memory_order_relaxed);
  if (!a || !b || !a->m_create_param || !b->m_create_param) return false;
  const daz_create_task_param& pa = *a->m_create_param;
  const daz_create_task_param& pb = *b->m_create_param;
  if (pa.type != pb.type || !sameText(pa.download_path, pb.download_path)) return false;
  // Groups are told apart by name alone, without looking at their sub-tasks.
  if (pa.type == DAZ_TASK_TYPE_GROUP)
    return pa.file_name.len > 0 && sameText(pa.file_name, pb.file_name);
  daz_str na{}, nb{};
  if (!firstName(a, &na) || !firstName(b, &nb) || !sameText(na, nb)) return false;
  if (pa.type == DAZ_TASK_TYPE_CID) return sameText(pa.cid_info.cid, pb.cid_info.cid);
  if (pa.type == DAZ_TASK_TYPE_URL) return sameText(pa.url, pb.url);
  return false;
}

bool daz_isTaskExist(const dazTaskManager* manager, const dazTask* task) {
  if (!manager) return false;
  for (const auto& e : manager->m_taskMap) {
    if (daz_cmpTask(e.second, task)) return true;
  }
  for (const auto& g : manager->m_groupMap) {
    // Sub-tasks count only while their group's own id is still in m_taskMap.
    if (manager->m_taskMap.count(g.first) == 0) continue;
    for (const dazTask* sub : g.second) {
      if (daz_cmpTask(sub, task)) return true;
    }
  }
  return false;
}

// The set is a snapshot: a task the manager gains later is found only after add().
dazTaskKeys::dazTaskKeys(const dazTaskManager* manager) {
  if (!manager) return;
  for (const auto& e : manager->m_taskMap) add(e.second);
  for (const auto& g : manager->m_groupMap) {
    if (manager->m_taskMap.count(g.first) == 0) continue;
    for (const dazTask* sub : g.second) add(sub);
  }
}

bool dazTaskKeys::keyOf(const dazTask* task, std::string* key) {
  g_examinations.fetch_add(1, std::memory_order_relaxed);
  if (!task || !task->m_create_param) return false;
  const daz_create_task_param& p = *task->m_create_param;
  auto append = [key](const daz_str& text) {
    // Length first: texts may hold any byte, so no separator could be trusted.
    key->append(std::to_string(text.len)).append(1, ':');
    if (text.len > 0) key->append(text.str, text.len);
  };
  // After the type and a slash, path "/d" and name "a.bin" give "2:/d5:a.bin". On a false return
  // the key may be half built and must not be used.
  key->assign(std::to_string(p.type)).append(1, '/');
  append(p.download_path);
  if (p.type == DAZ_TASK_TYPE_GROUP) {
    if (p.file_name.len == 0) return false;
    append(p.file_name);
    return true;
  }
  daz_str name{};
  if (!firstName(task, &name)) return false;
  append(name);
  if (p.type == DAZ_TASK_TYPE_CID) {
    append(p.cid_info.cid);
    return true;
  }
  if (p.type == DAZ_TASK_TYPE_URL) {
    append(p.url);
    return true;
  }
  return false;
}

bool dazTaskKeys::contains(const dazTask* task) const {
  std::string key;
  return keyOf(task, &key) && m_keys.count(key) != 0;
}

void dazTaskKeys::add(const dazTask* task) {
  std::string key;
  if (keyOf(task, &key)) m_keys.insert(std::move(key));
}

bool daz_pathClimbs(const std::string& path) {
  size_t start = 0;
  // `<=` also admits the empty segment at the end. "a/../b" is caught at its second segment, while
  // "a..b" passes because only a whole segment counts.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (path.compare(start, end - start, "..") == 0 && end - start == 2) return true;
    start = end + 1;
  }
  return false;
}
