// What a download dispatcher asks of the task it serves. IDispatcherTask is
// shared by the P2SP task and the HLS sub-task; each adds its own part.
#pragma once

#include <cstdint>
#include <string>

#include "utility/pal_socket.h"
#include "utility/range_queue.h"

class IResource;
class HttpResource;
class SpeedCalculator;

class IDispatcherTask {
 public:
  virtual ~IDispatcherTask() = default;
  // Ends the task with the code (text empty from the dispatchers).
  virtual void NotifyTaskFinish(int code, const std::string& text) = 0;
  virtual void OnRecvBytes(IResource* res, const range& r) = 0;
  virtual void OnOriginFirstResponse(IResource* res, bool hasSize, uint64_t size,
                                     bool sizeFromBody) = 0;
  virtual void OnHttpGetHeader(uint64_t size, HttpResource* res, int status) = 0;
  virtual void OnOriginResourceResponse(IResource* res, int code) = 0;
  virtual void AbandonResourceExceptOrigin() = 0;
  virtual void ResetFileSizeByCompress(uint64_t size) = 0;
  // Millisecond tick at which the task started.
  virtual uint64_t GetTaskStartTick() = 0;
};

class SpeedControllerInjector;

class IP2spDispatcherTask : public IDispatcherTask {
 public:
  // The task's speed controllers (none: null).
  virtual SpeedControllerInjector* GetDispatcherSpeedInjector() { return nullptr; }
  // The task has been without pipes or data for a while.
  virtual void OnNeedMoreResource() = 0;
  virtual void OnOriginResGetIpAddress(const PAL_IPADDR& address) = 0;
  virtual void OnHttpResSchemaChange(IResource* res, const std::string& url) = 0;
  // The task asked its origin's peer certificate to be verified.
  virtual bool IsOriginResNeedVerifyPeer() = 0;
  virtual void TryReportInvalidPeer(const std::string& cid, const std::string& gcid,
                                    const std::string& peerId, uint64_t fileSize, uint32_t ipv4,
                                    bool pcdn) = 0;
  // Non-zero on failure.
  virtual int32_t TryReportInvalidPeerIPv6(const std::string& gcid, const std::string& peerId,
                                           uint64_t fileSize) = 0;
  virtual SpeedCalculator* GetSpeedCalculator() = 0;
  // Whether a source the task does not hold yet may still arrive (a hub
  // answer on its way, or hubs it may ask); false: the resources it holds
  // are all it will ever have.
  virtual bool MaySourcesArrive() { return true; }
  // The origin's file changed under the download: what was fetched is
  // dropped and the download starts over from the first byte with the
  // file's new `size`. False when the task cannot start over.
  virtual bool StartOverWithChangedOrigin(uint64_t size) {
    (void)size;
    return false;
  }
};

class IHLSDispatcherSubTask : public IDispatcherTask {
 public:
  // Forgets the sub-task's origin resource (it may have been removed).
  virtual void ClearOriginResource() = 0;
};
