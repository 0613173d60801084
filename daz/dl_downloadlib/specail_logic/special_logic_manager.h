// SpecialLogicManager: hosts a P2SP task's two side jobs, the three-sample
// content id (ThreeCIDHandler) and the first-media fetch
// (FirstMediaHandler), as a listener of the task. It also hands a task that
// starts, or learns its file name late, the play server's readers of its
// file.
//
// The first-media fetch starts at most once per task, when an index change
// brings a 20-byte GCID and a file size of at least "first_media"/
// "min_file_size", the "first_media"/"switch" is on, the index is not
// origin-only and the file's media head is not already complete.
#pragma once

#include <cstdint>
#include <memory>

#include "specail_logic/first_media_handler.h"
#include "specail_logic/three_cid_handler.h"
#include "specail_logic/p2sp_task_events.h"

class SpecialLogicManager : public IP2spTaskEvents {
 public:
  SpecialLogicManager(ResourceBuilder* builder, IDataManager* dataManager,
                      IDataMemoryManager* memory, IDataMemoryFree* releaser, uint32_t reportId);
  ~SpecialLogicManager() override;

  void SetCIDHandlerListener(IThreeCIDEvent* listener, IResource* origin);
  void SetFirstMediaHandlerListener(IFirstMediaEvent* listener);
  // The task is about to delete its origin resource.
  void ForgetOrigin(IResource* origin);
  bool GetFirstMediaState(_FirstMediaState* out);
  FirstMediaHandler* GetFirstMediaHandler() { return m_firstMedia.get(); }
  ThreeCIDHandler* GetThreeCIDHandler() { return m_threeCid.get(); }
  // Who hears of the three-sample CID lookup, and the origin it reads.
  IThreeCIDEvent* ThreeCidListener() const { return m_threeCidListener; }
  IResource* ThreeCidOrigin() const { return m_origin; }

  void OnTaskStarted(IVodTask* task, uint32_t mode) override;
  void OnLaterFileNameSet(IVodTask* task) override;
  void OnTaskSucceeded(uint64_t taskId) override { m_firstMedia.reset(); }
  void OnTaskFailed(uint64_t taskId) override { m_firstMedia.reset(); }
  void OnOriginGetFileSize(uint64_t size, bool allDataReceived) override;
  void OnQueryIndexFailed(int reason) override;
  void OnIndexChange(int type, TaskIndexInfo* index) override;

 private:
  uint32_t m_reportId;
  ResourceBuilder* m_builder;
  IDataManager* m_dataManager;
  IDataMemoryManager* m_memory;
  IDataMemoryFree* m_releaser;
  IResource* m_origin = nullptr;
  std::unique_ptr<ThreeCIDHandler> m_threeCid;
  IThreeCIDEvent* m_threeCidListener = nullptr;
  std::unique_ptr<FirstMediaHandler> m_firstMedia;
  IFirstMediaEvent* m_firstMediaListener = nullptr;
};
