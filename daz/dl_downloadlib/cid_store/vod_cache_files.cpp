/*
 * Tells the play cache's data and configuration files apart by name and cleans a folder of halves
 * without a partner. FilterFile first gathers both kinds into sets of pure names, then compares
 * the sets, so directory order does not matter and nothing is deleted during the scan.
 */
#include "cid_store/vod_cache_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <iterator>

#include "utility/pal_fs.h"

// For example "/a/b.c" gives "/a/.b.c.js": the name's own extension is kept.
std::string HiddenConfigName(const std::string& path) {
  std::string dir, name;
  SplitStorePath(path, &dir, &name);
  if (dir.empty()) return std::string();
  return dir + "." + name + ".js";
}

bool IsValidStashFilePureName(const char* name, size_t length) {
  if (name == nullptr || length != 40) return false;
  return std::all_of(name, name + length, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

bool IsDataFile(const std::string& name) {
  return IsValidStashFilePureName(name.data(), name.size());
}

bool IsCfgFile(const std::string& name) {
  // The minimum of 4 keeps out a bare ".js", which would pass both other tests.
  return name.size() >= 4 && name.front() == '.' && name.compare(name.size() - 3, 3, ".js") == 0;
}

std::string CfgPureName(const std::string& name) {
  // Needs a non-empty name, as substr(1) throws on an empty one; FilterFile calls IsCfgFile first.
  std::string rest = name.substr(1);
  return rest.substr(0, rest.find('.'));
}

void SplitStorePath(const std::string& path, std::string* dir, std::string* name) {
  size_t sep = path.find_last_of("/\\");
  if (sep == std::string::npos) {
    dir->clear();
    name->clear();
    return;
  }
  *dir = path.substr(0, sep + 1);
  *name = path.substr(sep + 1);
}

std::string PureName(const std::string& name) { return name.substr(0, name.find('.')); }

void FilterFile(const std::string& folder, std::set<std::string>& out,
                const ConfigNameFunction& config_name) {
  if (folder.empty()) return;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  std::set<std::string> configs, datas;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    bool regular = entry->d_type == DT_REG;
    // Some file systems do not report the type, so stat decides; it follows links, while an entry
    // reported as a link is skipped.
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st {};
      regular = ::stat((folder + name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }
    if (!regular) continue;
    if (IsCfgFile(name) && IsDataFile(CfgPureName(name))) {
      configs.insert(CfgPureName(name));
    } else if (IsDataFile(name)) {
      datas.insert(name);
    }
  }
  ::closedir(dir);

  for (const std::string& name : configs) {
    // Names are compared exactly, so the same digits in different case do not pair.
    if (datas.count(name) != 0) {
      out.insert(folder + name);
    } else {
      // The path to delete comes from the callback, which is given the data file's path, not from
      // the scanned name.
      std::string cfg = config_name(folder + name);
      pal_remove_file(cfg.c_str(), __LINE__, __FUNCTION__);
    }
  }
  for (const std::string& name : datas) {
    if (configs.count(name) == 0) {
      std::string data = folder + name;  // the stash suffix is empty
      pal_remove_file(data.c_str(), __LINE__, __FUNCTION__);
    }
  }
}
