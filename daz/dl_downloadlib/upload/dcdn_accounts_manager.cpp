/*
 * Books received bytes per peer and sends them off in timed batches. New bytes go into the
 * storage; Report moves a batch into m_sending, and the callback either clears that batch or folds
 * it back into the storage. Load at Init and Save at Uninit carry unsent counts from one run to
 * the next.
 */
#include "upload/dcdn_accounts_manager.h"

#include "utility/pal_timer.h"
#include "utility/slog.h"

namespace {
SLogId s_logId("DcdnAccounts");
}  // namespace

DcdnAccountsManager& DcdnAccountsManager::Shared() {
  static DcdnAccountsManager manager;
  return manager;
}

DcdnAccountsManager::~DcdnAccountsManager() { StopReportTimer(); }

void DcdnAccountsManager::AddPeerBytes(const std::string& peerId, uint64_t bytes, uint64_t p2pId,
                                       const std::string& gcid) {
  if (bytes == 0 || gcid.size() != 20) return;
  m_storage.AddBytesRecord(peerId, DownBytesRecord{bytes, p2pId, gcid});
}

void DcdnAccountsManager::Init() {
  if (m_inited) return;
  m_inited = true;
  m_storage.Load();
  StartReportTimer(kReportIntervalMs);
}

void DcdnAccountsManager::Uninit() {
  if (!m_inited) return;
  // A report still out is forgotten: its batch is kept here instead, and
  // goes again in a later run.
  m_report.Drop();
  // Has to come before Save, which writes the storage only and would miss the batch still in
  // m_sending.
  SaveSendingBytesRecordToStorage();
  StopReportTimer();
  m_storage.Save();
  m_inited = false;
}

void DcdnAccountsManager::Report() {
  // Checked before the batch is loaded, because LoadBytesRecord empties its target first and would
  // wipe a batch still in flight.
  if (!m_report.CheckCanReport()) return;
  m_storage.LoadBytesRecord(m_sending);
  if (m_sending.empty()) return;
  // Taken before sending, since a failure at once empties m_sending.
  m_lastBatchBytes = GetReportBytes();
  const int32_t ret = m_report.Report(m_sending, this);
  if (ret != 0) {
    SLOG_INFO(s_logId, "DCDN report not sent (%d), %zu records kept", ret, m_sending.size());
    SaveSendingBytesRecordToStorage();
  }
}

void DcdnAccountsManager::OnReportCallback(int32_t result) {
  if (result == 0) {
    m_sending.clear();
    return;
  }
  SLOG_INFO(s_logId, "DCDN report failed (%d), %zu records kept", result, m_sending.size());
  SaveSendingBytesRecordToStorage();
}

uint64_t DcdnAccountsManager::PeerBytes(const std::string& peerId) const {
  uint64_t total = 0;
  auto it = m_storage.records().find(peerId);
  if (it != m_storage.records().end()) total += it->second.bytes;
  auto jt = m_sending.find(peerId);
  if (jt != m_sending.end()) total += jt->second.bytes;
  return total;
}

uint64_t DcdnAccountsManager::GetReportBytes() const {
  uint64_t total = 0;
  for (const auto& [key, r] : m_sending) total += r.bytes;
  return total;
}

// Adds rather than overwrites: a peer with 100 bytes in the batch and 23 booked meanwhile ends at
// 123, keeping the p2p id and GCID already in the storage.
void DcdnAccountsManager::SaveSendingBytesRecordToStorage() {
  for (const auto& [key, r] : m_sending) m_storage.AddBytesRecord(key, r);
  m_sending.clear();
}

void DcdnAccountsManager::StartReportTimer(uint32_t ms) {
  QJTimer* timers = qj_get_thread_timer();
  if (timers == nullptr) return;
  m_timerId = timers->StartTimer(ms, false, OnTimer, this, nullptr);
}

void DcdnAccountsManager::StopReportTimer() {
  if (m_timerId == 0) return;
  if (QJTimer* timers = qj_get_thread_timer()) timers->CancelTimer(m_timerId);
  m_timerId = 0;
}

void DcdnAccountsManager::OnTimer(uint64_t, void* user1, void*) {
  auto* self = static_cast<DcdnAccountsManager*>(user1);
  // This timer has fired, so its id is dropped before Report and the restart below stores a new
  // one.
  self->m_timerId = 0;
  self->Report();
  self->StartReportTimer(kReportIntervalMs);
}
