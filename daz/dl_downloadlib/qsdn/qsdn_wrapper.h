// QSDNWrapper: what the engine knows of the edge-node network (QSDN), and
// its way to the layer's entry points (qsdn_api.h).
//
// This engine carries no QSDN reader: IsSupportQsdn answers false, so no
// peer resource uses it; the layer is still started and stopped by switch
// ("qsdn_switch" of domain "qsdn", default off), and the reader clients the
// layer would make are kept by handle. Engine main thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "qsdn/qsdn_api.h"

#include "setting/setting.h"
#include "utility/singleton_ex.h"

class QSDNWrapper {
 public:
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

  // The reader interface a QSDN pipe implements.
  class PipeCallback {
   public:
    virtual ~PipeCallback() = default;
    virtual void OnStateChange(uint8_t state, int32_t error) = 0;
    virtual void OnRecvData(uint64_t position, uint64_t length, const char* data) = 0;
  };
  static __QSDN_SAFE_HANDLE_QSDN_READER_CLIENT Create(const std::string& peerId,
                                                      const std::string& gcid, uint64_t fileSize);
  // Registers the client with its callback and opens it; a registered
  // client is not opened again (0).
  static int32_t Open(__QSDN_SAFE_HANDLE_QSDN_READER_CLIENT client, PipeCallback* callback);
  static bool IsReaderClientValid(__QSDN_SAFE_HANDLE_QSDN_READER_CLIENT client);
  static int32_t Close(__QSDN_SAFE_HANDLE_QSDN_READER_CLIENT client);
  static int32_t Read(__QSDN_SAFE_HANDLE_QSDN_READER_CLIENT client, uint64_t position,
                      uint64_t length);
  static int32_t ChannelConnectionStatus(__QSDN_SAFE_HANDLE_QSDN_READER_CLIENT client, int32_t* out);

  static void SetSupport(bool supported) { Support().store(supported); }
  static void SetInit(bool initialised) { Init().store(initialised); }

 private:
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
};
