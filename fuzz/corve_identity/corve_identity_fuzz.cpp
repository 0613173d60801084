// The engine add-on's readers of files it finds on disk: the machine id
// behind the platform UUID, the identity files (".uid", ".peer_id") and the
// version text the host passes to initDAZ.
#include <cstdint>
#include <cstdio>
#include <string>

#include "support/scratch_folder.h"
#include "util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = (spdlog::set_level(spdlog::level::off), true);
  (void)quiet;
  static const std::string path = FuzzScratchFolder("corve_identity_XXXXXX") + "/input";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  std::string uuid = jv::util::GetUUID(path);
  if (uuid.size() != 36) __builtin_trap();
  auto text = jv::util::ReadStringFromFile(path);
  if (!text || text->size() > size || text->find('\n') != std::string::npos) __builtin_trap();
  jv::util::IsSemanticVersion(std::string_view(reinterpret_cast<const char*>(data), size));
  std::remove(path.c_str());
  return 0;
}
