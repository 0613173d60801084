// For the tests of the multi-file tasks' progress files: a stand-in for the
// task on the config's event side, and python3 as the outside reader.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace file_list_config_test {

// Stands for the task: hands out one record and copies what it is handed.
// With `kTakesOver` the entries handed in are its to free, as the task's
// are.
template <typename Events, bool kTakesOver>
class RecordingEvents : public Events {
 public:
  using ConfigInfo = typename Events::ConfigInfo;
  using SubInfo = typename Events::SubInfo;

  void GetTaskConfigInfo(ConfigInfo& info) override {
    info = record;
    info.subInfos.clear();
    for (auto& s : subs) info.subInfos.push_back(s.get());
  }
  void SetTaskConfigInfo(const ConfigInfo& info) override {
    loaded = info;
    loaded.subInfos.clear();
    loadedSubs.clear();
    for (auto* s : info.subInfos) {
      loadedSubs.push_back(*s);
      if (kTakesOver) delete s;
    }
    ++loads;
  }

  ConfigInfo record;
  std::vector<std::unique_ptr<SubInfo>> subs;
  ConfigInfo loaded;
  std::vector<SubInfo> loadedSubs;
  int loads = 0;
};

// What python3 prints running `script` with the one argument `arg`.
inline std::string Python(const std::string& script, const std::string& arg) {
  setenv("PY", script.c_str(), 1);
  const std::string cmd = "python3 -c \"$PY\" '" + arg + "'";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

}  // namespace file_list_config_test
