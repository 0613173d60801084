// IP2spTaskEvents: what a P2SP task's listeners hear of it (its start, stop,
// success, failure, file name, origin file size and index changes). The
// task keeps its listeners and calls them in the order they were attached;
// the special logic of a task is one of them. Every operation has an empty
// default. A task comes as the play server sees it (IVodTask). Engine main
// thread only.
#pragma once

#include <cstdint>
#include <string>

class IVodTask;
class TaskIndexInfo;

class IP2spTaskEvents {
 public:
  virtual void OnPreTaskStart(uint32_t mode, const std::string& url) {}
  virtual void OnTaskStarted(IVodTask* task, uint32_t mode) {}
  virtual void OnPreTaskStop() {}
  virtual void OnTaskStopped(uint64_t taskId) {}
  virtual void OnPreTaskSucceed(const std::string& fullPath) {}
  virtual void OnTaskSucceeded(uint64_t taskId) {}
  virtual void OnPreTaskFail() {}
  virtual void OnTaskFailed(uint64_t taskId) {}
  virtual void OnLaterFileNameSet(IVodTask* task) {}
  virtual void OnOriginGetFileSize(uint64_t size, bool allDataReceived) {}
  virtual void OnIndexChange(int type, TaskIndexInfo* index) {}
  virtual void OnQueryIndexFailed(int reason) {}
  virtual void OnBeginQueryMirrorResource() {}
  virtual void OnQueryMirrorResourceFailed(int code) {}
  virtual ~IP2spTaskEvents() = default;
};
