/*
 * Holds the one process-wide set of play dispatch parameters and fills it from the settings a
 * single time, turning whole percents into fractions on the way.
 */
#include "data_manager/vod_dispatch_define.h"

#include "utility/setting.h"
#include "utility/singleton_ex.h"

VodDispatchDefine& VodDispatchDefine::shared() {
  // Built on first use, so it is ready whenever gVD is bound to it during static initialisation,
  // whatever order the source files are initialised in.
  static VodDispatchDefine instance;
  return instance;
}

void VodDispatchDefine::loadFromSetting() {
  if (m_loaded) return;
  // Set before the null check: a load made while no Setting exists counts as the one load and
  // leaves the defaults.
  m_loaded = true;
  const Setting* setting = SingletonEx<Setting>::GetInstance();
  if (setting == nullptr) return;
  const char* domain = "download_play";
  // The fallbacks repeat the defaults in the header; change both together, or a missing key would
  // differ from missing settings.
  keep0PosCacheBytes = setting->GetUInt32(domain, "uint32_keep0_pos_cache_bytes", 131072);
  // Dividing by 100.0 keeps the fraction: 25 gives 0.25, where integer division would give 0.
  keep0PosCachePercent = setting->GetUInt32(domain, "uint32_keep0_pos_cache_percent", 10) / 100.0;
  keepLeftCacheSecond = setting->GetUInt32(domain, "uint32_keep_left_cache_second", 3);
  keepLeftCachePercent = setting->GetUInt32(domain, "uint32_keep_left_cache_percent", 20) / 100.0;
  area1UrgentDuration = setting->GetUInt32(domain, "uint32_area1_urgent_duration", 6000);
  area2RushDuration = setting->GetUInt32(domain, "uint32_area2_rush_duration", 5000);
  area2IdcSupportDuration = setting->GetUInt32(domain, "uint32_area2_idc_support_duration", 8000);
  dcdnLimitDuration = setting->GetUInt32(domain, "uint32_dcdn_limit_duration", 25000);
  reserveTailCacheOverlap = setting->GetUInt32(domain, "uint32_reserve_tail_cache_overlap", 655360);
  idcOriginPipeCount = setting->GetUInt32(domain, "uint32_idc_origin_pipe_count", 2);
  idcOriginPipeAssignRange =
      setting->GetUInt32(domain, "uint32_idc_origin_pipe_assign_range", 262144);
  idcOriginPipeUrgentAssignRange =
      setting->GetUInt32(domain, "uint32_idc_origin_pipe_urgent_assign_range", 262144);
  vodOriginPipeAssignMax = setting->GetUInt32(domain, "uint32_vod_origin_pipe_assign_max", 8388608);
  enableOtherResPriority = setting->GetBool(domain, "b_enable_other_res_priority", false);
  enlargeUrgentAssignLength = setting->GetBool(domain, "b_enlarge_urgent_assign_length", true);
}

// The fresh object also clears m_loaded, so the next load reads again; the address stays, so gVD
// remains valid.
void VodDispatchDefine::reset() { *this = VodDispatchDefine(); }
