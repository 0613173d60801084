// The python3 fake hub (fake_hub/fake_hub.py) for tests of the hub clients
// and commands: started on 127.0.0.1 on a port it chooses, scripted through
// a file, its requests read back from its log. The engine reaches it under
// the name "hub.test", which the tests' resolver maps to 127.0.0.1, so no
// real name is ever resolved.
#pragma once

#include <gtest/gtest.h>
#include <json/value.h>
#include <json/writer.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "net_reactor/net_test_util.h"
#include "utility/json_text.h"

#ifndef FAKE_HUB_DIR
#error "FAKE_HUB_DIR names the folder of fake_hub.py"
#endif

class FakeHub {
 public:
  // privateKeyPem: the key that unwraps RSA-wrapped requests (may be empty).
  explicit FakeHub(const std::string& privateKeyPem = "") {
    char tmpl[] = "/tmp/fake_hub_XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return;
    dir_ = tmpl;
    Script(Json::Value(Json::objectValue));
    std::vector<std::string> args = {"python3", std::string(FAKE_HUB_DIR) + "/fake_hub.py", "--script",
                                     ScriptPath(), "--log", LogPath()};
    if (!privateKeyPem.empty()) {
      args.push_back("--private-key");
      args.push_back(privateKeyPem);
    }
    server_ = std::make_unique<nettest::ChildServer>(args);
  }
  ~FakeHub() {
    server_.reset();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  FakeHub(const FakeHub&) = delete;
  FakeHub& operator=(const FakeHub&) = delete;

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

 private:
  std::string ScriptPath() const { return dir_ + "/script.json"; }
  std::string LogPath() const { return dir_ + "/requests.log"; }

  std::string dir_;
  std::unique_ptr<nettest::ChildServer> server_;
};
