// QSDNWrapper: what the engine knows of the edge-node network (QSDN).
//
// This engine carries no QSDN client: it answers "not supported" and "not
// initialised"; the switch is the settings' ("qsdn_switch" of domain
// "qsdn", default off). A QSDN module, once present, reports itself through
// SetSupport and SetInit.
#pragma once

#include <atomic>
#include <string>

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

  static void SetSupport(bool supported) { Support().store(supported); }
  static void SetInit(bool initialised) { Init().store(initialised); }

 private:
  static std::atomic<bool>& Support() {
    static std::atomic<bool> value{false};
    return value;
  }
  static std::atomic<bool>& Init() {
    static std::atomic<bool> value{false};
    return value;
  }
};
