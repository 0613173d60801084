// DownloadDispatcher: what a task asks of its per-task download dispatcher.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "utility/range_queue.h"

class IResource;

// The task's download mode.
enum DOWNLOAD_STRATEGY {
  // The numbers are written out, so a mode added in the middle does not renumber the others.
  DS_COMMON = 0,
  DS_ORIGIN_ONLY = 1,
  DS_PREFETCH = 2,
  DS_NONE = 3,
  DS_VOD = 4,
  DS_IDC = 5,
  DS_DOP = 6,
};

// An owner may delete an implementation through this type, as the destructor is virtual.
class DownloadDispatcher {
 public:
  virtual ~DownloadDispatcher() = default;
  virtual void SetStrategyType(DOWNLOAD_STRATEGY type) = 0;
  virtual void StartDispatcher(uint32_t periodMs) = 0;
  virtual void StopDispatcher() = 0;
  virtual void DoDispatch(bool force) = 0;
  virtual void ForceDispatch(bool async) = 0;
  virtual void DiscardResource(const std::string& resourceId) = 0;
  virtual void DiscardResources(uint32_t kind) = 0;
  virtual void DiscardResources(const std::vector<IResource*>& resources) = 0;
  virtual void NotifyErrorBlock(const range& r) = 0;
  virtual void DeleteOriginResource() = 0;
  // The one call with a default: a dispatcher with no use for bytes received elsewhere can leave
  // it out.
  virtual void OnExternalRecved(uint64_t bytes) {}
};
