// UploadService: seeding as the engine main thread drives it when a host
// build brings its own upload design in place of the engine's upload module
// (the framework library does). The thread starts it once the peer
// transport runs, hands it every trigger that may change whether uploading
// is allowed, and stops it at its end, letting the transport's answers in
// while the service still closes.
//
// Engine main thread only.
#pragma once

#include <cstdint>

class UploadService {
 public:
  virtual ~UploadService() = default;
  // The thread's start-up, after the peer transport.
  virtual void Start() = 0;
  // The thread's end: seeding closes (the answers may still be under way).
  virtual void Stop() = 0;
  // Upload managers that have not yet reported their end.
  virtual bool Closing() const = 0;
  // Once nothing is closing any more, before the service goes.
  virtual void PreDelete() {}
  // Something that bears on uploading changed (the thread's trigger code).
  virtual void OnUploadConditionsChanged(int32_t trigger) = 0;
  // 0 uploading, 1 stopped, 2 the last start failed.
  virtual int32_t GetStatus() const = 0;
  // The seven values of QJGetUploadInfo: bytes, time used and start of the
  // interval, maximum bytes, maximum time, interval, upload speed.
  virtual void GetUploadInfo(uint64_t values[7]) = 0;
};
