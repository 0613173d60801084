// Pieces of the daz_ API that the layer shares with itself and its tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "task_manager/qj_download_lib.h"

// Runs `fn` on the daz thread and waits; false when the send was refused
// (the thread is not running, or the caller is on it).
bool daz_sendToDaz(std::function<void()> fn, const char* file, int line);
// Queues `fn` for the daz thread and returns at once.
void daz_postToDaz(std::function<void()> fn, const char* file, int line);
#define DAZ_SEND(...) daz_sendToDaz((__VA_ARGS__), __FILE__, __LINE__)
#define DAZ_POST(...) daz_postToDaz((__VA_ARGS__), __FILE__, __LINE__)
// At most `length` bytes of `text`, ending at its first NUL ("" for null).
std::string boundedText(const char* text, uint32_t length);

// daz_net_type 1..7 -> engine network types 1, 2, 3, 4, 9, 10, 11; else 0.
int32_t daz_mapNetType(int32_t netType);
// The engine's task-status callback; events 1 and 3 are posted to the daz
// thread, 2 and 11 ignored, others logged.
int32_t eng_task_callback(uint64_t engineTaskId, int32_t subIndex, int32_t event, void* userData);
// The same where the engine hands a reader of the task's information: a
// task's end is posted with its records, read on the engine's thread.
int32_t eng_task_info_callback(uint64_t engineTaskId, int32_t subIndex, int32_t event,
                               QJ_TASK_INFO_READER read, void* reader);

bool daz_isReleaseLogTurnOnForTest();
void daz_resetReleaseLogForTest();
