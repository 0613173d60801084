// Playlists come from servers: probe and parse the text as both kinds, then
// run the task's whole playlist side on it, as the main playlist and as
// every playlist, key or session file it names (choice, naming, local
// rewriting and the files written into a scratch task directory).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "download_play/hls_parser.h"
#include "hls_task/hls_task_playlists_test_util.h"

namespace {

struct ScratchDir {
  ScratchDir() {
    std::string tpl = (std::filesystem::temp_directory_path() / "hls_fuzz_XXXXXX").string();
    if (::mkdtemp(tpl.data()) != nullptr) path = tpl + "/";
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
  std::string path;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ScratchDir scratch;
  const std::string text(reinterpret_cast<const char*>(data), size);
  (void)hls_parser_probe(text.data(), text.size());
  hls_master_t* master = nullptr;
  if (hls_master_parse(&master, text.data(), text.size()) == 0) hls_master_free(&master);
  hls_playlist_t* playlist = nullptr;
  if (hls_playlist_parse(&playlist, text.data(), text.size()) == 0) {
    (void)hls_playlist_duration(playlist);
    hls_playlist_free(&playlist);
  }
  if (scratch.path.empty()) return 0;

  for (uint64_t bandwidth : {0ull, 2ull, 250000ull}) {
    DrivePlaylistSide(text, scratch.path + "task/", bandwidth);
  }
  return 0;
}
