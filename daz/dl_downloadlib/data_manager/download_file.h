// DownloadFile: one file being downloaded.
//
// It owns the stored data file, keeps the range sets that say what has been
// accepted, written, hashed and verified, derives the block size of every
// content-id check, decides when the download is complete and then finishes
// it (closes the data file, settles the config file, moves the data file to
// its final name). Its state survives restarts in the task config file
// (download_file_config.cpp).
//
// A reader's instance (task id and report id both 0) opens the files of a
// task that is not running: it creates nothing, never saves and never counts
// as complete.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <json/value.h>

#include "data_manager/data_file.h"
#include "data_manager/data_file_owner.h"
#include "data_manager/task_index_info.h"
#include "utility/range_queue.h"
#include "utility/qj_errno.h"

// Result codes.
constexpr int32_t kDownloadFileErrPosInvalid =
    QJ_ERR_WRITE_POS_INVALID;  // data at or beyond the file size
constexpr int32_t kDownloadFileErrNothingNew = QJ_ERR_WRITE_NOTHING_NEW;  // data already accepted
constexpr int32_t kDownloadFileErrFinished = QJ_ERR_WRITE_AFTER_FINISH;   // data after the finish
constexpr int32_t kDownloadFileErrSizeChanged =
    QJ_ERR_FILE_SIZE_CHANGED;  // the size changed: everything reset
constexpr int32_t kDownloadFileErrDiskFull = QJ_ERR_DISK_FULL;
constexpr int32_t kDownloadFileErrToMemory = QJ_ERR_WRITE_TO_MEMORY;
constexpr int32_t kDownloadFileErrWrite = QJ_ERR_WRITE_FAILED;
constexpr int32_t kDownloadFileErrDataMissing = QJ_ERR_DATA_FILE_MISSING;
constexpr int32_t kDownloadFileErrWaste = QJ_ERR_TOO_MUCH_WASTE;
// Largest size taken from a server or the hub: 4 TiB, whose block hashes
// need 40 MiB. Larger sizes would size the hash array beyond any memory.
constexpr uint64_t kDownloadFileMaxSize = 1ULL << 42;

// The download file's events.
class IFileEventListener {
 public:
  virtual ~IFileEventListener() = default;
  // A disk write of [pos, pos+len) succeeded; the items are the written
  // buffers, valid during the call.
  virtual void OnFileWrite(PAL_FS_WRITEV_INFO* items, unsigned count, uint64_t pos,
                           uint64_t len) = 0;
  // 0: finished; otherwise an error code with the system's text.
  virtual void OnFileOpFinish(int code, std::string info) = 0;
  virtual void OnLoadCfg(int code, bool cfgError) = 0;
};

// The values a config file holds (download_file_config.cpp).
struct tagConfigEntity {
  uint64_t FileSize = ~0ULL;
  std::string ExpectFileName;
  std::string Gcid;
  std::string Bcid;
  std::string CalcBcid;
  uint32_t OnlyUseOrigin = 0;
  std::string Url;
  RangeQueue rqWrited;
  RangeQueue rqCalcedBcid;
  RangeQueue rqCheckedBcid;
  RangeQueue rqCheckedBT;
  uint32_t GcidLevel = 0;
  std::string Cid;
  uint32_t ControlFlag = 0;
  uint32_t Suffix = 0;
  uint32_t MediaCount = 0;
  RangeQueue rqMediaHead;
};

// A task's state kept in an older on-disk form, read when a task has no
// config file. Empty by default: such a task loads as having no config.
struct OldConfigForm {
  // 0 with the entity filled, or an error code; nothing on disk changes.
  std::function<int(const std::string& dataPath, tagConfigEntity& entity)> read;
  // Removes the older form; called only once the state read from it is
  // saved in the config file, so a crash in between leaves one of the two.
  std::function<void(const std::string& dataPath)> remove;
};

class DownloadFile;

// How a failed config load treats the task's state (null: the default
// handling). Answers false when the result goes to the listener as it is,
// with the try-fix flag off, and nothing else happens; true when the entity
// (changed as the form sees fit) is applied as a loaded state.
using FailedConfigLoadForm = bool (*)(DownloadFile& file, int code, tagConfigEntity& entity);

class DownloadFile : public DataFileOwner {
 public:
  static void SetFailedConfigLoadForm(FailedConfigLoadForm form);
  static void SetOldConfigForm(OldConfigForm form);
  static const OldConfigForm& GetOldConfigForm();

  DownloadFile(uint64_t taskId, int reportId, IFileEventListener* listener,
               TaskIndexInfo* indexInfo);
  ~DownloadFile() override;

  static uint64_t GetBlockSizeFromFileSize(uint64_t size);
  static uint64_t GetBlockCountFromFileSize(uint64_t size);
  // Largest config file read: some hundred thousand ranges in each list;
  // a larger one reads as a broken config.
  static constexpr uint64_t kMaxConfigBytes = 64u << 20;

  void SetFileName(const std::string& path);
  // 0; 111122 when a set size changed; 111026 for a size above 4 TiB
  // (nothing changes, and the listener hears it).
  int SetFileSize(uint64_t size);
  int reqOpenDataFile(bool async);
  // Takes the buffer over; *buf is null when the call freed it.
  int reqWrite(char** buf, uint64_t pos, uint64_t len, RangeQueue& accepted);
  void reqWriteDataFile();
  void StopWriteDataFile();
  bool IsDownloadComplete();
  void SetDownloadFinished();
  void onCheckResult();
  void HandleRangeError(const range& r);
  void AddCalcedBcid(const range& block, const void* hash, unsigned len);
  // Forgets unverified data of the given ranges (data from a source that is
  // abandoned).
  void RemoveNormalRanges(const RangeQueue& ranges);
  void GetReliableRangeInfo(RangeQueue& out) const;
  // The verified ranges as the host build reads them: the reliable ranges,
  // with `external` false (it knows no externally checked share).
  RangeQueue GetMixtureCheckedRange(bool& external) const {
    external = false;
    RangeQueue out;
    GetReliableRangeInfo(out);
    return out;
  }
  const RangeQueue& GetCheckedRangeList(int kind) const {
    return kind == 1 ? m_rqCheckedBT : m_rqCheckedBcid;
  }
  const RangeQueue& GetCheckedRangeList(RangeQueue& scratch) const;
  // Media head: the ranges a player needs first; the stored file writes them
  // first.
  void SetMediaHeadRangeCount(unsigned count) { m_mediaCount = count; }
  void AddMediaHeadRange(const RangeQueue& ranges);
  bool IsFirstMediaDone() const;
  void MarkFirstMediaDone();
  void StatOnStop();
  virtual void ClearCheckInfo();
  // Forgets everything about the file: ranges, size, the config file and the
  // stored file (a size change, or the task starting over).
  void ClearReset();
  bool CanCheckBcid();
  // The hub's BCID (the index information's).
  const std::string& GetShubBcid() const;
  // Copies the cached bytes of [pos, pos+len) into buf: 0 when one piece
  // covered the whole range, -2 when the single piece starts later, -3 when
  // it starts at pos but is shorter, -1 for no or several pieces.
  int GetFromDataMemory(uint64_t pos, uint64_t len, char* buf);
  // The cached buffers' parts holding all of [pos, pos+len), in order, for
  // reading in place (pin them while another thread reads); false when
  // the main cache does not hold all of it.
  bool GetDataMemoryParts(uint64_t pos, uint64_t len, std::vector<DataBufferPart>& out);
  // The parts of r in the stored file's memory cache (tail cache included).
  RangeQueue RangeOnMemory(const range& r);
  // What the main cache holds and what writes in flight carry: bytes whose
  // buffers the completing write hands to the hash checker.
  RangeQueue RangeBeforeDisk();
  // Lets the stored file drop cache beyond what the task may hold, keeping
  // the ranges in use; the dropped ranges.
  RangeQueue tryDropCacheOverweight(const RangeQueue& keep, int rate);
  // 1: make the data file sparse once it is open.
  void SetDataFileAllocMode(uint32_t mode);
  void GetWritedRangeInfo(RangeQueue& out);
  virtual int64_t reqRead(char* buf, int64_t pos, int64_t len, void (*done)(CompleteParam*),
                          void* user);
  virtual void cancelRead(int64_t msgId);
  bool DisableDataFileSuffix();
  bool IsOpened() { return m_pDataFile != nullptr && m_pDataFile->IsOpened(); }
  bool IsIOBusy() { return m_pDataFile != nullptr && m_pDataFile->IsIOBusy(); }
  // The bytes the stored file takes on disk; 0 without one.
  uint64_t GetDataFileDiskSize() {
    return m_pDataFile != nullptr ? m_pDataFile->getFileDiskSize() : 0;
  }

  // Names.
  std::string getDataFileName() const override;
  static std::string GetDataFileNameWithSuffix(const std::string& path) { return path + ".jvtd"; }
  static std::string GetConfigName(const std::string& path);
  std::string getConfigName() const { return GetConfigName(m_fileName); }

  // Config (download_file_config.cpp).
  void saveCfg(bool now) override;
  virtual bool saveCfgAtOnce();
  void loadCfg(bool checkUrl);
  int parseCfg(Json::Value& root, tagConfigEntity& entity);
  void OnConfigFileLoad(int code, tagConfigEntity& entity);

  // DataFileOwner.
  void respOpenDataFile(int result, std::string sysErr) override;
  void respDataFileWrite(int result, PAL_FS_WRITEV_INFO* items, unsigned count, uint64_t pos,
                         uint64_t len, std::string sysErr) override;
  void dropRangeOnlyFromDataFile(const range& r) override;
  void dropRangeOnlyFromDataFile(const RangeQueue& q) override;
  std::unique_ptr<IDataFileTail> CreateTailFile(DataFile* dataFile) override;

  void SetDataFileMode(uint32_t mode) { m_dataFileMode = mode; }
  uint32_t m_allocMode = 0;
  void SetNeedDataCalc(bool on) { m_needDataCalc = on; }
  void SetSuffixMode(uint32_t mode) { m_suffixMode = mode; }
  void SetUrl(const std::string& url) { m_url = url; }

  IDataFile* m_pDataFile = nullptr;
  std::string m_fileName;
  std::string m_expectFileName;
  std::string m_finalName;
  uint64_t m_lastSaveTick = 0;
  TaskIndexInfo* m_pIndexInfo;
  std::string m_realGcid;
  std::string m_realCid;
  std::string m_calcedBcid;
  std::string m_url;
  uint32_t m_suffixMode = 2;
  RangeQueue m_rqCalcedBcid;
  RangeQueue m_rqCheckedBcid;
  RangeQueue m_rqCheckedBT;
  bool m_externalCheck = false;
  bool m_fullCheck = true;
  uint64_t m_blockCount = 0;
  uint32_t m_finished = 0;
  // The finish removed the config: a stop saves none (nothing records a
  // finished file any more).
  bool m_configGoing = false;
  IFileEventListener* m_pListener;
  uint32_t m_recreateOnOpen = 0;
  uint32_t m_canCheckBcid = 0;
  bool m_firstMediaDone = false;
  uint32_t m_mediaCount = 0;
  RangeQueue m_rqMediaHead;
  bool m_needDataCalc = true;
  int32_t m_noDataSwitch = 0;
  int64_t m_saveInterval = 10000;
  // Written ranges known to be on disk (synced); only these go into the
  // config, so it never claims bytes still in the page cache.
  RangeQueue m_rqSynced;
  // Puts every written range on disk at once (blocking), so the config
  // saved next claims them all.
  void SyncWrittenNow();
  // A stop's record: every written range synced and the config saved and
  // put in place at once. When that record does not reach the disk (a full
  // disk refuses its temporary, a sync fails), the ranges counted as
  // written go back to what the config in place claims: a stopped task
  // never reports bytes that its restart would fetch again.
  void SaveAtStop();

 private:
  void ApplyAllocMode();
  bool IsReader() const { return m_taskId == 0 && m_reportId == 0; }
  // Cuts the written, synced and checked ranges down to what the config
  // `name` on disk claims (nothing when it holds no document).
  void KeepOnlyWhatTheConfigClaims(const std::string& name);
  void addStat(const char* key, uint64_t value, int mode);
  void Finish(const std::string& sysErr, int code);
  void reqDataSync();
  void CancelDataSync();
  // Whether the file is one verification block, all written, so that only
  // its check stands before the finish.
  bool AwaitsOnlyItsOneCheck() const;
  static void OnDataSynced(int32_t code, void* user, const void* record);

  uint64_t m_syncOpId = 0;
  RangeQueue m_syncTarget;
  bool m_savingSynced = false;  // the save that follows a finished sync
  bool m_oldFormRead = false;   // the state came from the older form
  // The last document this object wrote as its config, and under which name;
  // cleared whenever the config is removed, so the next save writes again.
  void ForgetSavedCfg() {
    m_savedCfgName.clear();
    m_savedCfgText.clear();
  }
  std::string m_savedCfgName;
  std::string m_savedCfgText;
  // The URL as the config records it, and the URL it was made from.
  std::string m_recordedUrl;
  std::string m_recordedUrlFor;
};
