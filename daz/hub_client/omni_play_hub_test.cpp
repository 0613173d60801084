// The play speed-up query against the python3 fake hub, through the PHUB
// IPv6 client: the request as the service decodes it, and its replies as
// the plain callback hears them.
#include <gtest/gtest.h>
#include <json/value.h>

#include <string>
#include <vector>

#include "hub_client/fake_hub_test_util.h"
#include "hub_client/hub_client_test_util.h"
#include "hub_client/hub_engine_test_util.h"
#include "query/omni_play_test_util.h"
#include "query/protocol_omni_play.h"
#include "utility/setting.h"
#include "utility/global_info.h"
#include "utility/singleton_ex.h"
#include "utility/slog_capture.h"

namespace omni_play_hub_test {

struct Calls {
  std::vector<int32_t> codes;
  std::vector<std::string> tokens, links;
  std::vector<std::vector<std::string>> stages;  // "stage|token|url" per entry
};

int32_t Callback(int32_t code, const OMNI_PLAY_QUERY_RESPONSE* r, void* user) {
  auto* calls = static_cast<Calls*>(user);
  calls->codes.push_back(code);
  if (r == nullptr) return 0;
  calls->tokens.emplace_back(r->szAccToken, r->nAccTokenLen);
  calls->links.emplace_back(r->szUrl, r->nUrlLen);
  std::vector<std::string> stages;
  for (uint32_t i = 0; i < r->nStageCount; ++i) {
    const auto& s = r->pStages[i];
    stages.push_back(std::to_string(s.nStage) + "|" + std::string(s.szAccToken, s.nAccTokenLen) +
                     "|" + std::string(s.szUrl, s.nUrlLen));
  }
  calls->stages.push_back(stages);
  return 0;
}

const char kToken[] = "EQUITY-SECRET-77";

class OmniPlayHubTest : public FakeHubTest {
 protected:
  void SetUp() override {
    FakeHubTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(StartHub({"query_acc_info"}));
    On([] {
      GlobalInfo* info = SingletonEx<GlobalInfo>::CreateInstance();
      const std::string key = "AK", name = "app", version = "1.2.3", peer = "PEER0001", guid = "G",
                        path = "/tmp";
      info->SetSystemInfo(key.data(), key.size(), name.data(), name.size(), version.data(),
                          version.size(), peer.data(), peer.size(), guid.data(), guid.size(),
                          path.data(), path.size(), nullptr, 0, nullptr, 0, 9, false);
    });
  }
  void BeforeTearDown() override {
    On([&] {
      command_.reset();
      SingletonEx<GlobalInfo>::DestroyInstance();
    });
    FakeHubTest::BeforeTearDown();
  }
  void Answer(const Json::Value& reply) { AnswerPhub("/api/play_speedup", reply); }
  // Sends the request and waits for the callback.
  void Query() {
    const OmniPlayTestRequest request(kToken);
    const size_t before = calls_.codes.size();
    On([&] {
      command_ = std::make_unique<ProtocolOmniPlay>(&owner_);
      command_->SetCallback(&Callback, &calls_);
      ASSERT_EQ(command_->QueryAccInfo(&request.req), 0);
    });
    ASSERT_TRUE(WaitUntil([&] { return calls_.codes.size() == before + 1; }));
  }

  OmniPlayOwner owner_;
  Calls calls_;  // touched on the engine thread
  std::unique_ptr<ProtocolOmniPlay> command_;
};

TEST_F(OmniPlayHubTest, TheServiceDecodesTheRequestFieldsAndNoLogLineCarriesTheEquityToken) {
  Json::Value reply;
  reply["SpeedupInfo"]["File"]["Link"] = "https://h.test/v";
  Answer(reply);
  SLogCapture log;
  Query();
  EXPECT_EQ(calls_.codes, std::vector<int32_t>{0});
  const std::vector<Json::Value> requests = hub_->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["request"].asString(), "POST /api/play_speedup HTTP/1.1");
  const Json::Value& header = requests[0]["phub"]["header"];
  EXPECT_EQ(header["ProtocolVersion"].asUInt(), 2u);
  EXPECT_EQ(header["CmdID"].asUInt(), 1u) << "CMD_PLAY_SPEEDUP";
  Json::Value m = requests[0]["phub"]["message"];
  ASSERT_TRUE(m.isObject()) << requests[0].toStyledString();
  EXPECT_FALSE(m["Client"]["PartnerID"].asString().empty());
  m["Client"].removeMember("PartnerID");
  const std::string text = R"({
      "Client":{"ProductID":2147483649,"ProductVersion":"5.1020.7310.4","PartnerVersion":"1.2.3","PeerID":"PEER0001"},
      "File":{"Link":"https://h.test/v.mp4","FileIndex":-1,"GCID":"0123456789ABCDEF","FileSize":5000000000},
      "User":{"UserID":"u42","VipType":2},"Trace":{"TraceID":"t-1"},
      "Scene":{"Scene":"vod_open","Type":2,"Stage":1},"EquityToken":"EQUITY-SECRET-77","MultiStages":true})";
  EXPECT_EQ(m, ParseJsonText(text));
  EXPECT_GT(log.Count("vod_open"), 0) << "the request is logged";
  EXPECT_EQ(log.Count(kToken), 0) << "but never its equity token";
}

TEST_F(OmniPlayHubTest, ThreeStagesArriveAsThreeEntriesInOrder) {
  Json::Value reply;
  reply["SpeedupInfo"]["File"]["Link"] = "https://h.test/v";
  reply["SpeedupInfo"]["AccToken"] = "acc";
  const char* stages[][3] = {{"1", "a1", "u1"}, {"2", "a2", "u2"}, {"3", "a3", "u3"}};
  for (const auto& s : stages) {
    Json::Value stage;
    stage["UseStage"] = std::stoi(s[0]);
    stage["AccToken"] = s[1];
    stage["CloudURL"] = s[2];
    reply["StageSpeedupInfos"].append(stage);
  }
  Answer(reply);
  Query();
  ASSERT_EQ(calls_.codes, std::vector<int32_t>{0});
  EXPECT_EQ(calls_.tokens[0], "acc");
  EXPECT_EQ(calls_.links[0], "https://h.test/v");
  EXPECT_EQ(calls_.stages[0], (std::vector<std::string>{"1|a1|u1", "2|a2|u2", "3|a3|u3"}));
}

TEST_F(OmniPlayHubTest, AnAccessDeniedResultAndASuccessWithoutSpeedupInfoFail) {
  struct Case {
    const char* name;
    const char* reply;
    int32_t code;
  } cases[] = {
      {"Result 202", R"({"Result":202,"SpeedupInfo":{"File":{"Link":"x"}}})", 202},
      {"no SpeedupInfo", R"({"StageSpeedupInfos":[{"UseStage":1}]})", 115011},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Answer(ParseJsonText(c.reply));
    Query();
    EXPECT_EQ(calls_.codes.back(), c.code);
  }
  EXPECT_TRUE(calls_.tokens.empty()) << "no record with a failure";
}

}  // namespace omni_play_hub_test
