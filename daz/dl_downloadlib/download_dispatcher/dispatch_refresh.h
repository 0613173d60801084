// The part of a tick's refresh that every per-task dispatcher shares: the
// index facts, the task's elapsed time and received bytes, and the range
// sets, prior ranges and speed the data manager holds.
#pragma once

#include <cstdint>

#include "download_dispatcher/dispatch_info.h"
#include "data_manager/dispatcher_data_manager.h"

class TaskIndexInfo;

void RefreshIndexFacts(DispatchInfo& d, TaskIndexInfo* index);

// `subtractExcluded`: the bytes to fetch leave out the excluded set too.
void RefreshDispatchInfo(DispatchInfo& d, IDispatcherDataManager* dataManager, TaskIndexInfo* index,
                         uint64_t startTick, uint64_t recvBytes, bool subtractExcluded);
