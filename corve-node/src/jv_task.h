// JVTask: the add-on's own copy of one engine task (the 15 values the
// JavaScript task object carries), and the choice of which engine events
// carry such a task.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "task/daz.h"

namespace jv::corve_node {

struct JVTask {
  uint64_t task_id = 0;
  std::string file_name;
  int32_t create_time = 0;
  int32_t update_time = 0;
  int32_t finish_time = 0;
  uint32_t state = 0;
  uint64_t file_size = 0;
  uint64_t download_size = 0;
  uint64_t download_speed = 0;
  std::string download_path;
  uint32_t vip_channel_state = 0;
  int32_t error_code = 0;
  uint32_t from_type = 0;
  std::string gcid;
  std::string url;
};

// Copies the record's values; the creation record and the first sub-task
// entry are read only when present (a record without them gives empty
// texts and zeros).
JVTask DAZTaskToJVTask(const daz_task_info& info);
// The same from a task's brief (daz_get_all_task_brief).
JVTask DAZBriefToJVTask(const daz_task_brief& brief);

// The task an engine event carries, or none. Only ordinary tasks (group id
// 0) send a daz_task_info, and only with the state events 0-4 and the
// name change 5; a group task's events carry its daz_create_task_param
// and the others carry nothing, so those are never read as a task.
std::optional<JVTask> TaskOfEvent(uint64_t groupTaskId, daz_event event, const void* data);

// A list of tasks as one JSON array text of the JavaScript task objects:
// the same members in the same order, numbers as JavaScript numbers, texts
// read as UTF-8 and written in ASCII only (\u escapes beyond it, U+FFFD for
// bytes that are not UTF-8, as JavaScript decodes them), so the text becomes
// a JavaScript string byte for byte (as Latin-1). A long list crosses into
// JavaScript faster as one text parsed there than as one property set per
// value.
std::string JVTasksToJson(const std::vector<JVTask>& tasks);
// The same for the briefs of daz_get_all_task_brief, written straight from
// them into `out` (whose room a caller may keep from call to call) as one
// array text per `perText` tasks, one after the other; `texts` receives the
// offset and length of each (at least one, "[]" for no task).
void BriefsToJson(const daz_task_brief_list* list, uint32_t perText, std::string& out,
                  std::vector<std::pair<size_t, size_t>>& texts);

}  // namespace jv::corve_node
