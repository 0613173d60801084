/*
 * Fills the shared play parameters from the settings once, until reset() clears the loaded mark;
 * percent settings are divided by 100, so 25 is stored as 0.25.
 */
#include "download_dispatch/vod_dispatch_define.h"

#include "setting/setting.h"
#include "utility/singleton_ex.h"

VodDispatchDefine& VodDispatchDefine::shared() {
  static VodDispatchDefine instance;
  return instance;
}

void VodDispatchDefine::loadFromSetting() {
  if (m_loaded) return;
  // Set before the settings are looked up: a call made while no Setting instance exists counts as
  // the one load too, and the defaults stay.
  m_loaded = true;
  const Setting* setting = SingletonEx<Setting>::GetInstance();
  if (setting == nullptr) return;
  const char* domain = "download_play";
  keep0PosCacheBytes = setting->GetUInt32(domain, "uint32_keep0_pos_cache_bytes", 131072);
  keep0PosCachePercent = setting->GetUInt32(domain, "uint32_keep0_pos_cache_percent", 10) / 100.0;
  keepLeftCacheSecond = setting->GetUInt32(domain, "uint32_keep_left_cache_second", 3);
  keepLeftCachePercent = setting->GetUInt32(domain, "uint32_keep_left_cache_percent", 20) / 100.0;
}

void VodDispatchDefine::reset() { *this = VodDispatchDefine(); }
