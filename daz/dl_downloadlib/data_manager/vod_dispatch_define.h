// The process-wide parameters of play dispatch, read from the settings
// domain "download_play".
//
// loadFromSetting() reads them once; later calls change nothing, so the
// values stay stable for the life of the process. Until it runs, the
// defaults hold. Tests start afresh with reset().
#pragma once

#include <cstdint>

class VodDispatchDefine {
 public:
  // Bytes at the start of the file a cache drop keeps ("uint32_keep0_pos_cache_bytes").
  uint32_t keep0PosCacheBytes = 131072;
  // Share of the task's buffer capacity kept at the start of the file
  // ("uint32_keep0_pos_cache_percent", stored as a fraction).
  double keep0PosCachePercent = 0.1;
  // Seconds of media kept before the play position ("uint32_keep_left_cache_second").
  uint32_t keepLeftCacheSecond = 3;
  // Share of the capacity kept before the play position
  // ("uint32_keep_left_cache_percent", stored as a fraction).
  double keepLeftCachePercent = 0.2;
  // Media bytes per unit of play time assumed while no duration is known;
  // fixed, not a setting.
  uint32_t defaultMediaByteRate = 1024;
  // Floor of the media bitrate (bytes per millisecond) while urgent origin
  // ranges are enlarged; fixed, not a setting.
  uint32_t minBitrate = 200;
  // Play-time areas from the play position, in milliseconds of media:
  // urgent ("uint32_area1_urgent_duration"), rush
  // ("uint32_area2_rush_duration"), the area origin pipes fill in the steady
  // phase ("uint32_area2_idc_support_duration") and how far ahead a DCDN pipe
  // may fetch ("uint32_dcdn_limit_duration").
  uint32_t area1UrgentDuration = 6000;
  uint32_t area2RushDuration = 5000;
  uint32_t area2IdcSupportDuration = 8000;
  uint32_t dcdnLimitDuration = 25000;
  // Bytes kept free at the end of the no-data window
  // ("uint32_reserve_tail_cache_overlap").
  uint32_t reserveTailCacheOverlap = 655360;
  // Origin pipes of a played file ("uint32_idc_origin_pipe_count") and their
  // range lengths: outside the urgent phases, and the head kept for the
  // first pipe ("uint32_idc_origin_pipe_assign_range"); in the urgent phases
  // ("uint32_idc_origin_pipe_urgent_assign_range"); at most
  // ("uint32_vod_origin_pipe_assign_max").
  uint32_t idcOriginPipeCount = 2;
  uint32_t idcOriginPipeAssignRange = 262144;
  uint32_t idcOriginPipeUrgentAssignRange = 262144;
  uint32_t vodOriginPipeAssignMax = 8388608;
  // Non-origin pipes follow their own phase ("b_enable_other_res_priority").
  bool enableOtherResPriority = false;
  // Urgent origin ranges grow to one second of media, with the bitrate
  // floored at minBitrate ("b_enlarge_urgent_assign_length").
  bool enlargeUrgentAssignLength = true;

  static VodDispatchDefine& shared();

  void loadFromSetting();
  bool loaded() const { return m_loaded; }
  // Back to the defaults, not loaded (tests).
  void reset();

 private:
  bool m_loaded = false;
};

// The process's play dispatch parameters.
inline VodDispatchDefine& gVD = VodDispatchDefine::shared();
