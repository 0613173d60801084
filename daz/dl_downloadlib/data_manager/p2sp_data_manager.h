// P2spDataManager: the data manager of a P2SP task and of an HLS segment
// task. Every buffer any pipe receives is committed here into the task's
// DownloadFile; the manager books which ranges came from the origin and
// which from each other resource, so that a block failing verification is
// traced to its source and fetched again (p2sp_data_manager_error.cpp); it
// owns the task checker and receives its results, forwards the file's
// events to the task, feeds the play server's consumers, settles the file
// name from URLs and response headers (p2sp_data_manager_name.cpp) and
// records the task statistics.
//
// The range sets it works on (accepted, written, hashed, verified) are the
// download file's own; the manager keeps no copy. Main thread only.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data_checker/p2sp_task_checker.h"
#include "data_manager/data_manager_interface.h"
#include "data_manager/download_file.h"
#include "data_manager/try_fix_mode.h"
#include "data_manager/data_consumer.h"
#include "utility/speed_calculator.h"

class P2spDataManager : public IDataManager, public ITaskCheckerEvent, public IFileEventListener {
 public:
  // Limits of block error correction.
  static constexpr uint32_t BLOCK_ERROR_TIMES_LIMIT = 5;
  static constexpr int32_t kOriginErrorLimit = 6;
  static constexpr uint32_t kOriginRetryTimes = 7;
  static constexpr size_t kHttpHeaderReportMax = 51200;

  // The task's form: makes and owns the task's download file.
  P2spDataManager(IDataManagerEvent* event, uint64_t taskId, uint32_t reportId,
                  SpeedCalculator& speed, TaskIndexInfo* indexInfo);
  // Over a download file made by the caller (not owned); no index info, no
  // settings read, no data calculation.
  P2spDataManager(IDataManagerEvent* event, uint64_t taskId, uint32_t reportId,
                  SpeedCalculator& speed, DownloadFile* file);
  ~P2spDataManager() override;
  P2spDataManager(const P2spDataManager&) = delete;
  // The try-fix mode of every data manager made afterwards (null: the
  // default handling).
  static void SetTryFixModeFactory(TryFixModeFactory factory);
  // The GCID rule of every data manager made afterwards: -1 the engine's
  // own; 0 / 1 the host build's, without / with the GCID waiting for the
  // BCID checks.
  static void SetGcidAfterBcidForm(int form);
  P2spDataManager& operator=(const P2spDataManager&) = delete;

  // --- IDataManager ---
  int GetUncompleteRangeQueue(RangeQueue& out) override;
  int GetRecvedRangeQueue(RangeQueue& out) override;
  int CommitWriteOperator(IResource* res, char** buf, uint64_t pos, uint64_t len) override;
  int GetWritedRangeQueue(RangeQueue& out) override;
  int GetCheckedRangeQueue(RangeQueue& out) override;
  int GetDownFileForRead(DownloadFile*& out) override;
  int OnExternalCheckedError(const range& r) override;
  int GetCheckInfo(std::string& cid, std::string& gcid, std::string& bcid) override;
  int GetCheckInfo(std::string& cid, std::string& gcid) override;
  void SetLimitedBcidCheckRange(bool limited, const RangeQueue& ranges) override;
  void SetTaskSize(uint64_t size) override;
  void ResetTaskSize() override;
  void InvalidOrigin() override;
  void InvalidMultiSource() override;
  int GetErrorCode() const override { return 0; }
  void SetFileName(const std::string& path) override;
  void SetExpectName(const std::string& name) override { m_file->m_expectFileName = name; }
  std::string GetExpectName() override { return m_file->m_expectFileName; }
  void SetFinalName(const std::string& name) override { m_file->m_finalName = name; }
  std::string GetFinalName() override { return m_file->m_finalName; }
  std::string GetFileName() override { return m_file->m_fileName; }
  uint64_t GetFileSize() override { return m_file->m_fileSize; }
  void SetOriginalUrl(const std::string& url) override;
  void ChangeOriginalUrl(const std::string& url) override;
  void GetDownloadDataInfo(uint64_t& fileSize, uint64_t& recvBytes, uint64_t& writtenBytes,
                           uint64_t& speed) override;
  void Stop() override;
  void LoadCfg(bool checkUrl) override { m_file->loadCfg(checkUrl); }
  void SetCheck(bool on) override;
  void TryCalculatorBcid() override {}
  void AbandonRecvedData(IResource* res) override;
  void AbandonRecvedData(const std::vector<IResource*>& resources) override;
  uint64_t GetErrorBytes() override { return m_errorBytes; }
  void GetErrorRangeMap(ErrorRangeMap** out) override { *out = &m_errorMap; }
  void NotifyLoadCfgSucc() override;
  void ResetFileInfo() override { m_file->ClearReset(); }
  int OpenFile() override;
  void SetUrlQuickInfo(TaskUrlQuickInfo* info) override { m_quickInfo = info; }
  void OnHttpGetHeader(HttpResource* res, int httpStatus, int result,
                       RCPtr<HttpResponseHeader> header) override;
  void UpdateVodConsumerSet(IDataConsumer* consumer) override;
  void SetDataConsumer(IDataConsumer* consumer, bool remove) override;
  int GetPriorRangeQueue(RangeQueue& out, int& sessionId) override;
  uint64_t GetPlayDuration() override;
  void GetTaskLocalFileInfo(uint64_t& size, std::string& cid, std::string& gcid,
                            std::string& path) override;
  void UpdateExternalChecked(const RangeQueue& ranges) override;
  void GetExternalChecked(RangeQueue& out) override { out = m_file->m_rqCheckedBT; }
  void EnableExternalCheck() override { m_file->m_externalCheck = true; }
  std::string GetSuffixName() override { return DownloadFile::GetDataFileNameWithSuffix(""); }
  bool IsFirstMediaDone() override { return m_file->IsFirstMediaDone(); }
  void SetMediaHeadRangeCount(uint32_t count) override { m_file->SetMediaHeadRangeCount(count); }
  void AddMediaHeadRange(const RangeQueue& ranges) override { m_file->AddMediaHeadRange(ranges); }
  void SetStartFileSize(uint64_t size) override { m_startFileSize = size; }
  void SetDataFileMode(DataFileMode mode) override;
  bool IsNoDataFileMode() override { return m_dataFileMode == kDataFileModeNoData; }
  bool IsPartDataFileMode() override { return m_dataFileMode == kDataFileModePart; }
  void SetDataFileAllocMode(FILE_ALLOC_MODE mode) override { m_file->SetDataFileAllocMode(mode); }
  void SetAllowChangeToNoData() override;
  void tryDropCacheOverweight() override;
  void SetNeedCheckByCid(bool on) override;
  bool GetNeedCheckByCid() override { return m_needCheckByCid; }
  bool IsCidCheckState() override;
  void Init() override;
  void Uninit() override;
  void StatOnStop() override { m_file->StatOnStop(); }

  // --- IFileEventListener ---
  void OnFileWrite(PAL_FS_WRITEV_INFO* items, unsigned count, uint64_t pos, uint64_t len) override;
  void OnFileOpFinish(int code, std::string text) override;
  void OnLoadCfg(int code, bool cfgError) override;

  // --- ITaskCheckerEvent ---
  void OnCheckBcidResult(const range& r, int result) override;
  void OnCalcedGcid(const std::string& gcid) override;
  void OnCalcedCid(const std::string& cid) override;

  virtual void CreateTaskCheckerAndStart();

  // --- Operations the task calls on the class ---
  void SetTaskId(uint64_t taskId);
  void SetNeedDataCalc(bool on);
  // Turns data calculation off for good, in the manager, its download file
  // and its checker: nothing of the task is hashed or verified.
  void SetNoDataCalc();
  bool NeedDataCalc() const { return m_needDataCalc; }
  // This manager has no special and no priority ranges: false, the queue
  // untouched.
  bool GetSpecialUncompleteRangeQueue(RangeQueue&) { return false; }
  bool GetPriorityUncompleteRangeQueue(RangeQueue&) { return false; }
  bool IsDataAllRecved() const;
  void ResetDownloadInfo();
  void StopCheck();
  void StopWriteDataFile() { m_file->StopWriteDataFile(); }

  // --- File name advice (p2sp_data_manager_name.cpp) ---
  void OnUrlQuickInfoGetFileSize(uint64_t size);
  void TryGetFileNameBy(const std::string& url, int bonus);
  bool HandleAdviceNameWithType(const std::string& name, const std::string& contentType,
                                bool fromOrigin);
  void ReportHttpRespondsHeader(HttpResource* res, int httpStatus, int result,
                                RCPtr<HttpResponseHeader> header);
  const std::string& HttpHeaderReport() const { return m_httpHeaderReport; }

  void OnCheck3CidBcid(bool ok);
  void DropResourceRangeQueue(RangeQueue& dropped);

  // --- Block error correction (p2sp_data_manager_error.cpp) ---
  bool HandleCheckBlockError(const range& r);
  void HandleWholeOriginBlockError(const range& r);
  void HandlePartOriginBlockError(const range& r);
  uint32_t HandleNotOriginBlockError(const range& r);
  void CheckErrorBlockComeFrom(const range& r, ErrorCorrectInfo& entry);
  void RemoveResFromErrorBlockMap(IResource* res);
  // The error byte limit at which the task fails (111181).
  static uint64_t ErrorByteLimit(uint64_t countedSize);

  // --- Read access for the dispatchers and tests ---
  DownloadFile* File() const { return m_file; }
  TaskChecker* Checker() const { return m_checker; }
  const RangeQueue& OriginRanges() const { return m_originRanges; }
  const std::map<IResource*, RangeQueue>& ResourceRanges() const { return m_resourceRanges; }
  IResource* LastOriginResource() const { return m_lastOriginRes; }
  bool CfgErrorFlag() const { return m_cfgError; }
  ITryFixMode* TryFixMode() const { return m_tryFix.get(); }
  TaskIndexInfo* IndexInfo() const { return m_indexInfo; }
  TaskChecker* TaskCheckerOf() const { return m_checker; }
  uint64_t TaskId() const { return m_taskId; }
  uint32_t ReportId() const { return m_reportId; }
  uint32_t Check3CidCount() const { return m_3cidVerifiedBlocks; }

 private:
  void StatSet(const char* key, const std::string& value);
  void StatAdd(const char* key, int64_t value);
  void StatSetNum(const char* key, int64_t value);
  std::vector<IDataConsumer*> LiveConsumers() const;
  void NoticeStop(TaskStopType type);
  // The resource's error books: error ranges += r, error count += 1, and
  // no entry of the error map keeps it as suspect.
  void Blame(IResource* res, const range& r);
  // Whether a non-range origin's data reaches the block (it cannot fetch
  // the block again without fetching everything before it).
  bool OriginCannotCorrect(const range& r);
  // Overlapping non-origin resources of r; the last one in pointer order.
  uint32_t CountOverlappingResources(const range& r, IResource** last);

  IDataManagerEvent* m_event;
  uint64_t m_taskId;
  uint32_t m_reportId;
  TaskChecker* m_checker = nullptr;
  DownloadFile* m_file;
  bool m_ownsFile;
  RangeQueue m_originRanges;
  std::map<IResource*, RangeQueue> m_resourceRanges;
  ErrorRangeMap m_errorMap;
  uint64_t m_errorBytes = 0;
  std::list<IDataConsumer*> m_consumers;
  uint64_t m_startFileSize = 0;
  SpeedCalculator& m_speed;
  TaskIndexInfo* m_indexInfo;
  IResource* m_lastOriginRes = nullptr;
  TaskUrlQuickInfo* m_quickInfo = nullptr;
  bool m_cfgError = false;
  std::string m_httpHeaderReport;
  DataFileMode m_dataFileMode = kDataFileModeNormal;
  bool m_needDataCalc = false;
  bool m_needCheckByCid = false;
  uint32_t m_3cidVerifiedBlocks = 0;
  uint32_t m_originCheckMaxBlocks = 0;
  std::unique_ptr<ITryFixMode> m_tryFix;
};
