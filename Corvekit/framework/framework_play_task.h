// The framework library's play route (behind RUDoraTask): the facade sends a
// PlayTaskCommand to the engine main thread, whose task manager call
// routes an HLS play URL (one whose query carries "ur") to its own HLS play
// task and every other play URL to the shared VOD play task.
//
// The command clears the caller's URL buffer when it is built, before it is
// queued: a play request that fails leaves an empty URL, never the text an
// earlier call left there.
#pragma once

#include <cstdint>

#include "task_manager/command_list.h"
#include "task_manager/qj_download_lib.h"

class TaskManager;

namespace qjdownloadlib {

class PlayTaskCommand : public Command {
 public:
  // Sets `length` bytes of `buffer` to zero (nothing when length <= 0).
  PlayTaskCommand(TAG_TASK_PARAM* param, const char* traceId, unsigned long long* taskId,
                  char* buffer, int length);
  void Execute() override;

 private:
  TAG_TASK_PARAM* m_param;
  const char* m_traceId;
  unsigned long long* m_taskId;
  char* m_buffer;
  int m_length;
};

}  // namespace qjdownloadlib

namespace corvekit {

// True when the play URL's query has an "ur" parameter.
bool IsHlsPlayUrl(const char* url, uint32_t length);

// The task manager's play call of this build.
int32_t PlayTask(TaskManager& manager, TAG_TASK_PARAM* param, const char* traceId, uint64_t* taskId,
                 char* buffer, int size);

// Parses the HLS play URL itself (HlsPlayUrl; 9112 when it does not parse),
// creates the HLS task in the record's folder under the playlist's key,
// starts it and writes the local play URL of its index.m3u8 with its NUL
// (9301, task released, when it does not fit). A failed start releases the
// task; a URL that cannot be made stops and releases it.
int32_t PlayHLSTask(TaskManager& manager, TAG_TASK_PARAM* param, const char* traceId,
                    uint64_t* taskId, char* buffer, int size);

// The facade call: 9102 while the library is not initialised.
int32_t FacadePlayTask(TAG_TASK_PARAM* param, const char* traceId, unsigned long long* taskId,
                       char* buffer, int length);

// RUDoraTask goes through FacadePlayTask.
void InstallFrameworkPlayTask();

}  // namespace corvekit
