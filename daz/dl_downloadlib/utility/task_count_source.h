// How many tasks the task manager runs, for the engine's process-wide
// information (which divides the DCDN pipe budget among them).
//
// The engine information sits in the foundation layer and cannot link the
// task manager, so the task manager implements this and the download main
// thread registers it (GlobalInfo::SetTaskCountSource) while it exists.
#pragma once

#include <cstdint>

class ITaskCountSource {
 public:
  virtual ~ITaskCountSource() = default;
  // The tasks in the task manager's list: an HLS task counts as its number
  // of working sub-tasks, every other task as 1.
  virtual uint32_t GetTotalTaskCount() = 0;
};
