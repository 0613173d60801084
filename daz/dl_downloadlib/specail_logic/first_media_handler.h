// FirstMediaHandler: brings a file's media head early. The first-media
// server keeps, for a file known by its GCID, a side file "<GCID>.che" of
// chosen blocks with their positions in the file; the handler reads it on
// one pipe of its own, writes each block into the task's file at its
// position (one posted write per piece, on a later turn of the thread) and
// at the end hands the data manager the byte ranges it brought.
//
// The side file: a 32-byte information head ("VAHD", version 1, unit count,
// 20 bytes not read), then units of a 17-byte head (block position, block
// size, one byte not read) and the block's bytes; numbers big-endian. A
// block must lie wholly inside the file: its position and size are checked
// without overflow. A piece whose buffer cannot be allocated is dropped: it
// is never written and never counted among the head ranges.
//
// Engine main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "resource/data_manager_write_data.h"
#include "data_pipe/data_pipe_events.h"
#include "resource/resource.h"
#include "specail_logic/first_media_state.h"
#include "utility/data_memory_manager.h"
#include "utility/pal_asyn_event.h"
#include "utility/range_queue.h"

class IDataManager;
class ResourceBuilder;

// What the handler asks of the task's data manager.
class IFirstMediaStore {
 public:
  virtual ~IFirstMediaStore() = default;
  virtual void SetMediaHeadRangeCount(uint32_t count) = 0;
  virtual void AddMediaHeadRange(const RangeQueue& ranges) = 0;
  // Takes the buffer.
  virtual int CommitWriteOperator(IResource* res, char** buffer, uint64_t pos, uint64_t len) = 0;
  virtual void AbandonRecvedData(IResource* res) = 0;
};

class IFirstMediaEvent {
 public:
  virtual ~IFirstMediaEvent() = default;
  virtual void OnFirstMediaFinish(int code) = 0;
};

class FirstMediaHandler : public IDataPipeEvents, public IDataManagerWriteData {
 public:
  static constexpr const char* kDefaultBaseUrl = "http://fmedia.hub.jivcloud.com/";

  FirstMediaHandler(IDataManager* dataManager, IDataMemoryManager* memory,
                    IDataMemoryFree* releaser, ResourceBuilder* builder, const std::string& gcidHex,
                    uint64_t fileSize, uint32_t reportId);
  // The same over any store (tests, tools).
  FirstMediaHandler(IFirstMediaStore* store, IDataMemoryManager* memory, IDataMemoryFree* releaser,
                    ResourceBuilder* builder, const std::string& gcidHex, uint64_t fileSize,
                    uint32_t reportId);
  ~FirstMediaHandler() override;
  FirstMediaHandler(const FirstMediaHandler&) = delete;
  FirstMediaHandler& operator=(const FirstMediaHandler&) = delete;

  // The side file's address: the "first_media"/"base_url" setting (or the
  // default), the GCID in hexadecimal, ".che".
  static std::string FetchUrl(const std::string& gcidHex);

  void SetListener(IFirstMediaEvent* listener) { m_listener = listener; }
  void StartFetch();
  void DoAbandon();
  void DisposeError(int code, int64_t ext);
  void GetFirstMediaState(_FirstMediaState* out) const;
  const std::string& GetFetchUrl() const { return m_url; }
  const RangeQueue& HeadRanges() const { return m_headRanges; }
  uint32_t State() const { return m_state; }
  int32_t ErrorCode() const { return m_errorCode; }
  IResource* Resource() const { return m_resource; }
  // Enters the receiving state as an opened pipe does (tests, tools that
  // feed the side file themselves).
  void BeginReceive() { ResetForOpen(); }

  void OutputDataAndReleaseBuffer(IResource* res, char** buffer, uint64_t pos,
                                  uint32_t len) override;

  void OnOpen(IDataPipe* pipe) override;
  void OnFailed(IDataPipe* pipe, int error) override;
  void OnFileNotExist(IDataPipe* pipe) override;
  void OnAllDataRecved(IDataPipe* pipe, const range& r) override;
  using IDataPipeEvents::OnAllDataRecved;

 private:
  void Init(uint64_t fileSize, const std::string& gcidHex);
  void ResetForOpen();
  void CreateAndOpenDataPipe();
  void ReleaseDataPipe();
  void HandleMediaData(const char* data, uint32_t len);
  void Stat(const char* key, int64_t value);
  uint64_t Endurance() const;

  std::unique_ptr<IFirstMediaStore> m_ownedStore;
  IFirstMediaStore* m_store;
  IDataMemoryManager* m_memory;
  IDataMemoryFree* m_releaser;
  ResourceBuilder* m_builder;
  IFirstMediaEvent* m_listener = nullptr;
  bool m_settingsLoaded = false;
  uint32_t m_maxBlockCount = 1024;
  uint32_t m_maxBlockSize = 20971520;
  uint64_t m_maxBlock = 0;
  int32_t m_errorCode = 0;
  uint64_t m_startTime = 0, m_stopTime = 0;
  IResource* m_resource = nullptr;
  IDataPipe* m_pipe = nullptr;
  std::string m_url;
  uint32_t m_failures = 0;
  uint32_t m_reportId;
  uint64_t m_fileSize = 0;
  unsigned char m_head[32] = {};
  uint64_t m_headBytes = 0;
  uint32_t m_state = 0;
  uint32_t m_expectedUnits = 0, m_receivedUnits = 0;
  uint64_t m_blockPos = 0, m_blockSize = 0;
  RangeQueue m_headRanges;
  SdAsynEventManager m_writes;
};
