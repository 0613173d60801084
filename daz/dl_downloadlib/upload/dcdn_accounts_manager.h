// DcdnAccountsManager: the engine's DCDN accounting. Every block a task
// receives from a DCDN peer is booked to that peer; a report timer (60 s)
// sends the counts to the DCDN hub in batches of at most 512 peers, and a
// batch the hub did not take goes back to the storage to be sent later.
// Counts not yet taken are kept in "dcdncost.info" across runs: read at
// Init, written at Uninit.
//
// One engine-wide object; every call runs on the engine's main thread (the
// timer is that thread's).
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "upload/dcdn_accounts_report.h"
#include "upload/dcdn_accounts_storage.h"

class DcdnAccountsManager : public IDcdnReportCallback {
 public:
  static constexpr uint32_t kReportIntervalMs = 60000;

  static DcdnAccountsManager& Shared();
  DcdnAccountsManager() = default;
  ~DcdnAccountsManager() override;

  // Ignored for 0 bytes or a GCID that is not 20 bytes.
  void AddPeerBytes(const std::string& peerId, uint64_t bytes, uint64_t p2pId,
                    const std::string& gcid);
  // Once: loads the file and starts the report timer.
  void Init();
  // Only when initialised: the batch in flight returns to the storage, the
  // timer stops, the storage is saved (emptied), the flag clears.
  void Uninit();
  bool IsInited() const { return m_inited; }
  // Sends the next batch when a report may go.
  void Report();

  void OnReportCallback(int32_t result) override;

  // The bytes booked to a peer, in the storage and the batch in flight.
  uint64_t PeerBytes(const std::string& peerId) const;
  uint64_t GetReportBytes() const;
  DcdnAccountsStorage& storage() { return m_storage; }
  const std::map<std::string, DownBytesRecord>& sending() const { return m_sending; }
  uint64_t LastBatchBytes() const { return m_lastBatchBytes; }
  uint64_t TimerId() const { return m_timerId; }

 private:
  void StartReportTimer(uint32_t ms);
  void StopReportTimer();
  void SaveSendingBytesRecordToStorage();
  static void OnTimer(uint64_t timerId, void* user1, void* user2);

  std::map<std::string, DownBytesRecord> m_sending;
  DcdnAccountsReport m_report;
  DcdnAccountsStorage m_storage;
  bool m_inited = false;
  uint64_t m_timerId = 0;
  uint64_t m_lastBatchBytes = 0;
};
