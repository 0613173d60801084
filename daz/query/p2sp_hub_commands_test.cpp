// The hub command lifecycle and the delegate, with the recording command
// client on an engine thread whose loop the test turns.
#include "query/p2sp_hub_commands.h"

#include <gtest/gtest.h>

#include "hub_client/fake_hub_client.h"
#include "query/hub_clients_manager.h"
#include "query/protocol_omni_play.h"
#include "utility/pal_msg.h"
#include "utility/thread_manager.h"
#include "utility/thread_test_util.h"

namespace {

class Receiver : public IQueryHubEvent {
 public:
  void OnQuerySuccess(IHubProtocol* p, ProtocolResponse* r) override {
    ++successes;
    last = p;
    lastResponse = r;
  }
  void OnQueryFailed(IHubProtocol* p, int code) override {
    failures.push_back(code);
    last = p;
  }
  int successes = 0;
  std::vector<int> failures;
  IHubProtocol* last = nullptr;
  ProtocolResponse* lastResponse = nullptr;
};

// Each test runs on an engine worker, whose queued messages Turn runs.
class HubCommandTest : public OneWorkerTest {
 protected:
  FakeHubCommandClient client_;
};

TEST(HubProtocolNames, KnownAndUnknownTypes) {
  EXPECT_STREQ(ProtocolTypeName(3), "QueryServerRes");
  EXPECT_STREQ(ProtocolTypeName(28), "QueryAllPeer");
  EXPECT_STREQ(ProtocolTypeName(29), "QueryAccInfo");
  EXPECT_STREQ(ProtocolTypeName(30), "unknown");
  EXPECT_STREQ(ProtocolTypeName(-1), "unknown");
}

TEST_F(HubCommandTest, WithoutClientEveryCommandFails115002) {
  On([&] {
    Receiver r;
    ProtocolQueryServerRes server(&r);
    EXPECT_EQ(server.QueryServerRes("http://a/b", "", std::string(20, 'c'), std::string(20, 'g'), 5,
                                    10, 1, false),
              115002);
    ProtocolQueryAllPeer all(&r, false);
    EXPECT_EQ(all.QueryAllPeer("c", "g", 1, {}, "", 1, "", 0, true, false, ""), 115002);
    Turn();
    EXPECT_EQ(r.successes, 0);
    EXPECT_TRUE(r.failures.empty());
  });
}

TEST_F(HubCommandTest, ResultsArriveLaterAndOnlyOnce) {
  On([&] {
    ScopedHubCommandClient scoped(&client_);
    Receiver r;
    ProtocolQueryP2pRes p2p(&r);
    ASSERT_EQ(p2p.QueryP2pRes("c", "g", 7, "tok", "http://h/f", "1.2.3.4", ""), 0);
    const auto* param = client_.LastParam<QueryP2pResParam>(kProtocolQueryP2pRes);
    ASSERT_NE(param, nullptr);
    EXPECT_EQ(param->fileSize, 7u);
    EXPECT_EQ(param->url, "http://h/f");
    auto* answer = new QueryP2pResResponse;
    answer->interval = 30;
    ASSERT_TRUE(client_.Answer(kProtocolQueryP2pRes, answer));
    EXPECT_EQ(r.successes, 0);  // never inside the post
    // A new query while the result waits is refused.
    EXPECT_EQ(p2p.QueryP2pRes("c", "g", 7, "", "", "", ""), -1);
    Turn();
    EXPECT_EQ(r.successes, 1);
    EXPECT_EQ(static_cast<QueryP2pResResponse*>(r.lastResponse)->interval, 30);
    EXPECT_FALSE(client_.Answer(kProtocolQueryP2pRes, new QueryP2pResResponse));
  });
}

TEST_F(HubCommandTest, FailureReplacesUndeliveredResultAndKeepsRetryAfter) {
  On([&] {
    ScopedHubCommandClient scoped(&client_);
    Receiver r;
    ProtocolQueryServerRes server(&r);
    ASSERT_EQ(server.QueryServerRes("u", "", "c", "g", 1, 90, 1, true), 0);
    EXPECT_EQ(client_.sent.back().type, kProtocolQueryServerIPv6Res);
    IHubProtocol* cmd = client_.Open(kProtocolQueryServerIPv6Res);
    ASSERT_NE(cmd, nullptr);
    cmd->PostQueryFailed(1);
    cmd->SetRetryAfter(30);
    cmd->PostQueryFailed(2);
    Turn();
    ASSERT_EQ(r.failures.size(), 1u);
    EXPECT_EQ(r.failures[0], 2);
    EXPECT_EQ(server.GetRetryAfter(), 30);
  });
}

TEST_F(HubCommandTest, ChangedReceiverGetsThePendingResultOnce) {
  On([&] {
    ScopedHubCommandClient scoped(&client_);
    Receiver first, second;
    ProtocolVoteUrlInfo vote(&first);
    ASSERT_EQ(vote.VoteUrlInfo("u", "g", "c", 1, 10), 0);
    ASSERT_TRUE(client_.Fail(kProtocolVoteUrlInfo, 9));
    vote.SetCallback(&second);
    Turn();
    EXPECT_TRUE(first.failures.empty());
    EXPECT_EQ(second.failures, std::vector<int>{9});
  });
}

TEST_F(HubCommandTest, DelegatedCommandsAreDeletedByTheirResult) {
  On([&] {
    ScopedHubCommandClient scoped(&client_);
    HubClientsManager manager;
    auto* report = new ProtocolReportChg2();
    report->SetReportID(5);
    EXPECT_TRUE(manager.delegate(report));
    EXPECT_TRUE(manager.delegate(report));  // once
    EXPECT_EQ(report->GetReportID(), 0u);
    report->SetReportID(7);
    ASSERT_EQ(report->ReportChg2({UrlChangeInfo{"d", -1, "r", -1, 1, "o", -1}}, "c", 3, "g"), 0);
    EXPECT_EQ(client_.sent.back().reportId, 7u);
    EXPECT_EQ(manager.DelegatedCount(), 1u);
    ASSERT_TRUE(client_.Answer(kProtocolReportChg2, new ProtocolResponse));
    Turn();
    EXPECT_EQ(manager.DelegatedCount(), 0u);
    // A result of a command never delegated changes nothing.
    Receiver r;
    ProtocolVoteUrlInfo other(&r);
    manager.OnQueryFailed(&other, 1);
    EXPECT_EQ(manager.DelegatedCount(), 0u);
    // Still in flight at the manager's end: deleted unheard, withdrawn from
    // the client.
    {
      HubClientsManager shortLived;
      auto* vote = new ProtocolVoteUrlInfo();
      shortLived.delegate(vote);
      ASSERT_EQ(vote->VoteUrlInfo("u", "g", "c", 1, 90), 0);
    }
    EXPECT_EQ(client_.Open(kProtocolVoteUrlInfo), nullptr);
  });
}

class DcdnRecorder : public DcdnEvent {
 public:
  void OnQueryDcdnCallBack(int32_t errorCode, std::vector<P2PResourceInfo*>& peers,
                           const std::string& gcid, uint64_t fileSize, uint64_t value,
                           uint32_t reportTime, uint32_t, uint32_t, uint32_t) override {
    codes.push_back(errorCode);
    peerCounts.push_back(peers.size());
    gcids.push_back(gcid);
    sizes.push_back(fileSize);
    times.push_back(reportTime);
  }
  std::vector<int32_t> codes;
  std::vector<size_t> peerCounts;
  std::vector<std::string> gcids;
  std::vector<uint64_t> sizes;
  std::vector<uint32_t> times;
};

TEST_F(HubCommandTest, DcdnManagerCountsQueriesAndAnswersWithItsCopy) {
  On([&] {
    ScopedHubCommandClient scoped(&client_);
    DcdnRecorder event;
    DcdnManger manager(&event, 3);
    DcdnPeerQueryParam param;
    param.gcid = "G";
    param.fileSize = 100;
    param.queryTimes = 77;  // the manager counts for itself
    for (uint32_t n = 1; n <= 3; ++n) {
      ASSERT_EQ(manager.StartQueryDcdn(param), 0);
      EXPECT_EQ(client_.LastParam<DcdnPeerQueryParam>(kProtocolDcdnPeerQuery)->queryTimes, n);
    }
    EXPECT_EQ(client_.sent.back().reportId, 3u);
    auto* answer = new DcdnPeerQueryResponse;
    answer->peers.resize(2);
    answer->reportTime = 40;
    answer->p2pID = 1;
    ASSERT_TRUE(client_.Answer(kProtocolDcdnPeerQuery, answer));
    Turn();
    ASSERT_EQ(event.codes, std::vector<int32_t>{0});
    EXPECT_EQ(event.peerCounts[0], 2u);
    EXPECT_EQ(event.gcids[0], "G");
    EXPECT_EQ(event.times[0], 40u);
    EXPECT_FALSE(manager.IsQuerying());
    // Stopped: a late answer has nobody to reach.
    ASSERT_EQ(manager.StartQueryDcdn(param), 0);
    manager.StopQueryDcdn();
    EXPECT_FALSE(client_.Fail(kProtocolDcdnPeerQuery, 5));
    Turn();
    EXPECT_EQ(event.codes.size(), 1u);
    // A failure carries the copy's gcid and size.
    ASSERT_EQ(manager.StartQueryDcdn(param), 0);
    ASSERT_TRUE(client_.Fail(kProtocolDcdnPeerQuery, 5));
    Turn();
    EXPECT_EQ(event.codes.back(), 5);
    EXPECT_EQ(event.sizes.back(), 100u);
  });
}

struct OmniCalls {
  std::vector<int32_t> codes;
  std::vector<std::string> tokens;
  std::vector<bool> nullAnswers;
};

int32_t OmniCallback(int32_t code, const OMNI_PLAY_QUERY_RESPONSE* answer, void* user) {
  auto* calls = static_cast<OmniCalls*>(user);
  calls->codes.push_back(code);
  calls->nullAnswers.push_back(answer == nullptr);
  calls->tokens.push_back(answer != nullptr ? std::string(answer->szAccToken, answer->nAccTokenLen)
                                            : "");
  return 0;
}

TEST_F(HubCommandTest, OmniPlayCopiesTheRequestAndMapsResults) {
  On([&] {
    ScopedHubCommandClient scoped(&client_);
    OmniCalls calls;
    ProtocolOmniPlay play(nullptr);
    play.SetCallback(&OmniCallback, &calls);
    {
      std::string link = "https://h/f";
      OMNI_PLAY_QUERY_REQUEST req{};
      req.szLink = link.c_str();
      req.nLinkLen = static_cast<uint32_t>(link.size());
      req.nFileSize = 9;
      ASSERT_EQ(play.QueryAccInfo(&req), 0);
      link.assign(link.size(), 'x');
    }
    EXPECT_EQ(client_.LastParam<OmniPlayQueryParam>(kProtocolOmniPlay)->link, "https://h/f");
    auto answer = RCPtr<OmniPlayQueryResp>(new OmniPlayQueryResp);
    answer->accToken = "acc";
    play.OnSuccess(answer.get());
    answer->result = 7;
    play.OnSuccess(answer.get());
    play.OnFailed(115010);
    EXPECT_EQ(calls.codes, (std::vector<int32_t>{0, 7, 115010}));
    EXPECT_EQ(calls.tokens[0], "acc");
    EXPECT_EQ(calls.nullAnswers, (std::vector<bool>{false, true, true}));
    EXPECT_EQ(play.QueryAccInfo(nullptr), 115003);
  });
}

}  // namespace
