// Test helpers for the file primitives: a private scratch folder and small
// oracles that use the C library and std::filesystem, not the code under
// test.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

namespace fs_test {

// A fresh folder under the temporary directory, removed with everything in
// it when the object goes.
//
// A death test of the "threadsafe" style runs the test again in a child
// process up to the statement that ends it, so the child makes folders of
// its own and never removes them. The child's are named after the test
// process, which removes them with its own.
class TempDir {
 public:
  TempDir() {
    std::string name = "jvfs_";
    if (!GTEST_FLAG_GET(internal_run_death_test).empty()) name += ChildPrefix(::getppid());
    std::string tpl = (std::filesystem::temp_directory_path() / (name + "XXXXXX")).string();
    if (::mkdtemp(tpl.data()) != nullptr) m_path = tpl;
  }
  ~TempDir() {
    if (m_path.empty()) return;
    Remove(m_path);
    if (!GTEST_FLAG_GET(internal_run_death_test).empty()) return;
    const std::string children = "jvfs_" + ChildPrefix(::getpid());
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(std::filesystem::temp_directory_path(), ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
      if (it->path().filename().string().rfind(children, 0) == 0) Remove(it->path().string());
    }
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  bool ok() const { return !m_path.empty(); }
  const std::string& path() const { return m_path; }
  std::string Sub(const std::string& rel) const { return m_path + "/" + rel; }

 private:
  static std::string ChildPrefix(pid_t parent) {
    return "child_of_" + std::to_string(parent) + "_";
  }

  static void Remove(const std::string& path) {
    std::error_code ec;
    // Undo what tests did to make entries unremovable before cleaning up.
    for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0755);
    }
    std::filesystem::remove_all(path, ec);
  }

  std::string m_path;
};

// Sets the process umask for the life of the object.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : m_old(::umask(mask)) {}
  ~ScopedUmask() { ::umask(m_old); }

 private:
  mode_t m_old;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

// Permission bits of the node itself, or -1 when it cannot be read.
inline int ModeOf(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

inline bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace fs_test
