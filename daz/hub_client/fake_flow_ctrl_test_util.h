// The python3 fake flow-control service (fake_flow_ctrl/fake_flow_ctrl.py)
// for tests of the HTTP-AES client and of the settings query: started on
// 127.0.0.1 on a port it chooses with a random AES key of the test's own,
// scripted through a file, its requests read back from its log. The key,
// host ("hub.test", which the tests' resolver maps to 127.0.0.1) and port
// can be installed as the engine's settings.
#pragma once

#include <gtest/gtest.h>
#include <json/value.h>
#include <json/writer.h>
#include <openssl/rand.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "hub_client/scripted_fake_test_util.h"
#include "net_reactor/net_test_util.h"
#include "utility/setting.h"
#include "utility/json_text.h"
#include "utility/singleton_ex.h"

#ifndef FAKE_FLOW_CTRL_DIR
#error "FAKE_FLOW_CTRL_DIR names the folder of fake_flow_ctrl.py"
#endif

class FakeFlowCtrlService : public ScriptedFake {
 public:
  FakeFlowCtrlService() {
    if (RAND_bytes(key_, sizeof(key_)) != 1) return;
    static const char kHex[] = "0123456789abcdef";
    for (uint8_t b : key_) {
      key_hex_ += kHex[b >> 4];
      key_hex_ += kHex[b & 15];
    }
    if (!MakeFolder("fake_flow_ctrl")) return;
    server_ = std::make_unique<nettest::ChildServer>(
        std::vector<std::string>{"python3", std::string(FAKE_FLOW_CTRL_DIR) + "/fake_flow_ctrl.py",
                                 "--key", key_hex_, "--script", ScriptPath(), "--log", LogPath()});
  }

  const uint8_t* key() const { return key_; }
  const std::string& key_hex() const { return key_hex_; }

  // Names this service in the engine's settings (the Setting instance must
  // exist): host "hub.test", its port and its key.
  void InstallSettings() const {
    SingletonEx<Setting>::GetInstance()->ChangeDocument([&](Json::Value& doc) {
      Json::Value& server = doc["content"]["server"];
      server["ctrl_host"] = "hub.test";
      server["ctrl_port"] = port();
      server["flow_ctrl_aes_key"] = key_hex_;
      return 0;
    });
  }

  // One action for every request.
  void Always(const Json::Value& action) {
    Json::Value script(Json::objectValue);
    script["default"] = action;
    Script(script);
  }

 private:
  uint8_t key_[16] = {};
  std::string key_hex_;
};
