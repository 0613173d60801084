#include "task/daz_left_temporaries.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <map>
#include <set>

#include "common/daz_common.h"
#include "task/daz_task.h"
#include "utility/slog.h"

namespace {
SLogId g_log("DAZ");

// "NAME." followed by exactly six letters or digits (mkstemp's XXXXXX).
// Returns the NAME part, or "" when `entry` has not that form.
std::string savedNameOf(const std::string& entry) {
  if (entry.size() < 8 || entry[entry.size() - 7] != '.') return std::string();
  for (size_t i = entry.size() - 6; i < entry.size(); ++i)
    if (!std::isalnum(static_cast<unsigned char>(entry[i]))) return std::string();
  return entry.substr(0, entry.size() - 7);
}

bool before(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}
}  // namespace

std::vector<std::string> daz_atomicallyWrittenFiles(const dazTask& task) {
  std::vector<std::string> files;
  if (!task.m_create_param) return files;
  const uint32_t type = task.m_create_param->type;
  if (type != DAZ_TASK_TYPE_URL && type != DAZ_TASK_TYPE_CID && type != DAZ_TASK_TYPE_HLS)
    return files;
  const std::string full = task.getFullName(0, false);
  const size_t sep = full.rfind('/');
  if (full.empty() || sep == std::string::npos || sep + 1 == full.size()) return files;
  // The data file's config sits beside it as ".NAME.js" (an HLS task that
  // fell back to a plain download has one too).
  files.push_back(full.substr(0, sep + 1) + "." + full.substr(sep + 1) + ".js");
  if (type == DAZ_TASK_TYPE_HLS) {
    for (const char* own : {"hls.cfg", "index.m3u8"}) {
      files.push_back(full + "/" + own);
      files.push_back(full + "/" + own + ".bak");
    }
  }
  return files;
}

size_t daz_removeLeftTemporaries(const std::vector<std::string>& files, const timespec& notAfter) {
  std::map<std::string, std::set<std::string>> byFolder;
  for (const std::string& file : files) {
    const size_t sep = file.rfind('/');
    if (sep == std::string::npos || sep + 1 == file.size()) continue;
    byFolder[sep == 0 ? "/" : file.substr(0, sep)].insert(file.substr(sep + 1));
  }
  size_t removed = 0;
  for (const auto& [folder, names] : byFolder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) continue;
    while (dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      const std::string saved = savedNameOf(name);
      if (saved.empty() || names.count(saved) == 0) continue;
      const std::string path = (folder == "/" ? "" : folder) + "/" + name;
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !before(st.st_mtim, notAfter))
        continue;
      if (::unlink(path.c_str()) == 0) {
        ++removed;
        SLOG_INFO(g_log, "removed a temporary left by an interrupted save: %s", path.c_str());
      }
    }
    ::closedir(dir);
  }
  return removed;
}
