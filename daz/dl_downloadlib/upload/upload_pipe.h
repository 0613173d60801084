// UploadPipe: one remote downloader as the upload manager sees it. The
// manager opens it, accepts or rejects it, hands it its file and the shared
// quota, and closes and deletes it; the pipe reports errors through its
// UploadPipeEvent.
#pragma once

#include <cstdint>
#include <string>

#include "upload/data_reader.h"
#include "upload/quota_controller.h"
#include "task_stat/upload_pipe_stat_source.h"

class UploadPipe;

class UploadPipeEvent {
 public:
  virtual ~UploadPipeEvent() = default;
  virtual void OnUploadPipeError(UploadPipe* pipe, int32_t code) = 0;
};

// Its counters go into the statistics of the task it serves.
class UploadPipe : public DataReaderEvent, public QuotaRequester, public UploadPipeStatSource {
 public:
  ~UploadPipe() override = default;
  virtual int32_t Open() = 0;
  virtual int32_t Stop() = 0;
  virtual int32_t Close() = 0;
  virtual int32_t Accept() = 0;
  virtual int32_t Reject(uint8_t reason) = 0;
  virtual void SetPureUpload(bool on) { m_pureUpload = on; }
  // Whether the pipe may send now.
  virtual bool CanUpload() = 0;
  virtual bool IsIPv6() const = 0;
  // How long up to `nowMs` (ms ticks) the peer has taken nothing although
  // it could have: it neither reads what was sent nor asks for more; -1
  // while it is not holding back (what it waits for is on our side). Such a
  // pipe only holds an upload slot.
  virtual int64_t StalledMs(uint64_t nowMs) const {
    (void)nowMs;
    return -1;
  }
  // Whether it has been stalled for `limitMs` or longer.
  bool IsStalled(uint64_t nowMs, uint64_t limitMs) const {
    const int64_t stalled = StalledMs(nowMs);
    return stalled >= 0 && static_cast<uint64_t>(stalled) >= limitMs;
  }

  void SetEventListener(UploadPipeEvent* listener) { m_listener = listener; }
  void SetUploadFile(DataReader* file) { m_uploadFile = file; }
  DataReader* GetUploadFile() const { return m_uploadFile; }
  void SetSpeedController(QuotaController* quota) { m_quota = quota; }
  bool IsPureUpload() const { return m_pureUpload; }
  const std::string& GetGcid() const { return m_gcid; }
  // The file the peer asked for, when its owner identified it.
  void SetGcid(const std::string& gcid) { m_gcid = gcid; }
  uint64_t UploadedBytes() const { return m_uploadedBytes; }
  uint64_t GetPipeId() const { return m_pipeId; }

 protected:
  UploadPipeEvent* m_listener = nullptr;
  DataReader* m_uploadFile = nullptr;
  QuotaController* m_quota = nullptr;
  uint64_t m_pipeId = 0;
  uint64_t m_timerId = 0;
  std::string m_gcid;
  bool m_pureUpload = false;
  uint64_t m_uploadedBytes = 0;
};
