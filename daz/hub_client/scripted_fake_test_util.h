// What the python3 fake services of the hub tests share: a folder of their
// own holding the script they read at each request and the log of the
// requests they were sent, one JSON object a line. The subclass starts the
// server; it stops before the folder goes.
#pragma once

#include <json/value.h>
#include <json/writer.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "net_reactor/net_test_util.h"
#include "utility/json_text.h"

class ScriptedFake {
 public:
  ~ScriptedFake() {
    server_.reset();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  ScriptedFake(const ScriptedFake&) = delete;
  ScriptedFake& operator=(const ScriptedFake&) = delete;

  uint16_t port() const { return server_ ? server_->port() : 0; }

  // Replaces the script (written whole, then renamed into place).
  void Script(const Json::Value& script) {
    Json::StreamWriterBuilder writer;
    const std::string tmp = ScriptPath() + ".tmp";
    {
      std::ofstream out(tmp, std::ios::trunc);
      out << Json::writeString(writer, script);
    }
    std::rename(tmp.c_str(), ScriptPath().c_str());
  }

  // The requests logged so far, oldest first.
  std::vector<Json::Value> Requests() const {
    std::vector<Json::Value> out;
    std::ifstream in(LogPath());
    for (std::string line; std::getline(in, line);) {
      Json::Value v;
      if (ParseJsonText(line.data(), line.size(), v, nullptr)) out.push_back(v);
    }
    return out;
  }

 protected:
  ScriptedFake() = default;
  // Makes the folder /tmp/<prefix>_XXXXXX with an empty script; false when
  // it could not be made.
  bool MakeFolder(const std::string& prefix) {
    std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "_XXXXXX")).string();
    if (mkdtemp(tmpl.data()) == nullptr) return false;
    dir_ = tmpl;
    Script(Json::Value(Json::objectValue));
    return true;
  }
  std::string ScriptPath() const { return dir_ + "/script.json"; }
  std::string LogPath() const { return dir_ + "/requests.log"; }

  std::unique_ptr<nettest::ChildServer> server_;

 private:
  std::string dir_;
};
