// VodDataProvider: the play server's reader of one file, shared by every
// player request for that file.
//
// Three kinds: over a running task's download file (the provider is one of
// the task's data consumers: it says through PriorRange what the players
// need next and hears of new data and of the task's end); over the file
// itself, for a file no running task holds (finished, stopped, or a local
// playlist); and empty, without a file, for tasks that serve their players
// otherwise.
//
// Sessions are kept in two lists: those waiting for data not yet there
// (first) and the others (second). The player that waits steers the
// download, so PriorRange and PriorSessionId look at the first list first.
//
// Engine main thread only.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "data_manager/read_download_file.h"
#include "data_manager/data_consumer.h"

class IVodTask;
class VodClientSession;

class IVodProviderEvent {
 public:
  // The provider left its task (the task ended) and reads the file itself;
  // open responses go on from it.
  virtual void OnProviderDetached(class VodDataProvider* provider) = 0;

 protected:
  ~IVodProviderEvent() = default;
};

class VodDataProvider : public ReadDownloadFile, public IDataConsumer {
 public:
  // Over the file itself.
  VodDataProvider(const char* name, bool notM3u8);
  // Over a running task's download file; joins the task's consumers.
  VodDataProvider(DownloadFile* file, IVodTask* task);
  // Empty: no file.
  VodDataProvider();
  // Leaves the task's consumers.
  ~VodDataProvider() override;

  void SetEvent(IVodProviderEvent* event) { m_event = event; }
  IVodTask* GetTask() const { return m_task; }
  bool IsM3u8() const { return m_m3u8; }
  // A task started that holds this file: read through its download file.
  void AttachTask(DownloadFile* file, IVodTask* task);
  // The task goes away without a stop notice (released).
  void DetachTask();
  // Over a file that the running task `taskId` has not yet written whole
  // (an HLS segment): sessions wait for it as for a task's file size.
  void AwaitFileOf(uint64_t taskId) { m_awaitTaskId = taskId; }
  uint64_t AwaitedTaskId() const { return m_awaitTaskId; }
  // The task no longer fetches the file: it is opened again, whole or not
  // there at all.
  void StopAwaiting();

  void AddSession(VodClientSession* session);
  void RemoveSession(VodClientSession* session);
  // A session now waits for data at its read position (true) or reads.
  void SetSessionWaiting(VodClientSession* session, bool waiting);
  size_t SessionCount() const { return m_waiting.size() + m_reading.size(); }
  const std::list<VodClientSession*>& WaitingSessions() const { return m_waiting; }

  // IDataConsumer.
  bool IsPreopen() override { return false; }
  uint64_t Duration() override { return 0; }
  range PriorRange() override;
  int PriorSessionId() override;
  void NoticeNewData(const range& r) override;
  // Sessions at a position in r may now send it from the data file.
  void NoticeDataWritten(const range& r) override { NoticeNewData(r); }
  void NoticeTaskStop(TaskStopType type) override;
  void NoticeDataDrop() override {}

 private:
  void TellTaskPriorChanged();
  // Tells each of `sessions` still listed that data may be there.
  void Wake(const std::vector<VodClientSession*>& sessions);

  IVodTask* m_task = nullptr;
  uint64_t m_taskId = 0;
  uint64_t m_awaitTaskId = 0;
  bool m_m3u8 = false;
  IVodProviderEvent* m_event = nullptr;
  std::list<VodClientSession*> m_waiting;
  std::list<VodClientSession*> m_reading;
};
