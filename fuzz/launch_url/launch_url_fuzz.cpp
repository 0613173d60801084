// Any program can open a jivplayer:// URL: read it as the player does.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bridge/Drivespan/LaunchURL.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)jv::bridge::parseLaunchURL(text);
  return 0;
}
