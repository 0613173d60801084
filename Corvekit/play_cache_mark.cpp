/*
 * Turns a play URL into a GCID and uses it to make, remove or sweep marks in a cache folder.
 * MakeVodFileMark leaves a mark, ClearVodTaskFile takes media and mark away, and TryCleanCachePath
 * handles marks that outlived their task. All three ask IsSafeGcid before they build a path. The
 * only shared state is the folder last swept, kept under a mutex.
 */
#include "Corvekit/play_cache_mark.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace corvekit {
namespace {

// The folder of the last sweep, shared by every controller of the process.
// Launches may come from several threads now that the registry has a lock.
std::mutex gCachePathMutex;
std::string gVideoCachePath;

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

bool ParseUrlGcid(std::string_view url, std::string* gcid) {
  size_t sep = url.find('?');
  while (sep != std::string_view::npos) {
    const size_t eq = url.find('=', sep + 1);
    if (eq == std::string_view::npos) return false;
    const size_t amp = url.find('&', eq + 1);
    // The name must be one character long. In "?gg=1&g=x" the first pass has sep 0 and eq 3, so
    // length 2 and no match; sep then moves to the "&" at 5, eq is 7, and "x" is taken. In
    // "?x&g=y" the name runs to the first "=", giving "x&g".
    if (eq - sep - 1 == 1 && url[sep + 1] == 'g') {
      const size_t end = amp == std::string_view::npos ? url.size() : amp;
      if (gcid != nullptr) gcid->assign(url.substr(eq + 1, end - eq - 1));
      return true;
    }
    sep = amp;
  }
  return false;
}

bool IsSafeGcid(std::string_view gcid) {
  if (gcid.size() != 40) return false;
  for (char c : gcid) {
    if (!IsHexDigit(c)) return false;
  }
  return true;
}

int GenerateFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
}

int RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

std::string MarkPath(const std::string& folder, const std::string& gcid) {
  std::string path = folder;
  if (path.empty() || path.back() != '/') path += '/';
  return path + ".v" + gcid;
}

std::string MakeVodFileMark(const std::string& folder, const std::string& url) {
  std::string gcid;
  if (!ParseUrlGcid(url, &gcid)) return {};
  // MarkPath turns an empty folder into "/", so without this check the mark would land in the file
  // system root.
  if (!folder.empty() && IsSafeGcid(gcid))
    GenerateFile(MarkPath(folder, gcid));  // a failure only costs the sweep
  return gcid;
}

void ClearVodTaskFile(const std::string& folder, const std::string& url, ClearTaskFileFn clear) {
  std::string gcid;
  if (folder.empty() || url.empty() || !ParseUrlGcid(url, &gcid) || !IsSafeGcid(gcid)) return;
  if (clear != nullptr) clear((folder + "/" + gcid).c_str());
  RemoveFile(MarkPath(folder, gcid));
}

bool TryCleanCachePath(const std::string& folder, ClearTaskFileFn clear) {
  {
    std::lock_guard<std::mutex> lock(gCachePathMutex);
    if (folder == gVideoCachePath) return false;
    // Recorded before the folder is opened, so one that fails to open is not retried at the next
    // launch. The lock ends here, which keeps other launches from waiting on the disk work below.
    gVideoCachePath = folder;
  }
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return true;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    // 42 is the two characters of ".v" plus 40 digits.
    if (name.size() != 42 || name.compare(0, 2, ".v") != 0) continue;
    const std::string gcid = name.substr(2);
    if (!IsSafeGcid(gcid)) continue;
    const std::string data = folder + "/" + gcid;
    struct stat st {};
    // A missing data file fails stat, so its mark stays too.
    if (::stat(data.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0) continue;
    if (clear != nullptr) clear(data.c_str());
    RemoveFile(folder + "/" + name);
  }
  ::closedir(dir);
  return true;
}

void ResetCleanCachePathForTest() {
  std::lock_guard<std::mutex> lock(gCachePathMutex);
  gVideoCachePath.clear();
}

}  // namespace corvekit
