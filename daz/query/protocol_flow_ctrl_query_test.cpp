#include "query/protocol_flow_ctrl_query.h"

#include <gtest/gtest.h>
#include <json/reader.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hub_client/hub_client_test_util.h"
#include "query/flow_ctrl_test_util.h"
#include "utility/setting.h"
#include "utility/qj_errno.h"
#include "utility/singleton_ex.h"
#include "utility/thread_test_util.h"

namespace {

// Records every result; can delete the protocol from within one.
struct Receiver : IQueryHubEvent {
  struct Result {
    IHubProtocol* protocol = nullptr;
    bool success = false;
    int code = 0;
    int64_t versionid = 0;
    std::string sign;
    Json::Value content;
  };
  void OnQuerySuccess(IHubProtocol* protocol, ProtocolResponse* response) override {
    Result r;
    r.protocol = protocol;
    r.success = true;
    auto* flow = dynamic_cast<FlowCtrlQueryResponse*>(response);
    EXPECT_NE(flow, nullptr);
    if (flow != nullptr) {
      r.versionid = flow->versionid;
      r.sign = flow->sign;
      r.content = flow->content;
    }
    results.push_back(r);
    if (delete_on_result) delete_on_result.reset();
  }
  void OnQueryFailed(IHubProtocol* protocol, int code) override {
    Result r;
    r.protocol = protocol;
    r.code = code;
    results.push_back(r);
    if (delete_on_result) delete_on_result.reset();
  }
  std::vector<Result> results;
  std::unique_ptr<ProtocolFlowCtrlQuery> delete_on_result;
};

// The query lives on an engine worker thread, where its results are queued;
// every step runs there (On), and On returns once the worker has also run
// what the step queued. A fake control server answers through the command
// client seam; the settings store exists.
class FlowCtrlQueryTest : public EngineThreadTest {
 protected:
  void SetUp() override {
    EngineThreadTest::SetUp();
    ASSERT_NE(SingletonEx<Setting>::CreateInstance(), nullptr);
    worker_ = StartWorker();
    param_.pack["peerid"] = "P1";
    param_.pack["versionid"] = "7";
    On([&] { query_ = std::make_unique<ProtocolFlowCtrlQuery>(&receiver_); });
  }
  void TearDown() override {
    On([&] {
      query_.reset();
      receiver_.delete_on_result.reset();
    });
    EngineThreadTest::TearDown();
    SingletonEx<Setting>::DestroyInstance();
  }

  void On(std::function<void()> fn) { RunOnAndSettle(worker_, std::move(fn)); }

  // Sends the pack and answers it with `body`; returns the one result.
  std::optional<Receiver::Result> AnswerWith(const std::string& body) {
    On([&] {
      EXPECT_EQ(query_->QueryFlowCtrl(&param_), 0);
      EXPECT_TRUE(hub_.Answer(body));
    });
    EXPECT_EQ(receiver_.results.size(), 1u);
    if (receiver_.results.size() != 1) return std::nullopt;
    return receiver_.results[0];
  }

  pthread_t worker_ = 0;
  FakeFlowCtrlServer hub_;
  ScopedHubCommandClient use_hub_{&hub_};
  Receiver receiver_;
  std::unique_ptr<ProtocolFlowCtrlQuery> query_;
  QueryCtrlInfoParam param_;
};

TEST_F(FlowCtrlQueryTest, RefusalsReturnAtOnceAndNeverCallBack) {
  On([&] {
    EXPECT_EQ(query_->GetProtocolType(), 11);
    EXPECT_EQ(query_->QueryFlowCtrl(nullptr), QJ_ERR_NULL_PROTOCOL_PARAM);
    hub_.refuse_with = 4711;
    EXPECT_EQ(query_->QueryFlowCtrl(&param_), 4711);
    hub_.refuse_with = 0;
  });
  EXPECT_TRUE(receiver_.results.empty());
  EXPECT_TRUE(hub_.requests.empty());
}

// A deployment that names no control server: the query builds its pack,
// finds no client and fails at once, and nobody ever hears of it.
TEST_F(FlowCtrlQueryTest, WithoutAClientTheQueryFails115002AndSendsNothing) {
  ScopedHubCommandClient none(nullptr);
  SingletonEx<Setting>::GetInstance()->ChangeDocument([](Json::Value& doc) {
    doc["content"]["server"]["ctrl_host"] = "";
    return 0;
  });
  On([&] {
    EXPECT_EQ(query_->QueryFlowCtrl(&param_), QJ_ERR_NO_HUB_CLIENT);
    uint32_t length = 0;
    const uint8_t* pack = query_->GetPlainPack(length);
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(ParseJsonText(std::string(reinterpret_cast<const char*>(pack), length)), param_.pack);
    EXPECT_EQ(query_->GetAttachedClient(), nullptr);
    // Nothing stays pending: the next attempt fails the same way.
    EXPECT_EQ(query_->QueryFlowCtrl(&param_), QJ_ERR_NO_HUB_CLIENT);
  });
  EXPECT_TRUE(receiver_.results.empty());
  EXPECT_TRUE(hub_.requests.empty());
}

TEST_F(FlowCtrlQueryTest, SendsTheStyledPackToTheConfiguredControlServer) {
  On([&] { ASSERT_EQ(query_->QueryFlowCtrl(&param_), 0); });
  ASSERT_EQ(hub_.requests.size(), 1u);
  EXPECT_EQ(hub_.requests[0].host, "");  // the deployment names none
  EXPECT_EQ(hub_.requests[0].port, 8080);
  EXPECT_EQ(ParseJsonText(hub_.requests[0].body), param_.pack);
  EXPECT_NE(hub_.requests[0].body.find('\n'), std::string::npos) << "styled: one member per line";

  Json::Value doc;
  doc["content"]["server"]["ctrl_host"] = "ctrl.test";
  doc["content"]["server"]["ctrl_port"] = 18080;
  SingletonEx<Setting>::GetInstance()->SetDocument(doc);
  On([&] { ASSERT_TRUE(hub_.Answer(R"({"ret":0})")); });
  On([&] { ASSERT_EQ(query_->QueryFlowCtrl(&param_), 0); });
  ASSERT_EQ(hub_.requests.size(), 2u);
  EXPECT_EQ(hub_.requests[1].host, "ctrl.test");
  EXPECT_EQ(hub_.requests[1].port, 18080);

  // A port no server can have falls back to the default.
  doc["content"]["server"]["ctrl_port"] = 70000;
  SingletonEx<Setting>::GetInstance()->SetDocument(doc);
  On([&] { ASSERT_TRUE(hub_.Answer(R"({"ret":0})")); });
  On([&] { ASSERT_EQ(query_->QueryFlowCtrl(&param_), 0); });
  ASSERT_EQ(hub_.requests.size(), 3u);
  EXPECT_EQ(hub_.requests[2].port, 8080);
}

struct ReplyCase {
  const char* name;
  const char* body;
  bool success;
  int64_t versionid;
  const char* sign;
  const char* content;  // JSON text of the expected content; null: JSON null
};

// Deeper than any reader limit: the reply is refused, never a crash.
const std::string kDeepReply =
    "{\"ret\":0,\"content\":" + std::string(2000, '[') + std::string(2000, ']') + "}";

class FlowCtrlReplyTest : public FlowCtrlQueryTest,
                          public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(FlowCtrlReplyTest, ParsesTheAnswer) {
  const ReplyCase& c = GetParam();
  std::optional<Receiver::Result> r = AnswerWith(c.body);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->protocol, query_.get());
  ASSERT_EQ(r->success, c.success);
  if (!c.success) {
    EXPECT_EQ(r->code, -1);
    return;
  }
  EXPECT_EQ(r->versionid, c.versionid);
  EXPECT_EQ(r->sign, c.sign);
  EXPECT_EQ(r->content, c.content != nullptr ? ParseJsonText(c.content) : Json::Value());
}

INSTANTIATE_TEST_SUITE_P(
    Replies, FlowCtrlReplyTest,
    ::testing::Values(
        ReplyCase{"Full",
                  R"({"ret":0,"msg":"ok","sign":"s1","versionid":42,"content":{"a":{"b":1}}})",
                  true, 42, "s1", R"({"a":{"b":1}})"},
        ReplyCase{"OnlyRet", R"({"ret":0})", true, 0, "", nullptr},
        ReplyCase{"LargeVersion", R"({"ret":0,"versionid":9007199254740993})", true,
                  9007199254740993LL, "", nullptr},
        ReplyCase{"WrongTypesReadAsDefaults",
                  R"({"ret":0,"sign":5,"versionid":"12","content":"text"})", true, 0, "",
                  R"("text")"},
        ReplyCase{"VersionBeyondInt64", R"({"ret":0,"versionid":18446744073709551615})", true, 0,
                  "", nullptr},
        ReplyCase{"ObjectsWhereTextsBelong", R"({"ret":0,"sign":{"x":1},"versionid":[1]})", true, 0,
                  "", nullptr},
        ReplyCase{"RetMissing", R"({"sign":"s","content":{}})", false, 0, "", nullptr},
        ReplyCase{"RetNotZero", R"({"ret":3,"msg":"busy"})", false, 0, "", nullptr},
        ReplyCase{"RetAsText", R"({"ret":"0"})", false, 0, "", nullptr},
        ReplyCase{"RetAsObject", R"({"ret":{}})", false, 0, "", nullptr},
        ReplyCase{"NotJson", "<html>bad gateway</html>", false, 0, "", nullptr},
        ReplyCase{"Empty", "", false, 0, "", nullptr},
        ReplyCase{"Array", R"([{"ret":0}])", false, 0, "", nullptr},
        ReplyCase{"NestedPastTheReaderLimit", kDeepReply.c_str(), false, 0, "", nullptr}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

TEST_F(FlowCtrlQueryTest, TransportFailureCarriesTheClientCode) {
  On([&] {
    ASSERT_EQ(query_->QueryFlowCtrl(&param_), 0);
    ASSERT_TRUE(hub_.Fail(119205));
  });
  ASSERT_EQ(receiver_.results.size(), 1u);
  EXPECT_FALSE(receiver_.results[0].success);
  EXPECT_EQ(receiver_.results[0].code, 119205);
}

TEST_F(FlowCtrlQueryTest, ResultComesLaterAndOneQueryAtATime) {
  On([&] {
    ASSERT_EQ(query_->QueryFlowCtrl(&param_), 0);
    ASSERT_TRUE(hub_.Answer(R"({"ret":0,"versionid":1})"));
    EXPECT_TRUE(receiver_.results.empty()) << "never from within the hub client's call";
    EXPECT_EQ(query_->QueryFlowCtrl(&param_), -1) << "result not delivered yet";
  });
  ASSERT_EQ(receiver_.results.size(), 1u);
  On([&] { EXPECT_EQ(query_->QueryFlowCtrl(&param_), 0); });
  EXPECT_EQ(hub_.requests.size(), 2u);
}

TEST_F(FlowCtrlQueryTest, DeletingDropsTheQueryInFlight) {
  On([&] {
    ASSERT_EQ(query_->QueryFlowCtrl(&param_), 0);
    query_.reset();
  });
  EXPECT_EQ(hub_.cancelled.size(), 1u);
  EXPECT_EQ(hub_.OpenCount(), 0u);
  EXPECT_TRUE(receiver_.results.empty());
}

TEST_F(FlowCtrlQueryTest, DeletingDropsAnUndeliveredResult) {
  On([&] {
    ASSERT_EQ(query_->QueryFlowCtrl(&param_), 0);
    ASSERT_TRUE(hub_.Answer(R"({"ret":0})"));
    query_.reset();
  });
  EXPECT_TRUE(hub_.cancelled.empty()) << "the request had ended";
  EXPECT_TRUE(receiver_.results.empty());
}

TEST_F(FlowCtrlQueryTest, ReceiverMayDeleteTheProtocolFromWithinTheResult) {
  On([&] {
    ASSERT_EQ(query_->QueryFlowCtrl(&param_), 0);
    ASSERT_TRUE(hub_.Answer(R"({"ret":0,"sign":"s","content":{"k":{"v":1}}})"));
    receiver_.delete_on_result = std::move(query_);
  });
  ASSERT_EQ(receiver_.results.size(), 1u);
  EXPECT_EQ(receiver_.results[0].sign, "s");
  EXPECT_EQ(receiver_.delete_on_result, nullptr);
}

}  // namespace
