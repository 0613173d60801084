// The settings text: any text is read without fault, every stored key is a
// section and an item joined by ":", and reading the same text twice
// stores the same values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ptl/transport/env/ptl_settings.h"

using namespace PTL;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  PtlSettings a;
  a.InitConfig(text);
  for (const auto& kv : a.Numbers())
    if (kv.first.find(':') == std::string::npos) std::abort();
  for (const auto& kv : a.Texts())
    if (kv.first.find(':') == std::string::npos) std::abort();
  PtlSettings b;
  b.InitConfig(text);
  b.InitConfig(text);
  if (a.Numbers() != b.Numbers() || a.Texts() != b.Texts()) std::abort();
  if (a.natCheckPorts != b.natCheckPorts || a.obscureVersion != b.obscureVersion) std::abort();
  return 0;
}
