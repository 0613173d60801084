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

  static VodDispatchDefine& shared();

  void loadFromSetting();
  bool loaded() const { return m_loaded; }
  // Back to the defaults, not loaded (tests).
  void reset();

 private:
  bool m_loaded = false;
};
