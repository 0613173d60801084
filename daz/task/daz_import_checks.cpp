#include "task/daz_import_checks.h"

#include <string.h>

#include "common/daz_common.h"
#include "task/daz_task.h"
#include "task/daz_task_manager.h"

namespace {
bool sameText(const daz_str& a, const daz_str& b) {
  return a.len == b.len && (a.len == 0 || memcmp(a.str, b.str, a.len) == 0);
}
bool firstName(const dazTask* t, daz_str* out) {
  if (!t->m_subInfo || t->m_subInfo_count < 1 || t->m_subInfo[0].daz_file_name.len == 0) return false;
  *out = t->m_subInfo[0].daz_file_name;
  return true;
}
}  // namespace

bool daz_cmpTask(const dazTask* a, const dazTask* b) {
  if (!a || !b || !a->m_create_param || !b->m_create_param) return false;
  const daz_create_task_param& pa = *a->m_create_param;
  const daz_create_task_param& pb = *b->m_create_param;
  if (pa.type != pb.type || !sameText(pa.download_path, pb.download_path)) return false;
  if (pa.type == DAZ_TASK_TYPE_GROUP) return pa.file_name.len > 0 && sameText(pa.file_name, pb.file_name);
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
    if (manager->m_taskMap.count(g.first) == 0) continue;
    for (const dazTask* sub : g.second) {
      if (daz_cmpTask(sub, task)) return true;
    }
  }
  return false;
}

bool daz_pathClimbs(const std::string& path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (path.compare(start, end - start, "..") == 0 && end - start == 2) return true;
    start = end + 1;
  }
  return false;
}
