// PureUploadReport: the local-resource store's "PureUpload" statistics in
// the framework library. One report is open at a time: opened when the
// store starts, closed and opened anew every "int64_upload_report_interval"
// milliseconds of section "upload" (300000 by default) while the upload
// switch is on, and closed when the store ends. The upload manager counts
// the pipes it opens, the upload pipes count their bytes and, when they
// close, whether they had sent any; the store's own hub reports write their
// counters into the same report.
//
// Installed into the store as its upload statistics form; one process-wide
// instance. Engine main thread only.
#pragma once

#include <cstdint>

#include "Corvekit/framework/upload_rules.h"
#include "cid_store/cid_store.h"

namespace corvekit {

// Where the report takes the upload time from (the upload module).
class UploadTimeSource {
 public:
  virtual ~UploadTimeSource() = default;
  // Brings the running upload time up to date.
  virtual void AddP2pUploadTime() = 0;
  // The upload time not yet reported, and its reset.
  virtual uint64_t GetTotalUploadTimeMs() const = 0;
  virtual void ResetTotalUploadTime() = 0;
};

class PureUploadReport : public CidStoreUploadStatForm {
 public:
  static constexpr int64_t kDefaultReportIntervalMs = 300000;

  static PureUploadReport& Shared();

  void SetUploadTimeSource(UploadTimeSource* source) { m_time = source; }
  void StartReportStat();
  void OnReportStat();
  void StopReportStat();
  void NotifyUploadOnlineStat();
  void NotifyUploadPipeStat(bool ipv6);
  void NotifyUploadBytesStat(unsigned bytes, bool ipv6);
  void NotifyHadUploadBytesPipeStat(bool ipv6);

  uint32_t GetReportId() const { return m_reportId; }
  uint64_t GetTimerId() const { return m_timerId; }
  // The open report's counters, and those of the last report closed.
  const PureUploadCounters& Counters() const { return m_counters; }
  const PureUploadCounters& LastReport() const { return m_last; }

  // CidStoreUploadStatForm.
  void OnStoreInit(CidStoreDBManager* store) override;
  void OnStoreUnInit(CidStoreDBManager* store) override;
  void OnUploadSwitch(CidStoreDBManager* store, bool on) override;

 private:
  bool SwitchOn() const { return m_store != nullptr && m_store->GetUploadSwitch(); }
  void Add(const char* key, uint64_t value);
  void Set(const char* key, uint64_t value);
  static void OnTimer(uint64_t id, void* self, void*);

  CidStoreDBManager* m_store = nullptr;
  UploadTimeSource* m_time = nullptr;
  uint32_t m_reportId = 0;
  uint64_t m_timerId = 0;
  uint64_t m_onlineStart = 0;
  PureUploadCounters m_counters;
  PureUploadCounters m_last;
};

}  // namespace corvekit
