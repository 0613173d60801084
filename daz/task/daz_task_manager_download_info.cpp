// dazTaskManager: the download-information document. Each listed task (or
// group sub-task) is resolved to its engine task, the engine describes them
// all in one call, and each engine item is rewritten by its daz task; a
// group's own summary item is built without the engine. The document is
// {"download_info":[items],"version":"..."} without spaces.
#include <json/reader.h>
#include <json/writer.h>

#include <exception>
#include <memory>
#include <vector>

#include "task/daz_task.h"
#include "task/daz_task_manager.h"
#include "utility/slog.h"

namespace {
SLogId g_log("DAZ");
unsigned long long ull(uint64_t v) { return (unsigned long long)v; }

// The version is the engine's text: written as a JSON string, so quotes and
// backslashes in it cannot break the document.
std::string buildDocument(const std::vector<std::string>& groupItems,
                          const std::vector<std::string>& engineItems, const std::string& version) {
  std::string doc = "{\"download_info\":[";
  bool first = true;
  // Items are pasted in as they are, so each must already be serialised JSON. The comma flag is
  // shared by both lists, which keeps the seam between them valid: one group item A with engine
  // items B and C gives [A,B,C], and an empty group list gives [B,C] with no leading comma.
  for (const auto* items : {&groupItems, &engineItems})
    for (const std::string& item : *items) {
      if (!first) doc += ',';
      doc += item;
      first = false;
    }
  doc += "],\"version\":";
  doc += Json::valueToQuotedString(version.c_str());
  doc += '}';
  return doc;
}
}  // namespace

// Entries that cannot be resolved are logged and skipped, so the document may hold fewer items
// than count. Group summaries come first and engine items follow in the order of the engine's
// reply, so callers must match items by their content and not by position. An empty string, not an
// empty document, is the answer when no item could be made.
std::string dazTaskManager::getDownloadInfoJson(const daz_download_info_index* entries,
                                                uint32_t count) {
  if (!entries || count == 0) {
    SLOG_WARN(g_log, "getDownloadInfoJson: invalid parameters");
    return std::string();
  }
  std::vector<std::string> groupItems, engineItems;
  // Holds engine ids only. Nothing removes duplicates, so a task listed twice is requested twice.
  std::vector<QJDownloadInfoIndex> request;
  request.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t id = entries[i].task_id;
    const int32_t subIndex = entries[i].sub_index;
    dazTask* task = getTaskFromId(id);
    if (!task || !task->m_create_param) {
      SLOG_ERROR(g_log, "Cannot find DAZ task %llu or m_create_param is null", ull(id));
      continue;
    }
    const int32_t type = task->m_create_param->type;
    SLOG_DEBUG(g_log, "Processing DAZ task %llu, type=%d, subIndex=%d", ull(id), type, subIndex);
    // For a group, sub_index -1 selects the summary item, which needs no engine id; any other
    // value selects one sub-task.
    if (type == DAZ_TASK_TYPE_GROUP && subIndex == -1) {
      std::string item = task->constructGroupTaskDownloadInfo(id);
      if (item.empty()) {
        SLOG_ERROR(g_log, "Group main task: failed to construct download info for task %llu",
                   ull(id));
      } else {
        groupItems.push_back(std::move(item));
        SLOG_DEBUG(g_log, "Group main task: added download info for task %llu", ull(id));
      }
    } else if (type == DAZ_TASK_TYPE_GROUP) {
      // The index is widened through int64_t to fit the uint64_t argument: 7 stays 7, while a
      // negative value such as -2 is sign-extended to a huge number.
      dazTask* sub = getTaskFromId(id, (uint64_t)(int64_t)subIndex);
      if (!sub || !sub->m_subInfo || sub->m_subInfo->etid == 0) {
        SLOG_ERROR(g_log, "Group subtask: Cannot find subtask %llu or etid=0",
                   ull((uint64_t)(int64_t)subIndex));
        continue;
      }
      SLOG_DEBUG(g_log, "Group subtask: DAZ subtask %llu -> etid %llu", ull(sub->m_taskid),
                 ull(sub->m_subInfo->etid));
      request.push_back(QJDownloadInfoIndex{sub->m_subInfo->etid, 0, 0});
    } else {
      // An etid of 0 means there is no engine task to ask about, so the entry is left out of the
      // request. The entry's own sub_index plays no part for a task that is not a group.
      if (!task->m_subInfo || task->m_subInfo->etid == 0) {
        SLOG_ERROR(g_log, "Normal task (type=%d): DAZ task %llu has etid=0", type, ull(id));
        continue;
      }
      SLOG_DEBUG(g_log, "Normal task (type=%d): DAZ task %llu -> etid %llu", type, ull(id),
                 ull(task->m_subInfo->etid));
      request.push_back(QJDownloadInfoIndex{task->m_subInfo->etid, 0, 0});
    }
  }

  std::string version = "v1.0";
  std::string doc;
  // With nothing to ask, the engine call is skipped and the document keeps the default version.
  if (request.empty()) {
    if (groupItems.empty()) {
      SLOG_WARN(g_log, "No valid tasks found for download info query");
      return std::string();
    }
    doc = buildDocument(groupItems, engineItems, version);
    SLOG_DEBUG(g_log, "Returning group task info only (no bottom API calls)");
  } else {
    char* text = nullptr;
    uint32_t length = 0;
    int32_t rc = QJGetDownloadInfo(request.data(), (int32_t)request.size(), &text, &length);
    if (rc != QJ_API_SUCCESS || !text || length == 0) {
      // The engine's buffer has to be given back on this path too, since a failed call or a zero
      // length can still come with a non-null pointer.
      if (text) QJFreeDownloadInfo(text);
      if (groupItems.empty()) return std::string();
      doc = buildDocument(groupItems, engineItems, version);
      SLOG_DEBUG(g_log, "Bottom API failed, but returning group task info only");
    } else {
      // JsonCpp's number conversions throw on an unsuitable type, for example a task_id that is an
      // object. Catching here keeps the items translated so far, gives up the rest of the reply,
      // and still reaches the release of the engine's buffer below.
      try {
        Json::Value root;
        std::string errors;
        if (!daz_parseJsonObject(text, length, &root, &errors)) {
          SLOG_ERROR(g_log, "Failed to parse download info JSON from bottom API: %s",
                     errors.c_str());
        } else {
          if (root["version"].isString()) version = root["version"].asString();
          const Json::Value& list = root["download_info"];
          // A missing or non-array download_info makes the loop run zero times.
          for (Json::ArrayIndex i = 0; list.isArray() && i < list.size(); ++i) {
            const Json::Value& item = list[i];
            if (!item.isObject()) continue;
            const uint64_t etid = item.get("task_id", Json::UInt64(0)).asUInt64();
            const int32_t subIndex = item.get("sub_index", 0).asInt();
            // The reply names engine ids, so each is mapped back to a daz id. When the mapping
            // gives 0, the engine id itself is tried as a task id, and the item is dropped if that
            // finds no task either.
            uint64_t id = getTaskId(etid);
            if (id == 0) {
              SLOG_WARN(g_log, "Failed to map etid %llu to DAZ taskid, keeping original",
                        ull(etid));
              id = etid;
            }
            dazTask* task = getTaskFromId(id);
            if (!task) {
              // Second attempt when the plain lookup finds nothing: find the group that holds this
              // id, then search its sub-task list.
              uint64_t group = getGroupTaskIdBySubTaskId(id);
              auto* subs = group ? getGroupSubTasks(group) : nullptr;
              task = subs ? findGroupSubTask(*subs, id) : nullptr;
              if (task)
                SLOG_DEBUG(g_log, "Found group subtask %llu in group %llu for transformation",
                           ull(id), ull(group));
            }
            if (!task) {
              SLOG_WARN(g_log, "Cannot find task %llu for transformation", ull(id));
              continue;
            }
            std::string translated = task->translateDownloadInfoJson(item, subIndex);
            if (translated.empty()) {
              SLOG_WARN(g_log, "Failed to transform item for task %llu", ull(id));
            } else {
              engineItems.push_back(std::move(translated));
              SLOG_DEBUG(g_log, "Successfully transformed item for task %llu", ull(id));
            }
          }
        }
      } catch (const std::exception& e) {
        SLOG_ERROR(g_log, "Exception while parsing bottom API JSON: %s", e.what());
      }
      QJFreeDownloadInfo(text);
      // Tested only after the buffer is released, so this return does not leak it. It covers a
      // reply that failed to parse as well as one whose items were all dropped.
      if (groupItems.empty() && engineItems.empty()) {
        SLOG_WARN(g_log, "No valid data to return");
        return std::string();
      }
      doc = buildDocument(groupItems, engineItems, version);
      SLOG_DEBUG(g_log,
                 "Successfully merged group task info with bottom API info using member functions");
    }
  }
  SLOG_DEBUG(g_log, "getDownloadInfoJson: generated final JSON, length=%zu", doc.size());
  return doc;
}
