// A local playlist names what its play URL serves: the play server reads
// the URIs of the playlist text and resolves each below the playlist's
// folder. Every URI it keeps must lie below that folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "vod_play/vod_playlist_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string root = "/srv/show/";
  for (const vod::PlaylistReference& ref : vod::PlaylistReferences(text)) {
    if (ref.uri.empty() || ref.uri.find_first_of("?#") != std::string::npos) std::abort();
    for (const char* base : {"/srv/show", "/srv/show/video/a"}) {
      const std::string file = vod::ResolveReference(root, base, ref.uri);
      if (file.empty()) continue;
      if (file.compare(0, root.size(), root) != 0 || file.size() <= root.size()) std::abort();
      if (file.find("/../") != std::string::npos || file.find("//") != std::string::npos) std::abort();
      if (vod::NormalPath(file) != file) std::abort();
    }
  }
  return 0;
}
