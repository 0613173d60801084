// IDataManager: a task's data manager as the task and its dispatchers use
// it; IDataManagerEvent: what the task hears from it.
//
// Every buffer a pipe receives is committed through the data manager into
// the task's download file; it books which source sent which range, hands
// verification failures to block error correction and feeds the play
// server's consumers. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "data_manager/error_correct_info.h"
#include "data_manager/dispatcher_data_manager.h"
#include "utility/pal_asyn_event.h"
#include "utility/range_queue.h"

class DownloadFile;
class HttpResource;
class HttpResponseHeader;
class IDataConsumer;
class IResource;
struct TaskUrlQuickInfo;

// 0 a data file, 1 a data file without tail, 2 no data file (memory only).
using DataFileMode = uint32_t;
constexpr DataFileMode kDataFileModeNormal = 0;
constexpr DataFileMode kDataFileModePart = 1;
constexpr DataFileMode kDataFileModeNoData = 2;
using FILE_ALLOC_MODE = uint32_t;

class IDataManagerEvent {
 public:
  virtual ~IDataManagerEvent() = default;
  // Ends the task with the code (0 success).
  virtual void NotifyTaskFinish(int code, const std::string& text) = 0;
  // The config load ended; the task may change the config-error flag.
  virtual void NotifyLoadCfg(int code, bool& cfgError) = 0;
  // A failed block; res is the resource blamed for it, or null.
  virtual void NotifyErrorBlock(IResource* res, const range& r) = 0;
  // The ranges on disk after each disk write.
  virtual void onFileWrite(const RangeQueue& written) {}
  virtual void NotifyWholeOriginBlockError() = 0;
  virtual void NotifyHasErrorBlock() = 0;
  virtual void NotifyOriginErrorTooMuch() = 0;
  virtual void NotifyCheck3CidBlockFinish() = 0;
};

// The dispatcher's view is a part of it: a task hands its data manager to
// its dispatcher as it is.
class IDataManager : public IDispatcherDataManager {
 public:
  ~IDataManager() override = default;

  int GetUncompleteRangeQueue(RangeQueue& out) override = 0;
  int GetRecvedRangeQueue(RangeQueue& out) override = 0;
  // Takes the buffer over (*buf may be null afterwards); always 0.
  virtual int CommitWriteOperator(IResource* res, char** buf, uint64_t pos, uint64_t len) = 0;
  virtual int GetWritedRangeQueue(RangeQueue& out) = 0;
  virtual int GetCheckedRangeQueue(RangeQueue& out) = 0;
  virtual int GetDownFileForRead(DownloadFile*& out) = 0;
  virtual int OnExternalCheckedError(const range& r) = 0;
  virtual int GetCheckInfo(std::string& cid, std::string& gcid, std::string& bcid) = 0;
  virtual int GetCheckInfo(std::string& cid, std::string& gcid) = 0;
  virtual void SetLimitedBcidCheckRange(bool limited, const RangeQueue& ranges) = 0;
  virtual void SetTaskSize(uint64_t size) = 0;
  virtual void ResetTaskSize() = 0;
  virtual void InvalidOrigin() = 0;
  virtual void InvalidMultiSource() = 0;
  virtual int GetErrorCode() const = 0;
  virtual void SetFileName(const std::string& path) = 0;
  virtual void SetExpectName(const std::string& name) = 0;
  virtual std::string GetExpectName() = 0;
  virtual void SetFinalName(const std::string& name) = 0;
  virtual std::string GetFinalName() = 0;
  virtual std::string GetFileName() = 0;
  virtual uint64_t GetFileSize() = 0;
  virtual void SetOriginalUrl(const std::string& url) = 0;
  virtual void ChangeOriginalUrl(const std::string& url) = 0;
  void GetDownloadDataInfo(uint64_t& fileSize, uint64_t& recvBytes, uint64_t& writtenBytes,
                           uint64_t& speed) override = 0;
  virtual void Stop() = 0;
  virtual void LoadCfg(bool checkUrl) = 0;
  virtual void SetCheck(bool on) = 0;
  virtual void TryCalculatorBcid() = 0;
  void AbandonRecvedData(IResource* res) override = 0;
  virtual void AbandonRecvedData(const std::vector<IResource*>& resources) = 0;
  virtual uint64_t GetErrorBytes() = 0;
  void GetErrorRangeMap(ErrorRangeMap** out) override = 0;
  virtual void NotifyLoadCfgSucc() = 0;
  virtual void ResetFileInfo() = 0;
  virtual int OpenFile() = 0;
  virtual void SetUrlQuickInfo(TaskUrlQuickInfo* info) = 0;
  void OnHttpGetHeader(HttpResource* res, int httpStatus, int result,
                       RCPtr<HttpResponseHeader> header) override = 0;
  virtual void UpdateVodConsumerSet(IDataConsumer* consumer) = 0;
  virtual void SetDataConsumer(IDataConsumer* consumer, bool remove) = 0;
  int GetPriorRangeQueue(RangeQueue& out, int& sessionId) override = 0;
  uint64_t GetPlayDuration() override = 0;
  virtual void GetTaskLocalFileInfo(uint64_t& size, std::string& cid, std::string& gcid,
                                    std::string& path) = 0;
  virtual void UpdateExternalChecked(const RangeQueue& ranges) = 0;
  virtual void GetExternalChecked(RangeQueue& out) = 0;
  virtual void EnableExternalCheck() = 0;
  virtual std::string GetSuffixName() = 0;
  virtual bool IsFirstMediaDone() = 0;
  virtual void SetMediaHeadRangeCount(uint32_t count) = 0;
  virtual void AddMediaHeadRange(const RangeQueue& ranges) = 0;
  virtual void SetStartFileSize(uint64_t size) = 0;
  virtual void SetDataFileMode(DataFileMode mode) = 0;
  bool IsNoDataFileMode() override = 0;
  bool IsPartDataFileMode() override = 0;
  virtual void SetDataFileAllocMode(FILE_ALLOC_MODE mode) = 0;
  virtual void SetAllowChangeToNoData() = 0;
  void tryDropCacheOverweight() override = 0;
  virtual void SetNeedCheckByCid(bool on) = 0;
  virtual bool GetNeedCheckByCid() = 0;
  virtual bool IsCidCheckState() = 0;
  virtual void Init() = 0;
  virtual void Uninit() = 0;
  virtual void StatOnStop() = 0;
};
