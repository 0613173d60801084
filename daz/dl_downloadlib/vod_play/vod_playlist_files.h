// VodPlaylistFiles: the files below a local playlist's folder that its play
// URL serves.
//
// A play URL handed out for a playlist serves, below the playlist's folder,
// only what the playlist names (its segments, keys and maps, the playlists
// of its variants and renditions) and what those playlists name in turn.
// Whatever else lies in the folder, a file someone put there included, is
// not served, whatever its name.
//
// The names are those a player asks for: a playlist's URI taken relative
// to the playlist that names it and decoded as the play server decodes the
// name of a request. The playlists are read again when a request names a
// file that is not known yet and one of them has changed on disk since it
// was read (a task writes its playlists as the download goes on).
//
// Engine main thread only (the play server's).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vod {

// A URI a playlist names, cut before its query or fragment.
struct PlaylistReference {
  std::string uri;
  // It names a playlist: the URI line after "#EXT-X-STREAM-INF", the URI
  // of "#EXT-X-MEDIA" and "#EXT-X-I-FRAME-STREAM-INF", or any URI whose
  // name ends with ".m3u8" or ".m3u".
  bool playlist = false;
};
// Every URI a playlist text names, in order: the URI lines and the quoted
// URI="..." attributes of its tags; empty ones are left out.
std::vector<PlaylistReference> PlaylistReferences(std::string_view text);

// The path with empty and "." components dropped and ".." taking back the
// component before it; empty when ".." would leave the top or the path is
// not absolute.
std::string NormalPath(const std::string& path);

// The local file that `reference` (a URI of the playlist in the folder
// `base`) names, decoded as a request's name is, in normal
// form; empty when the reference is absolute (a scheme or a leading "/") or
// the file does not lie below the folder `root`.
std::string ResolveReference(const std::string& root, const std::string& base,
                             const std::string& reference);

}  // namespace vod

class VodPlaylistFiles {
 public:
  // Playlists read for one folder, and the bytes read of each.
  static constexpr size_t kMaxPlaylists = 256;
  static constexpr uint64_t kMaxPlaylistBytes = 16 * 1024 * 1024;

  // `folder` ends with "/".
  explicit VodPlaylistFiles(std::string folder) : m_folder(std::move(folder)) {}

  // A playlist of the folder whose URL was handed out.
  void AddPlaylist(const std::string& path);
  // Whether `path` (a full path below the folder) is one of the handed-out
  // playlists or a file they name.
  bool Names(const std::string& path);

 private:
  // What a playlist's file was when it was read: a changed one is read again.
  struct Seen {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    int64_t size = -1;
    int64_t mtimeNs = 0;
    bool operator==(const Seen& o) const {
      return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size &&
             mtimeNs == o.mtimeNs;
    }
  };
  static Seen Look(const std::string& path);
  static bool ReadText(const std::string& path, std::string& text);
  bool Changed() const;
  void Scan();

  std::string m_folder;
  std::set<std::string> m_playlists;
  std::map<std::string, Seen> m_read;
  std::set<std::string> m_named;
  bool m_scanned = false;
};
