// QSDNWrapper: what the engine knows of the edge-node network (QSDN), and
// its way to the layer's entry points (qsdn_api.h).
//
// This engine carries no QSDN reader: IsSupportQsdn answers false, so no
// peer resource uses it; the layer is still started and stopped by switch
// ("qsdn_switch" of domain "qsdn", default off), and the reader clients
// that pipes open are kept by handle with their callback.
//
// The layer calls back on its own threads. Each callback copies what it is
// given and posts it to the engine thread that opened the first client;
// there the copy reaches the client's callback only while that client is
// still registered with the same callback, so a pipe that closed meanwhile
// hears nothing. Everything else runs on the engine main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "qsdn/qsdn_api.h"

#include "utility/setting.h"
#include "utility/range_queue.h"
#include "utility/singleton_ex.h"

// The entry points the wrapper calls: the built-in ones unless a test
// installs its own layer.
struct QsdnLayer {
  decltype(&QSDN_FSReaderClientCreate) create = &QSDN_FSReaderClientCreate;
  decltype(&QSDN_FSReaderClientDestory) destroy = &QSDN_FSReaderClientDestory;
  decltype(&QSDN_FSReaderClientOpen) open = &QSDN_FSReaderClientOpen;
  decltype(&QSDN_FSReaderClientClose) close = &QSDN_FSReaderClientClose;
  decltype(&QSDN_FSReaderClientRead) read = &QSDN_FSReaderClientRead;
  decltype(&QSDN_FSReaderClientQuery) query = &QSDN_FSReaderClientQuery;
  decltype(&QSDN_FSReaderClientSetSpeedQuota) setSpeedQuota = &QSDN_FSReaderClientSetSpeedQuota;
  decltype(&QSDN_FSReaderClientSetStateCallback) setStateCallback =
      &QSDN_FSReaderClientSetStateCallback;
  decltype(&QSDN_FSReaderClientSetDataCallback) setDataCallback =
      &QSDN_FSReaderClientSetDataCallback;
  decltype(&QSDN_FSReaderClientSetFileInfoCallback) setFileInfoCallback =
      &QSDN_FSReaderClientSetFileInfoCallback;
  decltype(&QSDN_FSReaderClientGetDataInSpeed) getDataInSpeed = &QSDN_FSReaderClientGetDataInSpeed;
  decltype(&QSDN_ChannelEverConnected) channelEverConnected = &QSDN_ChannelEverConnected;
  decltype(&QSDN_ChannelConnectionStatus) channelConnectionStatus = &QSDN_ChannelConnectionStatus;
};

struct TAG_THREAD;

class QSDNWrapper {
 public:
  static constexpr uint32_t kUnlimitedQuota = 0xFFFFFFFFu;

  static bool IsSupportQsdn() { return Support().load(); }
  static bool GetQsdnSwitch() {
    const Setting* setting = SingletonEx<Setting>::GetInstance();
    return setting != nullptr && setting->GetQsdnSwitch();
  }
  static bool IsQsdnInit() { return Init().load(); }
  // Whether the QSDN layer is enabled, and its version: no layer, no
  // version.
  static bool IsEnabled() { return false; }
  static std::string Version() { return std::string(); }

  // Starts the layer when the switch is on: 0 at once when started, 0
  // without starting when the switch is off, else the layer's answer.
  static int32_t QSDNInit();
  static void QSDNUninit();
  static void NetChanged() { QSDN_NetChanged(); }

  // The reader interface a QSDN pipe implements; called on the engine
  // thread only.
  class PipeCallback {
   public:
    virtual ~PipeCallback() = default;
    virtual void OnStateChange(uint8_t state, int32_t error) = 0;
    virtual void OnRecvData(uint64_t position, uint64_t length, const char* data) = 0;
    virtual void OnFileInfoResult(uint64_t fileSize, const RangeQueue& ranges) = 0;
  };
  static __QSDN_SAFE_HANDLE_QSDN_READER_CLIENT Create(const std::string& peerId,
                                                      const std::string& gcid, uint64_t fileSize);
  // Registers the client with its callback, hands the layer the three
  // callbacks and opens it; a registered client is not opened again (0).
  static int32_t Open(__QSDN_SAFE_HANDLE_QSDN_READER_CLIENT client, PipeCallback* callback);
  static bool IsReaderClientValid(__QSDN_SAFE_HANDLE_QSDN_READER_CLIENT client);
  static int32_t Close(__QSDN_SAFE_HANDLE_QSDN_READER_CLIENT client);
  // For a registered client these forward to the layer; an unregistered
  // one gets 0, null, nothing, 0, false and 2.
  static int32_t Read(__QSDN_SAFE_HANDLE_QSDN_READER_CLIENT client, uint64_t position,
                      uint64_t length);
  static _tagQSDNRange* Query(__QSDN_SAFE_HANDLE_QSDN_READER_CLIENT client, uint64_t blockSize);
  static void SetSpeedQuota(__QSDN_SAFE_HANDLE_QSDN_READER_CLIENT client, uint32_t bytes);
  static uint64_t GetReadClientDataInSpeed(__QSDN_SAFE_HANDLE_QSDN_READER_CLIENT client);
  static bool ChannelEverConnected(__QSDN_SAFE_HANDLE_QSDN_READER_CLIENT client);
  static int32_t ChannelConnectionStatus(__QSDN_SAFE_HANDLE_QSDN_READER_CLIENT client,
                                         int32_t* out);

  static void SetSupport(bool supported) { Support().store(supported); }
  static void SetInit(bool initialised) { Init().store(initialised); }
  // Null: the built-in entry points. The layer must outlive its use.
  static void SetLayer(const QsdnLayer* layer);

 private:
  static const QsdnLayer& Layer();
  static void PrepareRelay();
  static void ReleaseRelay();
  static int32_t OnLayerState(__QSDN_SAFE_HANDLE_QSDN_READER_CLIENT client, uint8_t state,
                              int32_t error, void* user);
  static int32_t OnLayerData(__QSDN_SAFE_HANDLE_QSDN_READER_CLIENT client, uint64_t position,
                             uint64_t length, const char* data, void* user);
  static int32_t OnLayerFileInfo(__QSDN_SAFE_HANDLE_QSDN_READER_CLIENT client, uint64_t fileSize,
                                 size_t count, const _tagQSDNRange* ranges, void* user);

  static std::atomic<bool>& Support() {
    static std::atomic<bool> value{false};
    return value;
  }
  static std::map<__QSDN_SAFE_HANDLE_QSDN_READER_CLIENT, PipeCallback*>& Clients() {
    static std::map<__QSDN_SAFE_HANDLE_QSDN_READER_CLIENT, PipeCallback*> clients;
    return clients;
  }
  static std::atomic<bool>& Init() {
    static std::atomic<bool> value{false};
    return value;
  }

  friend struct QsdnRelayRecord;
};
