// IResource: one source of a file's data (an origin or server URL, a peer),
// with the data pipes it made; IResourceEvents: what a resource's owner
// hears from it; DataPipeContext: what a pipe is created with.
//
// Everything here runs on the engine's main thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "utility/err_names.h"
#include "utility/pal_asyn_event.h"
#include "utility/pal_socket.h"
#include "utility/range_queue.h"
#include "utility/speed_calculator.h"

class IDataPipe;
class IDataPipeEvents;
class IDataMemoryManager;
class IDataMemoryFree;
class IDataManagerWriteData;
class SpeedControllerInjector;
class HttpResource;
class HttpResponseHeader;

struct DataPipeContext {
  IDataPipeEvents* pipeEvents = nullptr;
  IDataMemoryManager* memoryManager = nullptr;
  IDataMemoryFree* memoryFree = nullptr;
  IDataManagerWriteData* writeData = nullptr;
};

class IResource {
 public:
  // Worst failure seen on the resource's connections.
  enum FailureState {
    kFailNone = 0,
    kFailDns = 1,
    kFailConnect = 2,
    kFailConnectTimeout = 3,
    kFailCertificate = 4,
    kFailStatus = 5,
    kFailOther = 6,
  };
  // Flag bit: a connection of this resource failed.
  static constexpr uint32_t kFlagConnectFailed = 8;

  IResource(IDataMemoryManager* memory, IDataManagerWriteData* writer, SpeedControllerInjector* injector)
      : m_pDataMemoryManager(memory),
        m_pDataManagerWriteData(writer),
        m_pSpeedControllerInjector(injector),
        m_ullResId(++ms_totalResCount) {}
  virtual ~IResource() = default;
  IResource(const IResource&) = delete;
  IResource& operator=(const IResource&) = delete;

  virtual void Update(IResource* other, bool flag) {}
  virtual void InitDataDecryptor() {}
  virtual std::string GetInitUrl() = 0;
  virtual std::string GetResourceId() { return m_strResourceId; }
  virtual int GetResourceType() = 0;
  virtual bool GetResTargetSize(uint64_t& size) = 0;
  virtual bool IsStatble() = 0;
  virtual bool IsSupportRange(bool def) = 0;
  virtual bool GetCanDownloadRanges(RangeQueue& ranges) = 0;
  virtual uint64_t GetAvgConnectTime() = 0;
  virtual void GetTransferInfo(uint64_t* total, uint64_t* other) = 0;
  virtual void GetSpecialTypeResTransferInfo(uint32_t type, uint64_t* a, uint64_t* b) {
    GetTransferInfo(a, b);
  }
  virtual void ResetRequestFailCount(IDataPipe* pipe) = 0;
  virtual int SubCreateDataPipe(IDataPipe** out, DataPipeContext context) = 0;
  virtual void SubDeleteDataPipe(IDataPipe* pipe) = 0;

  // Creates a pipe through SubCreateDataPipe and files it with its context.
  int CreateDataPipe(IDataPipe** out, DataPipeContext context);
  // Stops the pipe's reads, keeps its read-time ranges, destroys it through
  // SubDeleteDataPipe and forgets it.
  void DeleteDataPipe(IDataPipe* pipe);
  // 119206 → connect error, 119207 → connect time-out, 119238 → certificate
  // error; raises the worst-failure state to it and answers it (0 for
  // anything else).
  int OnConnectFailureDetails(int code);

  bool HasPipe(IDataPipe* pipe) const { return m_pipes.count(pipe) != 0; }
  const std::map<IDataPipe*, DataPipeContext>& Pipes() const { return m_pipes; }

  IDataMemoryManager* m_pDataMemoryManager;
  IDataManagerWriteData* m_pDataManagerWriteData;
  SpeedControllerInjector* m_pSpeedControllerInjector;
  uint64_t m_ullResId;
  std::string m_strResourceId;
  uint32_t m_reportId = 0;
  std::string m_traceId;
  uint32_t m_resComeFrom = 0;
  int32_t m_failureState = kFailNone;
  uint32_t m_flags = 0;
  int32_t m_requestFailCount = 0;
  int64_t m_lastResetFailSec = 0;
  uint16_t m_currentPipeCount = 0;
  uint64_t m_totalRecvBytes = 0;
  uint32_t m_strategyId = 0;
  int32_t m_dnsOption = 0;
  int32_t m_oddResponseCountdown = 0;
  TAG_SocketNativeMProp m_socketNativeProp{};
  RangeQueue m_rqReadTime;
  SpeedCalculator m_speedCalculator{50, 100};

  static uint64_t ms_totalResCount;

 private:
  std::map<IDataPipe*, DataPipeContext> m_pipes;
};

class IResourceEvents {
 public:
  virtual ~IResourceEvents() = default;
  virtual void OnHttpGetHeader(HttpResource* resource, int status, int result,
                               RCPtr<HttpResponseHeader> header, uint64_t pipeId) {}
  virtual void OnOriginResGetIpAddress(const PAL_IPADDR& address) {}
  virtual void OnOriginResourceResponse(IResource* resource, int code) {}
  virtual void OnFirstPipeGetResInfo(IResource* resource, bool hasSize, uint64_t size, bool sizeFromBody) {}
  virtual void AbandonResourceExceptOrigin() {}
  virtual void ResetFileSizeByCompress(uint64_t size) {}
  virtual void OnHttpResSchemaChange(IResource* resource, const std::string& url) {}
};
