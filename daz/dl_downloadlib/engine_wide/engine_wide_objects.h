// The engine-wide objects of resource dispatch and measurement, as the
// engine main thread creates them at its start, tells them of every task
// creation and release, and destroys them at its end: the dispatch
// evaluator, global flow regulation, the engine-wide download dispatcher,
// the bandwidth evaluator and the HTTP bandwidth probe (each a SingletonEx).
//
// Engine main thread only.
#pragma once

#include <cstdint>
#include <string>

void CreateEngineWideObjects();
void DestroyEngineWideObjects();

// After a task was created; `taskCount` counts it.
void OnEngineTaskCreated(void* task, uint64_t taskId, int taskType, uint32_t taskCount);
// After a task was released; `taskCount` is what remains.
void OnEngineTaskReleased(void* task, uint64_t taskId, const std::string& traceId,
                          uint64_t fileSize, uint32_t taskCount);
