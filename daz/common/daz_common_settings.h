// Settings of the daz task layer's shared helpers: the CID server that
// serves CID URLs and the two fixed values of the tid block, which the CID
// server shares; the envelope cipher's default password. Process-wide; set
// them before the layer starts.
#pragma once

#include <cstdint>
#include <string>

struct dazCommonSettings {
  std::string cidServerHost = "cid.jivcloud.com";
  int32_t tidFixed32 = 0x4A56;                // first 4 bytes of the tid block
  uint64_t tidFixed64 = 0x6A69765F636964ull;  // last 8 bytes of the tid block
  // Password the envelope cipher uses when its caller gives none.
  std::string cipherDefaultPassword = "Jv8 kQ2mRt5wXz7N";
};

dazCommonSettings& daz_common_settings();

// Host of the placeholder URLs of dummy group sub-tasks. Under the reserved
// ".invalid" domain, so such a URL never reaches a real server.
inline constexpr const char* kDazDummyHost = "dummy.grouptask.invalid";
// "http://" + kDazDummyHost: the prefix that marks a placeholder URL.
inline constexpr const char* kDazDummyUrlPrefix = "http://dummy.grouptask.invalid";
