// UploadContext: what the upload pipes and the upload manager report to,
// and ask, the upload module: the bytes and pipes of uploading, whether the
// interval budget still allows it, the upload speed and the shared quota.
//
// Engine main thread only.
#pragma once

#include <cstdint>

class QuotaController;

class UploadContext {
 public:
  virtual ~UploadContext() = default;
  // Bytes just sent to a peer, over which kind of pipe, and whether they
  // are the pipe's first.
  virtual void AddUploadBytes(uint64_t bytes, bool ipv6, bool p2p, bool firstBytes) = 0;
  // The last uploading pipe has gone: the running upload time is closed.
  virtual void AddUploadTime() = 0;
  virtual void OnUploadPipeOpen(bool ipv6, bool p2p) = 0;
  // Whether the interval budget allows uploading on.
  virtual bool CheckUploadControlInfo() = 0;
  // Bytes per second.
  virtual uint64_t GetUploadSpeed() = 0;
  virtual QuotaController* GetUploadSpeedController() = 0;
};
