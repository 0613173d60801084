/*
 * Tells whether a path is a playlist it was given, or a file such a playlist names directly or
 * through nested playlists. Names answers from two sets of normalized paths and calls Scan when
 * nothing has been scanned yet, or when a miss coincides with a changed playlist. Scan walks the
 * playlists breadth first: PlaylistReferences pulls the URIs out of the text, and ResolveReference
 * turns each into an absolute path below m_folder or drops it. Paths are compared as text, so each
 * one must pass through NormalPath first.
 */
#include "vod_play/vod_playlist_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "vod_play/vod_request.h"

namespace vod {

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

bool SameLetters(std::string_view a, std::string_view b) {
  // Lengths must match, so a tag that merely begins with the wanted name is no match.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// The URI without its query and fragment, and without blanks around it.
std::string CutUri(std::string_view uri) {
  // Without "?" or "#" the end is npos and the whole URI stays. "a.ts?x=1" gives "a.ts"; "?x=1"
  // gives an empty string, which the callers drop.
  const size_t end = uri.find_first_of("?#");
  return std::string(Trim(uri.substr(0, end)));
}

bool EndsWithLetters(const std::string& s, std::string_view suffix) {
  return s.size() >= suffix.size() &&
         SameLetters(std::string_view(s).substr(s.size() - suffix.size()), suffix);
}

bool PlaylistName(const std::string& uri) {
  return EndsWithLetters(uri, ".m3u8") || EndsWithLetters(uri, ".m3u");
}

// The URI="..." attributes of a tag line (the name in any letter case,
// after the tag's ":" or an attribute's ",", blanks allowed around it).
void TagUris(std::string_view line, bool playlist, std::vector<PlaylistReference>& out) {
  // A tag without ":" has no attributes, so the loop does not run.
  size_t at = line.find(':');
  while (at != std::string_view::npos && at < line.size()) {
    size_t name = at + 1;
    while (name < line.size() && (line[name] == ' ' || line[name] == '\t')) ++name;
    // Five characters, URI= and the quote, must remain before they are indexed.
    if (line.size() - name >= 5 && SameLetters(line.substr(name, 4), "URI=") &&
        line[name + 4] == '"') {
      const size_t start = name + 5;
      const size_t close = line.find('"', start);
      if (close == std::string_view::npos) return;
      std::string uri = CutUri(line.substr(start, close - start));
      if (!uri.empty()) {
        const bool isList = playlist || PlaylistName(uri);
        out.push_back(PlaylistReference{std::move(uri), isList});
      }
      // Going on from the closing quote lets the search below start outside quotes.
      at = close;
    }
    // The next attribute: a "," outside quotes.
    bool quoted = false;
    // In CODECS="a,b",URI="x" the comma between a and b is skipped and the one before URI is
    // found.
    size_t next = std::string_view::npos;
    for (size_t i = at + 1; i < line.size(); ++i) {
      if (line[i] == '"') quoted = !quoted;
      if (!quoted && line[i] == ',') {
        next = i;
        break;
      }
    }
    at = next;
  }
}

bool SchemeChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' || c == '.';
}

}  // namespace

std::vector<PlaylistReference> PlaylistReferences(std::string_view text) {
  std::vector<PlaylistReference> out;
  // A UTF-8 byte order mark would hide the "#" of the first line, which would then be taken for a
  // URI.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  bool variantNext = false;
  while (!text.empty()) {
    const size_t lf = text.find('\n');
    std::string_view line = Trim(text.substr(0, lf));
    text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
    if (line.empty()) continue;
    if (line[0] == '#') {
      const std::string_view tag = line.substr(0, line.find(':'));
      // The flag outlasts blank lines and further tags, up to the next URI line, which is then a
      // playlist whatever its extension.
      if (SameLetters(tag, "#EXT-X-STREAM-INF")) variantNext = true;
      TagUris(line,
              SameLetters(tag, "#EXT-X-MEDIA") || SameLetters(tag, "#EXT-X-I-FRAME-STREAM-INF"),
              out);
      continue;
    }
    std::string uri = CutUri(line);
    if (!uri.empty()) {
      const bool isList = variantNext || PlaylistName(uri);
      out.push_back(PlaylistReference{std::move(uri), isList});
    }
    variantNext = false;
  }
  return out;
}

// Works on the text alone, without asking the file system: "/a/./b//../c" becomes "/a/c". A
// relative path, or one that climbs above "/", gives an empty string.
std::string NormalPath(const std::string& path) {
  if (path.empty() || path[0] != '/') return std::string();
  std::vector<std::string_view> parts;
  std::string_view rest(path);
  while (!rest.empty()) {
    const size_t sep = rest.find('/');
    const std::string_view part = rest.substr(0, sep);
    rest = sep == std::string_view::npos ? std::string_view() : rest.substr(sep + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (parts.empty()) return std::string();
      parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (std::string_view p : parts) {
    out += '/';
    out += p;
  }
  return out.empty() ? std::string("/") : out;
}

std::string ResolveReference(const std::string& root, const std::string& base,
                             const std::string& reference) {
  if (reference.empty() || reference[0] == '/') return std::string();
  // "name:" before any "/" is a scheme: the URI is absolute, no local file.
  const size_t colon = reference.find(':');
  if (colon != std::string::npos && colon < reference.find('/') && colon > 0 &&
      std::isalpha(static_cast<unsigned char>(reference[0])) != 0) {
    bool scheme = true;
    for (size_t i = 0; i < colon && scheme; ++i) scheme = SchemeChar(reference[i]);
    if (scheme) return std::string();
  }
  // Decoded as the play server decodes the name of a request.
  const std::string name = PercentDecode(PercentDecode(reference));
  // Look and ReadText pass c_str() to the system, which would end at the NUL and open another path
  // than the one checked here.
  if (name.find('\0') != std::string::npos) return std::string();
  // Normalized after decoding, so that a ".." which decoding brought out is resolved before the
  // prefix check.
  const std::string full = NormalPath(base + "/" + name);
  const std::string top = NormalPath(root);
  if (full.empty() || top.empty()) return std::string();
  // The closing "/" keeps "/v/ab/x" from passing as a file below "/v/a".
  const std::string prefix = top == "/" ? top : top + "/";
  if (full.size() <= prefix.size() || full.compare(0, prefix.size(), prefix) != 0)
    return std::string();
  return full;
}

}  // namespace vod

void VodPlaylistFiles::AddPlaylist(const std::string& path) {
  const std::string normal = vod::NormalPath(path);
  // Only a new playlist asks for a scan, and the scan waits for the next call of Names.
  if (!normal.empty() && m_playlists.insert(normal).second) m_scanned = false;
}

bool VodPlaylistFiles::Names(const std::string& path) {
  const std::string normal = vod::NormalPath(path);
  if (normal.empty()) return false;
  if (m_playlists.count(normal) != 0) return true;
  // A hit costs no stat, so a name stays accepted until a later miss brings on a scan.
  if (!m_scanned || (m_named.count(normal) == 0 && Changed())) Scan();
  return m_named.count(normal) != 0;
}

VodPlaylistFiles::Seen VodPlaylistFiles::Look(const std::string& path) {
  Seen seen;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return seen;
  seen.exists = true;
  seen.dev = st.st_dev;
  seen.ino = st.st_ino;
  seen.size = static_cast<int64_t>(st.st_size);
  // Nanoseconds tell apart two writes within one second: 2 s and 5 ns give 2000000005.
  seen.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return seen;
}

bool VodPlaylistFiles::ReadText(const std::string& path, std::string& text) {
  // Not blocking: a FIFO under a playlist's name must not hold the server.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  // Asked of the open descriptor, so the answer holds for the very file that is read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  text.clear();
  char buf[64 * 1024];
  while (text.size() < kMaxPlaylistBytes) {
    // The last read is shortened so that the text never exceeds kMaxPlaylistBytes; a longer file
    // is cut there and still counts as read.
    const size_t want = std::min<size_t>(sizeof buf, kMaxPlaylistBytes - text.size());
    const ssize_t n = ::read(fd, buf, want);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

bool VodPlaylistFiles::Changed() const {
  for (const std::string& p : m_playlists) {
    // A playlist added since the last scan has no entry yet.
    if (m_read.count(p) == 0) return true;
  }
  for (const auto& [path, seen] : m_read) {
    if (!(Look(path) == seen)) return true;
  }
  return false;
}

void VodPlaylistFiles::Scan() {
  m_read.clear();
  m_named.clear();
  std::vector<std::string> queue(m_playlists.begin(), m_playlists.end());
  // Holds each path ever queued, so playlists that name each other are read once and the walk
  // ends.
  std::set<std::string> queued(m_playlists.begin(), m_playlists.end());
  for (size_t i = 0; i < queue.size() && m_read.size() < kMaxPlaylists; ++i) {
    // A copy, because push_back below may move the queue's strings.
    const std::string path = queue[i];
    // Looked at before it is read: a change after the look shows at the next.
    const Seen seen = Look(path);
    // Recorded even when the file is missing, so that Changed notices when it appears.
    m_read[path] = seen;
    std::string text;
    if (!seen.exists || !ReadText(path, text)) continue;
    // For "/x.m3u8" the base is empty, and ResolveReference puts the "/" back.
    const std::string base = path.substr(0, path.rfind('/'));
    for (const vod::PlaylistReference& ref : vod::PlaylistReferences(text)) {
      std::string file = vod::ResolveReference(m_folder, base, ref.uri);
      if (file.empty()) continue;
      // Must come before the insert below, which moves the string away.
      if (ref.playlist && queued.insert(file).second) queue.push_back(file);
      m_named.insert(std::move(file));
    }
  }
  m_scanned = true;
}
