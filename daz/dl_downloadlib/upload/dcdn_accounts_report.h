// DcdnAccountsReport: one DCDN upload statistics report at a time, and its
// outcome for the accounts manager.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "query/dcdn_upload_stat.h"
#include "query/hub_protocol.h"

class IDcdnReportCallback {
 public:
  virtual ~IDcdnReportCallback() = default;
  // 0: the hub took the batch; else the failure.
  virtual void OnReportCallback(int32_t result) = 0;
};

class DcdnAccountsReport : public IQueryHubEvent {
 public:
  DcdnAccountsReport() = default;
  // A report still in flight goes to the hub clients manager, which frees
  // it after its result.
  ~DcdnAccountsReport() override;

  // No report in flight and the network type is 9 or 10.
  bool CheckCanReport() const;
  // -1 for an empty map or one of 0 bytes. Otherwise a new report becomes
  // the one in flight and its UploadStat result is returned; one that fails
  // at once is dropped again, so that the next report may go.
  int32_t Report(std::map<std::string, DownBytesRecord>& records, IDcdnReportCallback* callback);
  bool InFlight() const { return m_command != nullptr; }
  // Forgets the report in flight, unheard (its batch is the caller's).
  void Drop();

  void OnQuerySuccess(IHubProtocol* protocol, ProtocolResponse* response) override;
  void OnQueryFailed(IHubProtocol* protocol, int code) override;

 private:
  void Done(IHubProtocol* protocol, int32_t result);

  ProtocolDcdnUploadStat* m_command = nullptr;
  IDcdnReportCallback* m_callback = nullptr;
};
