// Shared pieces of the daz task layer's tests: a temporary folder, texts as
// daz_str, and create records.
#pragma once

#include <stdlib.h>

#include <stdio.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "common/daz_common.h"
#include "task/daz.h"
#include "task/daz_task.h"
#include "task/daz_task_manager.h"
#include "utility/base64.h"

// How `secret` shows in `bytes`: "clear", "base64" (at any of the three
// byte alignments a Base64 text may give it), or "" when it does not.
inline std::string DazSecretShows(const std::string& bytes, const std::string& secret) {
  if (bytes.find(secret) != std::string::npos) return "clear";
  for (size_t pad = 0; pad < 3; ++pad) {
    // The characters that depend on the secret's bytes alone: after the
    // first group of four (which mixes in the padding) and before the last.
    const std::string encoded = Base64Encode(std::string(pad, '\0') + secret);
    if (encoded.size() < 12) continue;
    const std::string needle = encoded.substr(4, encoded.size() - 8);
    if (bytes.find(needle) != std::string::npos) return "base64";
  }
  return "";
}

class DazTempDir {
 public:
  DazTempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "daz_task_XXXXXX").string();
    m_path = mkdtemp(tmpl.data());
  }
  ~DazTempDir() { daz_removeAll(m_path.c_str()); }
  const std::string& path() const { return m_path; }
  std::string file(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

// Borrowed view of a text (the caller keeps `text` alive).
inline daz_str DazView(const std::string& text) {
  return daz_str{const_cast<char*>(text.c_str()), text.size()};
}

// A view of a copy of `text` that lives until the test program ends, for
// requests built from temporaries.
inline daz_str DazKeep(const std::string& text) {
  static std::deque<std::string> kept;
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  kept.push_back(text);
  return DazView(kept.back());
}

// The start-up record of a layer keeping its store in `sys` and its files in
// `data`. The texts live as long as the program.
inline daz_init_param DazEngineInit(const std::string& sys, const std::string& data,
                                    int32_t autoStart = 0) {
  daz_init_param p{};
  p.sys_path = DazKeep(sys);
  p.pre_download_path = DazKeep(data);
  p.auto_start = autoStart;
  p.app_key = DazKeep("key");
  p.app_name = DazKeep("app");
  p.app_version = DazKeep("1.0");
  p.os_name = DazKeep("Linux");
  p.peer_id = DazKeep("peer-1");
  p.guid = DazKeep("guid-1");
  p.data_dir = DazKeep(data);
  p.stat_cfg_dir = DazKeep(data);
  p.net_type = 5;
  p.platform = 1;
  return p;
}

inline std::string DazReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Standard output (and error) of a shell command.
inline std::string DazShell(const std::string& cmd) {
  std::string out;
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  char buf[4096];
  size_t n;
  while (p && (n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
  if (p) pclose(p);
  return out;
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

// A URL task created through the daz_ API; its id, or 0 when refused.
inline uint64_t DazCreateUrl(const std::string& dir, const std::string& url,
                             const std::string& name) {
  daz_create_task_param req = DazUrlRequest(dir, url, name);
  uint64_t id = 0;
  return daz_create_task(&req, &id) == 0 ? id : 0;
}

// A group named `name` in `dir` over the file requests, created through the
// daz_ API; its id, or 0 when refused.
inline uint64_t DazCreateGroup(const std::string& name, const std::string& dir,
                               std::vector<daz_create_task_param> files) {
  daz_create_group_task_param g{};
  g.group_name = DazKeep(name);
  g.download_path = DazKeep(dir);
  g.subfile_count = (int32_t)files.size();
  g.subfile = files.data();
  g.from_type = DAZ_FROM_TYPE_DOWNLOAD;
  uint64_t id = 0;
  return daz_create_group_task(&g, &id) == 0 ? id : 0;
}

// A task as the store would hold it: kind, folder, one sub-task record named
// `name`, state and group. Owned by the caller.
inline dazTask* DazStoredTask(dazTaskManager* mgr, uint64_t id, uint32_t type,
                              const std::string& dir, const std::string& name, int32_t state,
                              uint64_t group = 0) {
  daz_create_task_param req = DazUrlRequest(dir, "http://h/" + name, name);
  req.type = type;
  daz_errno err;
  auto* t = new dazTask(nullptr, dazTask::CreateParamDup(&req), &err, false);
  t->m_manager = mgr;
  t->m_taskid = id;
  t->m_group_taskid = group;
  t->m_state = (daz_task_state)state;
  if (!t->m_subInfo) {
    t->m_subInfo = (dazSubTask*)calloc(1, sizeof(dazSubTask));
    t->m_subInfo_count = 1;
  }
  daz_STR_DUP(&t->m_subInfo[0].daz_file_name, name.c_str());
  t->m_subInfo[0].state = state;
  return t;
}

// Deletes every task of the manager's task map and group lists.
inline void DazClearManager(dazTaskManager& mgr) {
  for (auto& e : mgr.m_taskMap) delete e.second;
  for (auto& g : mgr.m_groupMap)
    for (dazTask* t : g.second) delete t;
  mgr.m_taskMap.clear();
  mgr.m_groupMap.clear();
  mgr.dropTaskIndex();
}
