// The task checker: verifies one download file block by block against the
// hub's BCID and computes its own GCID and CID once the data allows.
//
// TaskChecker drives its checkers from a 300 ms timer (forced passes, then a
// comparison), from file writes and from their completions; P2spTaskChecker
// owns the BCID, GCID and CID checkers (only with data calculation on),
// stores block digests in the download file and compares them with the
// hub's. Each run of matching or mismatching blocks reaches the data manager
// as a posted OnCheckBcidResult notice; a new comparison waits until every
// notice has run, so no run is reported twice.
//
// Stopped is final. Task thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "data_checker/bcid_checker.h"
#include "data_checker/cid_checker.h"
#include "data_checker/gcid_checker.h"
#include "utility/pal_asyn_event.h"
#include "utility/pal_fs.h"

class ITaskCheckerEvent {
 public:
  // result 1: the run matches the hub's BCID; 0: it does not.
  virtual void OnCheckBcidResult(const range& r, int result) = 0;
  virtual void OnCalcedGcid(const std::string& gcid) = 0;
  virtual void OnCalcedCid(const std::string& cid) = 0;

 protected:
  ~ITaskCheckerEvent() = default;
};

class TaskChecker : public ICheckerEvent {
 public:
  TaskChecker(DownloadFile* file, ITaskCheckerEvent* event, uint32_t reportId);
  virtual ~TaskChecker();
  TaskChecker(const TaskChecker&) = delete;
  TaskChecker& operator=(const TaskChecker&) = delete;

  // One pass, then the 300 ms timer.
  virtual void Start();
  // Final: the timer goes, all work is cancelled, pending notices dropped.
  virtual void Stop();
  virtual bool IsChecking() = 0;
  virtual void TryToCalc(bool force) = 0;
  virtual void CancelCalc() = 0;
  virtual void CancelCalcRelevant(const RangeQueue& ranges) = 0;
  virtual void TryToCheck() = 0;
  // The file size was reset: notices, work and the hashed and checked
  // ranges go.
  virtual void ResetCheckInfo();
  virtual void OnFileWrite(PAL_FS_WRITEV_INFO* items, uint32_t count, uint64_t pos,
                           uint64_t len) = 0;

  void StartTimer();
  void CancelTimer();
  void OnTimer();
  bool IsStopped() const { return m_stopped; }
  size_t PendingNoticeCount() const { return m_asynEvents.EventCount(); }

 protected:
  DownloadFile* m_pFile;
  ITaskCheckerEvent* m_pEvent;
  uint32_t m_reportId;
  uint64_t m_timerId = 0;
  bool m_stopped = false;
  SdAsynEventManager m_asynEvents;
};

class P2spTaskChecker : public TaskChecker {
 public:
  P2spTaskChecker(DownloadFile* file, ITaskCheckerEvent* event, uint32_t reportId,
                  bool needDataCalc);
  // The host build's form: the BCID, GCID and CID checkers exist only with
  // `withCheckers`; the GCID checker takes `gcidAfterBcid`.
  P2spTaskChecker(DownloadFile* file, ITaskCheckerEvent* event, uint32_t reportId,
                  bool gcidAfterBcid, bool withCheckers);
  ~P2spTaskChecker() override;

  void OnCheckerCalcFinish(int error, uint32_t type, const range& r, uint64_t size,
                           const std::string& digest) override;
  bool IsChecking() override;
  void TryToCalc(bool force) override;
  void CancelCalc() override;
  void CancelCalcRelevant(const RangeQueue& ranges) override;
  void TryToCheck() override;
  void OnFileWrite(PAL_FS_WRITEV_INFO* items, uint32_t count, uint64_t pos, uint64_t len) override;

  void SetNeedDataCalc(bool on);
  void SetLimitedBcidCheckRange(bool limited, const RangeQueue& ranges);
  void CheckBcidCorrect();
  // After a check notice ran: what its result makes possible starts now
  // rather than at the checker's next timer. Blocks hashed while notices
  // waited are compared once the last of them ran, and once every block
  // passed, the file's GCID and CID are computed.
  void AfterNotice();
  // Compares the hashed, unchecked blocks outside `skip` with the hub's.
  void CompareBlocks(const RangeQueue& skip);

  BcidChecker* bcidChecker() const { return m_bcid.get(); }
  GcidChecker* gcidChecker() const { return m_gcid.get(); }
  CidChecker* cidChecker() const { return m_cid.get(); }

  // A posted check result; runs OnCheckBcidResult on the listener.
  class AsynNotifyCheckResult : public IAsynEvent {
   public:
    AsynNotifyCheckResult(P2spTaskChecker* owner, ITaskCheckerEvent* listener, int result,
                          const range& r)
        : m_owner(owner), m_listener(listener), m_result(result), m_range(r) {}
    void do_execute() override {
      m_listener->OnCheckBcidResult(m_range, m_result);
      m_owner->AfterNotice();
    }
    const range& Range() const { return m_range; }

   private:
    P2spTaskChecker* m_owner;
    ITaskCheckerEvent* m_listener;
    int m_result;
    range m_range;
  };

 private:
  void CreateCheckers();

  bool m_needDataCalc;
  // -1: the engine's GCID rule; else the host build's flag.
  int m_gcidAfterBcid = -1;
  // A comparison was put off while notices waited.
  bool m_recheck = false;
  // What the last comparison gave notice of.
  RangeQueue m_noticed;
  std::unique_ptr<BcidChecker> m_bcid;
  std::unique_ptr<GcidChecker> m_gcid;
  std::unique_ptr<CidChecker> m_cid;
};
