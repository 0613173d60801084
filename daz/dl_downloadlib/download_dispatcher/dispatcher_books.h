// Book-keeping steps both per-task dispatchers (P2SP and HLS) take alike.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "download_dispatcher/dispatch_info.h"
#include "resource/resource_manager.h"

class IDispatcherDataManager;
class TaskIndexInfo;
struct SLogId;

// Inserts `res`. When the manager asks to remove an equal resource in use
// first, `remove` takes it (marked replaced, reason 2) and the insertion is
// tried once more; a second such answer refuses (-1).
int32_t InsertReplacingResource(ResourceManager& manager, IResource* res,
                                const std::function<void(IResource*)>& remove);

// The DCDN, added and LAN resources (used or not) of an application kind.
std::vector<IResource*> AppDefinedResources(ResourceManager& manager, uint32_t kind);

// The open pipes whose received ranges touch `block`.
std::vector<IDataPipe*> PipesTouching(const DispatchInfo& d, const range& block);

// A pipe delivered its whole assignment: its resource weighs at least 50,
// one more when it was exactly 50.
void RaiseWeightOnFinish(IResource* res);

// A block arrived on a pipe: the silence clock, the resource's record (bytes
// and consecutive failures) and the pipe's received ranges.
// Without `fresh` the silence clock stays.
void BookReceivedBlock(DispatchInfo& d, PipeDispatchInfo& pipe, const range& r, bool fresh = true);

// True when the task knows its size, the resource told one and they differ.
bool IsWrongSize(DispatchInfo& d, TaskIndexInfo* index, bool hasSize, uint64_t size);

// A resource that is not the live origin told a size other than the
// task's: it is logged under `log`, removed through `remove` (cause 1) and
// its received data dropped. False when the size fits.
bool RemoveIfWrongSize(DispatchInfo& d, TaskIndexInfo* index, uint64_t taskId, IResource* res,
                       bool hasSize, uint64_t size, const std::function<void(IResource*)>& remove,
                       IDispatcherDataManager* data, SLogId& log);
