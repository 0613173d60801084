// The task-manager side of the framework library's own C calls: they run
// on the engine main thread, inside a command, with the engine's task
// manager.
#pragma once

#include <cstdint>
#include <string>

#include "Corvekit/framework/framework_qj_api.h"

class TaskManager;

namespace corvekit {

// Builds a small-file task from the caller's list (not started). 9112 for
// an empty list, a file name that is not plain or a text holding NUL;
// 9113 for a URL that is not http or https; 9111 at the task limit;
// otherwise 9000 and the new id in `taskId` (0 after a failure). The
// task's statistics report id goes to `reportId`.
int32_t CreateSFTask(TaskManager& manager, const TAG_TASK_PARAM_SF* param, uint64_t* taskId,
                     uint32_t* reportId);
// 9104 for an unknown id or a task of another kind; else the task's answer.
int32_t GetSubFileStatus(TaskManager& manager, uint64_t taskId, TAG_SF_TASK_STATUS* status,
                         uint32_t count);
// HLS and fuzzy tasks keep an HTTP proxy; 9104 unknown task, 9112 others.
int32_t SetHttpProxy(TaskManager& manager, uint64_t taskId, uint16_t port,
                     const std::string& address);
// The proxy recorded for a task (empty address when none).
bool GetHttpProxy(uint64_t taskId, std::string& address, uint16_t& port);
void ForgetHttpProxies();
// The premium-source record of a task: 9104 for an unknown id, else the
// task kind's answer (9121 for kinds without premium sources).
int32_t GetPremiumResInfo(TaskManager& manager, uint64_t taskId, int32_t index,
                          TAG_QJ_PREMIUM_RES_INFO* info);

// The local play URL into the caller's buffer: with room for it and its NUL
// the URL (9000); otherwise the needed size as decimal text when the buffer
// holds more than 9 bytes, an empty text when it holds 1 to 9, and 9301.
int32_t CopyLocalUrl(const std::string& url, char* buffer, int32_t size);

}  // namespace corvekit
