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
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hub_client/hub_engine_test_util.h"
#include "hub_client/scripted_fake_test_util.h"
#include "net_reactor/net_test_util.h"
#include "query/hub_protocol.h"
#include "utility/setting.h"
#include "utility/json_text.h"
#include "utility/singleton_ex.h"

#ifndef FAKE_HUB_DIR
#error "FAKE_HUB_DIR names the folder of fake_hub.py"
#endif

class FakeHub : public ScriptedFake {
 public:
  // privateKeyPem: the key that unwraps RSA-wrapped requests (may be empty).
  explicit FakeHub(const std::string& privateKeyPem = "") {
    if (!MakeFolder("fake_hub")) return;
    std::vector<std::string> args = {"python3",  std::string(FAKE_HUB_DIR) + "/fake_hub.py",
                                     "--script", ScriptPath(),
                                     "--log",    LogPath()};
    if (!privateKeyPem.empty()) {
      args.push_back("--private-key");
      args.push_back(privateKeyPem);
    }
    server_ = std::make_unique<nettest::ChildServer>(args);
  }
};

// Scripts the hub's answer to the index query (command 2021) for a file it
// knows by `ids` (CID, GCID and BCID in hex) and `fileSize`, at GCID level 90
// with its block ids; the answer, for a test to add to.
inline Json::Value& ScriptIndexAnswer(Json::Value& script, const std::vector<std::string>& ids,
                                      uint64_t fileSize) {
  Json::Value& info = script["answers"]["2021"];
  info["cid"] = ids[0];
  info["gcid"] = ids[1];
  info["bcid"] = ids[2];
  info["file_size"] = static_cast<Json::UInt64>(fileSize);
  info["gcid_level"] = 90;
  info["bcid_exists"] = 1;
  return info;
}

// Records a hub command's answers (as `Response`) and failure codes.
template <class Response>
struct QueryRecorder : IQueryHubEvent {
  void OnQuerySuccess(IHubProtocol*, ProtocolResponse* r) override {
    std::lock_guard<std::mutex> lock(m);
    answers.emplace_back(static_cast<Response*>(r));
  }
  void OnQueryFailed(IHubProtocol*, int code) override {
    std::lock_guard<std::mutex> lock(m);
    failures.push_back(code);
  }
  size_t Results() {
    std::lock_guard<std::mutex> lock(m);
    return answers.size() + failures.size();
  }
  std::mutex m;
  std::vector<RCPtr<Response>> answers;
  std::vector<int> failures;
};

// An engine thread with the fake hub and the settings that point servers at
// it. A test's own engine-thread objects go in its BeforeTearDown, which
// then calls this one's.
class FakeHubTest : public HubEngineTest {
 protected:
  // Starts the hub and sets each named server's "<name>_host" to `host`
  // ("hub.test", or an address literal for queries that take only IPv6
  // answers of a name) and its "<name>_port" to the hub's port.
  void StartHub(std::initializer_list<const char*> servers, const std::string& host = "hub.test") {
    hub_ = std::make_unique<FakeHub>();
    ASSERT_NE(hub_->port(), 0);
    const uint16_t port = hub_->port();
    On([&] {
      SingletonEx<Setting>::CreateInstance()->ChangeDocument([&](Json::Value& doc) {
        Json::Value& server = doc["content"]["server"];
        for (const char* name : servers) {
          server[std::string(name) + "_host"] = host;
          server[std::string(name) + "_port"] = port;
        }
        return 0;
      });
    });
  }
  void BeforeTearDown() override {
    On([] { SingletonEx<Setting>::DestroyInstance(); });
  }
  // Scripts the hub's HTTP answer for `path`.
  void AnswerPhub(const std::string& path, const Json::Value& reply) {
    Json::Value script;
    script["phub_answers"][path] = reply;
    hub_->Script(script);
  }

  std::unique_ptr<FakeHub> hub_;
};
