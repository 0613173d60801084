// Shared pieces of the daz task layer's tests: a temporary folder, texts as
// daz_str, and create records.
#pragma once

#include <stdlib.h>

#include <deque>
#include <mutex>
#include <string>

#include "common/daz_common.h"
#include "task/daz.h"

class DazTempDir {
 public:
  DazTempDir() {
    char tmpl[] = "/tmp/daz_task_XXXXXX";
    m_path = mkdtemp(tmpl);
  }
  ~DazTempDir() { daz_removeAll(m_path.c_str()); }
  const std::string& path() const { return m_path; }
  std::string file(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

// Borrowed view of a text (the caller keeps `text` alive).
inline daz_str DazView(const std::string& text) { return daz_str{const_cast<char*>(text.c_str()), text.size()}; }

// A view of a copy of `text` that lives until the test program ends, for
// requests built from temporaries.
inline daz_str DazKeep(const std::string& text) {
  static std::deque<std::string> kept;
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  kept.push_back(text);
  return DazView(kept.back());
}

// A zero-filled URL request whose texts stay valid for the whole test.
inline daz_create_task_param DazUrlRequest(const std::string& dir, const std::string& url,
                                           const std::string& name) {
  daz_create_task_param p{};
  p.type = DAZ_TASK_TYPE_URL;
  p.download_path = DazKeep(dir);
  p.url = DazKeep(url);
  if (!name.empty()) p.file_name = DazKeep(name);
  p.from_type = DAZ_FROM_TYPE_DOWNLOAD;
  return p;
}
