// ReadDownloadFile: one way for the play server and the upload side to read
// a task's file, whether the task runs or not. While the task runs the
// reader is attached to the task's own DownloadFile (not owned); when the
// task is stopped or finished it makes a DownloadFile of its own for the
// same path, loads the task's config through it and reads through that.
// Switching between the two cancels the reads in progress (each completes
// with 9981) and then tells every caller to start again.
//
// Three states: detached (no file), attached (the task's file), own (a
// file the reader made). Main thread only; callbacks may start new reads.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "data_manager/download_file.h"

class IReadDownloadFileCallback {
 public:
  virtual ~IReadDownloadFileCallback() = default;
  // A read completed (result 0), failed (other codes) or was cancelled by a
  // switch (9981). The record is valid during the call only; its `user` is
  // the caller's pointer given to reqRead, its `gotRanges` what was filled.
  virtual void OnDownloadFileRead(int64_t id, CompleteParam* result) = 0;
  // The reader switched files; pending reads were completed with 9981.
  virtual void OnDownloadFileRefresh() = 0;
};

class ReadDownloadFile : public IFileEventListener {
 public:
  struct ReadInfo {
    ReadDownloadFile* owner = nullptr;
    IReadDownloadFileCallback* callback = nullptr;
    int64_t id = -1;
    void* user = nullptr;
    char* buffer = nullptr;
    int64_t pos = 0;
    int64_t len = 0;
  };

  // For a task that is not running: opens the file at path through a
  // download file of the reader's own.
  explicit ReadDownloadFile(const std::string& path);
  // Attached to a running task's download file (not owned).
  explicit ReadDownloadFile(DownloadFile* file);
  // Nothing attached yet.
  ReadDownloadFile();
  ~ReadDownloadFile() override;
  ReadDownloadFile(const ReadDownloadFile&) = delete;
  ReadDownloadFile& operator=(const ReadDownloadFile&) = delete;

  // The read id, or a negative code (-1 without a callback or a file).
  int64_t reqRead(char* buf, range r, IReadDownloadFileCallback* cb, void* user);
  // Forgets a pending read; no callback.
  void cancelRead(int64_t id);
  bool hasFileSize() const;
  // Whether the reader may be served from the download file's memory cache
  // (the host build's switch; off until set).
  void setCacheRead(bool on) { m_cacheRead = on; }
  bool isCacheRead() const { return m_cacheRead; }
  // All ones when nothing is attached or the size is not set.
  uint64_t getFileSize() const;
  // The first accepted piece within r; (0, 0) when none.
  range canRead0(range r) const;
  // The part of r from r.pos on whose write to the data file has completed
  // (or that a reader of a file nobody writes found there); (0, 0) when
  // r.pos is not. Such bytes may be read from the data file directly, by
  // any thread: a completed write is seen by every later read of the file,
  // synced or not. A write still under way, cancelled or failed is not part of it.
  range inDataFileAt(range r) const;
  // The stored data file's path; empty when nothing is attached.
  std::string dataFileName() const;
  const RangeQueue& ownedDataRanges() const;
  void writedRanges(RangeQueue& out) const;
  void checkedRanges(RangeQueue& out) const;
  void reliableRanges(RangeQueue& out) const;
  void changeToRunningTask(DownloadFile* file);
  void changeToNoneTask();
  void interSetDownloadFile(DownloadFile* file);

  bool isAttached() const { return m_pDownloadFile != nullptr; }
  bool ownsDownloadFile() const { return m_pOwnIndexInfo != nullptr; }
  const std::string& fileName() const { return m_fileName; }

  // IFileEventListener.
  void OnFileWrite(PAL_FS_WRITEV_INFO*, unsigned, uint64_t, uint64_t) override {}
  void OnFileOpFinish(int, std::string) override {}
  void OnLoadCfg(int code, bool cfgError) override;

 private:
  struct RdfForCancel {
    IReadDownloadFileCallback* callback;
    int64_t id;
    void* user;
    char* buffer;
    int64_t pos;
    int64_t len;
  };

  void createAndOpenDownloadFile();
  void innerDestroyDownloadFile();
  void dropLoadedFile();
  std::vector<IReadDownloadFileCallback*> pendingCallbacks() const;
  static void OnReadComplete(CompleteParam* param);

  DownloadFile* m_pDownloadFile = nullptr;
  std::string m_fileName;
  TaskIndexInfo* m_pOwnIndexInfo = nullptr;
  // The index record of an own download file that has not yet reported
  // its config load.
  TaskIndexInfo* m_pPendingIndexInfo = nullptr;
  std::map<int64_t, ReadInfo*> m_reads;
  bool m_loading = false;
  bool m_dropAfterLoad = false;
  bool m_cacheRead = false;
};
