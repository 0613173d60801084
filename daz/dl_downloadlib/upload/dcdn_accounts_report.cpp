/*
 * Sends one statistics command at a time and passes its outcome to the callback. A non-null
 * m_command marks the report in flight and blocks the next; it returns to null on a result, an
 * immediate failure or Drop.
 */
#include "upload/dcdn_accounts_report.h"

#include "query/hub_clients_manager.h"
#include "utility/global_info.h"
#include "utility/singleton_ex.h"

DcdnAccountsReport::~DcdnAccountsReport() {
  if (m_command == nullptr) return;
  HubClientsManager* manager = HubClientsManager::Shared();
  if (manager != nullptr) {
    manager->delegate(m_command);
  } else {
    delete m_command;
  }
  m_command = nullptr;
}

bool DcdnAccountsReport::CheckCanReport() const {
  if (m_command != nullptr) return false;
  const GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance();
  // Without a GlobalInfo the type counts as 0, so no report goes.
  const int32_t type = info != nullptr ? info->GetNetWorkType() : 0;
  return type == 9 || type == 10;
}

int32_t DcdnAccountsReport::Report(std::map<std::string, DownBytesRecord>& records,
                                   IDcdnReportCallback* callback) {
  uint64_t total = 0;
  for (const auto& [key, r] : records) total += r.bytes;
  if (records.empty() || total == 0) return -1;
  m_callback = callback;
  m_command = new ProtocolDcdnUploadStat(this);
  const int32_t ret = m_command->UploadStat(records);
  if (ret != 0) {
    // Nothing was sent and no result will come: the report is not in
    // flight.
    delete m_command;
    m_command = nullptr;
  }
  return ret;
}

void DcdnAccountsReport::Done(IHubProtocol* protocol, int32_t result) {
  // The type is read first because the protocol is deleted below.
  if (protocol == nullptr || protocol->GetProtocolType() != kProtocolDcdnUploadStat) return;
  // Cleared before the callback runs, so that CheckCanReport no longer sees a report in flight
  // from inside it.
  if (protocol == m_command) m_command = nullptr;
  delete protocol;
  if (m_callback != nullptr) m_callback->OnReportCallback(result);
}

void DcdnAccountsReport::OnQuerySuccess(IHubProtocol* protocol, ProtocolResponse*) {
  Done(protocol, 0);
}

void DcdnAccountsReport::OnQueryFailed(IHubProtocol* protocol, int code) { Done(protocol, code); }

void DcdnAccountsReport::Drop() {
  // Deleting null does nothing, so this needs no report in flight.
  delete m_command;
  m_command = nullptr;
}
