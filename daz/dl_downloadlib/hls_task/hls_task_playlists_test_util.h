// An HLSTaskPlaylists with the task's hooks recorded instead of acted on,
// for tests and the playlist fuzz target: finishing codes, sub-task starts
// and statistics are kept, and Deliver plays a handler's network fetch.
#pragma once

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "hls_task/hls_task_playlists.h"

class TestPlaylists : public HLSTaskPlaylists {
 public:
  TestPlaylists(const std::string& url, const std::string& dir, uint64_t bandwidth = 0)
      : HLSTaskPlaylists(url, dir, bandwidth, 3) {}
  using HLSTaskPlaylists::m_errorCode;
  using HLSTaskPlaylists::m_fileHandlers;
  using HLSTaskPlaylists::m_master;
  using HLSTaskPlaylists::m_masterUrl;
  using HLSTaskPlaylists::m_playlistInfos;
  using HLSTaskPlaylists::m_playlistNumbers;
  using HLSTaskPlaylists::m_playlistSelected;
  using HLSTaskPlaylists::m_playlistSuffix;
  using HLSTaskPlaylists::m_redirectUrl;
  using HLSTaskPlaylists::m_remainingPlaylists;
  using HLSTaskPlaylists::m_selectedBandwidth;
  using HLSTaskPlaylists::m_selectedFileCount;
  using HLSTaskPlaylists::m_selectPlaylists;
  using HLSTaskPlaylists::m_selectUris;

  void SetTaskFinish(int32_t code) override { finishes.push_back(code); }
  void StartSubTask(uint32_t count) override { started.push_back(count); }
  void AddStat(const std::string& key, int64_t value) override { stats[key] = value; }

  HLSFileHandler* Handler(const std::string& url) {
    auto it = m_fileHandlers.find(url);
    return it == m_fileHandlers.end() ? nullptr : it->second.second;
  }
  // The network fetch of a handler's URL delivered `text`; false when the
  // URL has no handler.
  bool Deliver(const std::string& url, const std::string& text) {
    HLSFileHandler* h = Handler(url);
    if (h == nullptr) return false;
    NotifyAllDataRead(h, text.data(), 0, text.size());
    h->OnFetchComplete(text.size(), "");
    return true;
  }
  // The file path of each handler, by its URL.
  std::map<std::string, std::string> Paths() const {
    std::map<std::string, std::string> paths;
    for (const auto& [url, entry] : m_fileHandlers) paths[url] = entry.first;
    return paths;
  }
  std::vector<std::string> Names(const std::string& url) {
    std::vector<std::string> out;
    for (const auto& info : m_playlistInfos.at(url).second) out.push_back(info.name);
    return out;
  }
  // Parses `master` and runs the variant choice on it.
  bool ChooseFrom(const std::string& master) {
    hls_master_free(&m_master);
    if (hls_master_parse(&m_master, master.data(), master.size()) != 0) return false;
    return GetSelectBandwidthUrl();
  }

  std::vector<int32_t> finishes;
  std::vector<uint32_t> started;
  std::map<std::string, int64_t> stats;
};

// Runs the whole playlist side on `text`: as the main playlist of a task in
// `dir`, then as every playlist, key or session file the first one named.
inline void DrivePlaylistSide(const std::string& text, const std::string& dir, uint64_t bandwidth) {
  const std::string url = "http://h.example/a/b/index.m3u8?t=1";
  TestPlaylists task(url, dir, bandwidth);
  if (task.DownloadMainPlaylist("") != 0) return;
  task.Deliver(url, text);
  std::vector<std::string> named;
  for (const auto& entry : task.m_fileHandlers) {
    if (entry.first != url) named.push_back(entry.first);
  }
  for (const std::string& u : named) {
    if (!task.finishes.empty()) break;
    task.Deliver(u, text);
  }
}

// Every file below `root`, relative to it, sorted.
inline std::vector<std::string> FilesBelow(const std::string& root) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) out.push_back(e.path().string().substr(root.size() + 1));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Runs a shell command; its output (stderr too), with "exit N" appended
// when it failed.
inline std::string RunShell(const std::string& cmd) {
  std::string out;
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (p == nullptr) return "popen failed";
  std::array<char, 512> buf;
  while (fgets(buf.data(), buf.size(), p) != nullptr) out += buf.data();
  const int rc = pclose(p);
  if (rc != 0) out += "exit " + std::to_string(rc);
  return out;
}
