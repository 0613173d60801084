// The play-acceleration query's package and reply against the python3
// service codec (hub_client/fake_hub/omniplay_codec.py): the request as the
// service decodes it, the reply as the service encodes it, handed to the
// command on an engine thread and on to the plain callback.
#include "query/omni_play_codec.h"

#include <gtest/gtest.h>
#include <json/value.h>

#include <functional>
#include <string>
#include <vector>

#include "hub_client/fake_hub_client.h"
#include "query/hub_codec_test_util.h"
#include "query/omni_play_test_util.h"
#include "query/protocol_omni_play.h"
#include "utility/setting.h"
#include "utility/global_info.h"
#include "utility/json_text.h"
#include "utility/python_oracle_test_util.h"
#include "utility/singleton_ex.h"
#include "utility/slog_capture.h"
#include "utility/thread_test_util.h"

namespace omni_play_codec_test {

std::string Oracle(const std::string& body) {
  const auto out =
      RunPythonOracle("import sys, json\nsys.path.insert(0, '" + std::string(FAKE_HUB_DIR) +
                      "')\nimport omniplay_codec as oc\n" + body);
  EXPECT_TRUE(out.has_value()) << body;
  return out.value_or("");
}

Json::Value OracleJson(const std::string& body) {
  Json::Value v;
  const std::string text = Oracle(body);
  EXPECT_TRUE(ParseJsonText(text.data(), text.size(), v, nullptr)) << text;
  return v;
}

// A reply package encoded by the service codec from a python dict literal.
std::string Reply(const std::string& dict) {
  return BytesOfHex(Oracle("sys.stdout.write(oc.encode_response(" + dict + ").hex())"));
}

struct Calls {
  std::vector<int32_t> codes;
  std::vector<std::string> tokens, cloudUrls, links, gcids;
  std::vector<uint64_t> sizes;
  std::vector<std::vector<std::string>> stages;  // "stage|token|url" per entry
};

int32_t Callback(int32_t code, const OMNI_PLAY_QUERY_RESPONSE* r, void* user) {
  auto* calls = static_cast<Calls*>(user);
  calls->codes.push_back(code);
  if (r == nullptr) return 0;
  calls->tokens.emplace_back(r->szAccToken, r->nAccTokenLen);
  calls->cloudUrls.emplace_back(r->szCloudUrl, r->nCloudUrlLen);
  calls->links.emplace_back(r->szUrl, r->nUrlLen);
  calls->gcids.emplace_back(r->szGCID, r->nGCIDLen);
  calls->sizes.push_back(r->nFileSize);
  std::vector<std::string> stages;
  for (uint32_t i = 0; i < r->nStageCount; ++i) {
    const auto& s = r->pStages[i];
    EXPECT_EQ(s.szAccToken[s.nAccTokenLen], '\0');
    stages.push_back(std::to_string(s.nStage) + "|" + std::string(s.szAccToken, s.nAccTokenLen) +
                     "|" + std::string(s.szUrl, s.nUrlLen));
  }
  calls->stages.push_back(stages);
  return 0;
}

class OmniPlayCodecTest : public EngineThreadTest {
 protected:
  void SetUp() override {
    EngineThreadTest::SetUp();
    ASSERT_NE(SingletonEx<Setting>::CreateInstance(), nullptr);
    GlobalInfo* info = SingletonEx<GlobalInfo>::CreateInstance();
    ASSERT_NE(info, nullptr);
    const std::string key = "AK", name = "app", version = "1.2.3", peer = "PEER0001", guid = "G",
                      path = "/tmp";
    info->SetSystemInfo(key.data(), key.size(), name.data(), name.size(), version.data(),
                        version.size(), peer.data(), peer.size(), guid.data(), guid.size(),
                        path.data(), path.size(), nullptr, 0, nullptr, 0, 9, false);
    worker_ = StartWorker();
  }
  void TearDown() override {
    EngineThreadTest::TearDown();
    SingletonEx<GlobalInfo>::DestroyInstance();
    SingletonEx<Setting>::DestroyInstance();
  }
  void On(std::function<void()> fn) { RunOnAndSettle(worker_, std::move(fn)); }

  // Feeds a reply package to a fresh command and returns what the callback
  // heard.
  Calls Deliver(const std::string& package) {
    Calls calls;
    On([&] {
      auto* play = new ProtocolOmniPlay(&owner_);
      play->SetCallback(&Callback, &calls);
      play->OnPlainPackage(reinterpret_cast<const uint8_t*>(package.data()),
                           static_cast<uint32_t>(package.size()));
      commands_.push_back(play);
    });
    On([&] {
      for (auto* c : commands_) delete c;
      commands_.clear();
    });
    return calls;
  }

  pthread_t worker_ = 0;
  OmniPlayOwner owner_;
  std::vector<ProtocolOmniPlay*> commands_;
};

TEST_F(OmniPlayCodecTest, TheServiceDecodesTheRequestAndNoLogLineCarriesTheEquityToken) {
  SLogCapture log;
  ScopedHubCommandClient none(nullptr);
  const OmniPlayTestRequest request("EQUITY-SECRET-77");
  std::string package;
  On([&] {
    ProtocolOmniPlay play(nullptr);
    // No service is named by default: the package is built, nothing is sent.
    EXPECT_EQ(play.QueryAccInfo(&request.req), 115002);
    uint32_t n = 0;
    const uint8_t* p = play.GetPlainPack(n);
    ASSERT_NE(p, nullptr);
    package.assign(reinterpret_cast<const char*>(p), n);
  });
  const Json::Value got = OracleJson("h, r = oc.decode_request(bytes.fromhex('" + HexOf(package) +
                                     "'))\nsys.stdout.write(json.dumps({'h': h, 'r': r}))");
  const Json::Value expected = [&] {
    Json::Value v;
    const std::string text = R"({"h":[2,0,1,1,0],"r":{
      "Client":{"ProductID":2147483649,"ProductVersion":"5.1020.7310.4","PartnerVersion":"1.2.3","PeerID":"PEER0001"},
      "File":{"Link":"https://h.test/v.mp4","FileIndex":-1,"GCID":"0123456789ABCDEF","FileSize":5000000000},
      "User":{"UserID":"u42","VipType":2},"Trace":{"TraceID":"t-1"},
      "Scene":{"Scene":"vod_open","Type":2,"Stage":1},"EquityToken":"EQUITY-SECRET-77","MultiStages":true}})";
    EXPECT_TRUE(ParseJsonText(text.data(), text.size(), v, nullptr));
    return v;
  }();
  Json::Value r = got["r"];
  EXPECT_FALSE(r["Client"]["PartnerID"].asString().empty());
  r["Client"].removeMember("PartnerID");
  EXPECT_EQ(r, expected["r"]);
  EXPECT_EQ(got["h"][0], 2);
  EXPECT_EQ(got["h"][3], 1) << "CMD_PLAY_SPEEDUP";
  EXPECT_EQ(got["h"][4].asUInt() + 20, package.size());
  EXPECT_EQ(log.Count("vod_open"), 1) << "the request is logged";
  EXPECT_EQ(log.Count(request.token), 0) << "but never its equity token";
}

TEST_F(OmniPlayCodecTest, ThreeStagesArriveAsThreeEntriesInOrder) {
  const Calls calls =
      Deliver(Reply("{'SpeedupInfo': {'File': {'Link': 'https://h.test/v', 'FileIndex': 3, 'GCID': "
                    "'G1', 'FileSize': 77},"
                    " 'AccToken': 'acc', 'CloudURL': 'https://c.test/x'},"
                    " 'StageSpeedupInfos': [{'UseStage': 1, 'AccToken': 'a1', 'CloudURL': 'u1', "
                    "'MaxDuration': 5},"
                    " {'UseStage': 2, 'AccToken': 'a2', 'CloudURL': 'u2', 'MaxBytes': 1 << 40},"
                    " {'UseStage': 3, 'AccToken': 'a3', 'CloudURL': 'u3'}]}"));
  ASSERT_EQ(calls.codes, std::vector<int32_t>{0});
  EXPECT_EQ(calls.tokens[0], "acc");
  EXPECT_EQ(calls.cloudUrls[0], "https://c.test/x");
  EXPECT_EQ(calls.links[0], "https://h.test/v");
  EXPECT_EQ(calls.gcids[0], "G1");
  EXPECT_EQ(calls.sizes[0], 77u);
  EXPECT_EQ(calls.stages[0], (std::vector<std::string>{"1|a1|u1", "2|a2|u2", "3|a3|u3"}));

  // Empty texts are empty copies of length 0.
  const Calls empty = Deliver(Reply("{'SpeedupInfo': {'File': {}}}"));
  ASSERT_EQ(empty.codes, std::vector<int32_t>{0});
  EXPECT_EQ(empty.tokens[0], "");
  EXPECT_EQ(empty.cloudUrls[0], "");
  EXPECT_TRUE(empty.stages[0].empty());
}

TEST_F(OmniPlayCodecTest, FailuresOfTheReply) {
  struct Case {
    const char* name;
    std::string package;
    int32_t code;
  } cases[] = {
      {"Result 202", Reply("{'Result': 202, 'SpeedupInfo': {'File': {}}}"), 202},
      {"Result 209 without info", Reply("{'Result': 209}"), 209},
      {"a success without SpeedupInfo", Reply("{}") + std::string("\x08\x00", 2), 115011},
      {"a success without its File", Reply("{'SpeedupInfo': {'AccToken': 'a'}}"), 115011},
      {"20 bytes", std::string(20, '\0'), 115010},
      {"a garbled message", std::string(20, '\0') + "\x12\x7f" + "ab", 115011},
      {"a field of wire type 7", std::string(20, '\0') + "\x0f", 115011},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Calls calls = Deliver(c.package);
    EXPECT_EQ(calls.codes, std::vector<int32_t>{c.code});
    EXPECT_TRUE(calls.tokens.empty()) << "no record with a failure";
  }
}

}  // namespace omni_play_codec_test
