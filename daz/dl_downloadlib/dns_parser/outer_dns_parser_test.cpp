#include "dns_parser/outer_dns_parser.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "dns_parser/dns_parse_cache.h"
#include "dns_parser/dns_test_util.h"
#include "dns_parser/dns_wrap.h"
#include "utility/qj_errno.h"
#include "utility/slog_capture.h"
#include "utility/thread_test_util.h"

namespace {

// The host application's side: answers from a table, counts and can hold
// its queries, and records the reports.
class FakeHost : public CallGate {
 public:
  static int Query(const char* host, uint32_t size, char* buffer, void* user) {
    auto* self = static_cast<FakeHost*>(user);
    self->Enter();
    EXPECT_EQ(size, 1024u);
    int rc;
    {
      std::lock_guard<std::mutex> lock(self->m_);
      auto it = self->answers_.find(host);
      rc = it == self->answers_.end() ? 7 : it->second.first;
      if (rc == 0) std::snprintf(buffer, size, "%s", it->second.second.c_str());
    }
    self->Leave();
    return rc;
  }

  static void Report(const char* host, const char* address, const char* result, void* user) {
    auto* self = static_cast<FakeHost*>(user);
    std::lock_guard<std::mutex> lock(self->m_);
    self->reports_.push_back(std::string(host) + " " + address + " [" + result + "]");
  }

  void Answer(const std::string& host, int rc, const std::string& text) {
    std::lock_guard<std::mutex> lock(m_);
    answers_[host] = {rc, text};
  }
  std::vector<std::string> Reports() {
    std::lock_guard<std::mutex> lock(m_);
    return reports_;
  }

 private:
  std::mutex m_;
  std::map<std::string, std::pair<int, std::string>> answers_;
  std::vector<std::string> reports_;
};

constexpr int kHostKinds = 1;

class OuterDnsTest : public EngineThreadTest {
 protected:
  void SetUp() override {
    EngineThreadTest::SetUp();
    s_collector = &collector_;
    DnsPoolParser::SetResolver(&resolver_);
    owner_ = StartWorker();
    RunOn(owner_, [&] {
      ASSERT_EQ(qj_dns_wrap_init(), 0);
      ASSERT_EQ(qj_set_dns_interface(FakeHost::Query, FakeHost::Report, &host_, kHostKinds), 0);
    });
  }

  void TearDown() override {
    host_.Release();
    resolver_.Release();
    RunOn(owner_, [] { qj_dns_wrap_uninit(); });
    WaitOuterGone();
    DnsPoolParser::SetResolver(nullptr);
    EngineThreadTest::TearDown();
    s_collector = nullptr;
  }

  // Turns the owner's loop until the host resolver has freed itself
  // (bounded generously).
  void WaitOuterGone() {
    bool gone = false;
    for (int turns = 0; !gone && turns < 1000000; ++turns) {
      RunOnAndSettle(owner_, [&] { gone = OuterDnsParser::GetInstance() == nullptr; });
    }
    EXPECT_TRUE(gone);
  }

  uint64_t Parse(const char* host, uintptr_t tag, int kinds = kHostKinds, int32_t priority = 1) {
    uint64_t id = 0;
    RunOn(owner_, [&] {
      EXPECT_EQ(qj_parse_dns(host, Record, Tag(tag), &id, priority, kinds), 0) << host;
    });
    return id;
  }

  FakeHost host_;
  FakeResolver resolver_;
  Collector collector_;
  pthread_t owner_ = 0;
};

TEST_F(OuterDnsTest, RoutingByKinds) {
  RunOn(owner_, [&] {
    EXPECT_EQ(qj_get_dns_interface_flag(), kHostKinds);
    EXPECT_EQ(qj_set_dns_interface(FakeHost::Query, nullptr, nullptr, 2), QJ_ERR_DNS_INTERFACE_SET);
  });
  resolver_.Answer("pool.example", {"10.5.5.5"});
  host_.Answer("pool.example", 0, "10.6.6.6");
  host_.Answer("host.example", 0, "10.7.7.7");
  Parse("pool.example", 1, 2);
  Parse("host.example", 2, 3);
  collector_.WaitFor(2);
  EXPECT_EQ(resolver_.Calls(), 1);
  EXPECT_EQ(host_.Calls(), 1);
  std::map<uintptr_t, std::string> first;
  for (const Delivery& d : collector_.got) first[d.tag] = d.addrs.at(0);
  EXPECT_EQ(first[1], "10.5.5.5");
  EXPECT_EQ(first[2], "10.7.7.7");
}

TEST_F(OuterDnsTest, RequestsForOneHostShareOneQuery) {
  host_.Answer("shared.example", 0, "10.0.0.1;2001:db8::1;bogus;10.0.0.2");
  host_.Block();
  uint64_t id1 = Parse("shared.example", 1);
  host_.WaitCalls(1);
  uint64_t id2 = Parse("shared.example", 2);
  host_.Release();
  collector_.WaitFor(2);
  EXPECT_EQ(host_.Calls(), 1);
  ASSERT_EQ(collector_.got.size(), 2u);
  EXPECT_NE(id1, id2);
  std::map<uint64_t, Delivery> by_id;
  for (const Delivery& d : collector_.got) by_id[d.msgID] = d;
  ASSERT_EQ(by_id.count(id1), 1u);
  ASSERT_EQ(by_id.count(id2), 1u);
  for (const auto& [id, d] : by_id) {
    EXPECT_EQ(d.error, 0);
    EXPECT_EQ(d.addrs, (std::vector<std::string>{"10.0.0.1", "2001:db8::1", "10.0.0.2"}));
  }
}

TEST_F(OuterDnsTest, FailuresAndAddressLimits) {
  host_.Answer("five.example", 5, "");
  host_.Answer("minus.example", -1, "");
  host_.Answer("empty.example", 0, "");
  std::string twelve;
  for (int i = 1; i <= 12; ++i) twelve += (i > 1 ? ";10.3.0." : "10.3.0.") + std::to_string(i);
  host_.Answer("twelve.example", 0, twelve);
  Parse("five.example", 1);
  Parse("minus.example", 2);
  Parse("empty.example", 3);
  Parse("twelve.example", 4);
  collector_.WaitFor(4);
  std::map<uintptr_t, Delivery> by_tag;
  for (const Delivery& d : collector_.got) by_tag[d.tag] = d;
  EXPECT_EQ(by_tag[1].error, 5);
  EXPECT_EQ(by_tag[1].errorText, "5");
  EXPECT_TRUE(by_tag[1].addrs.empty());
  EXPECT_EQ(by_tag[2].error, -1);
  EXPECT_EQ(by_tag[2].errorText, "18446744073709551615");
  EXPECT_EQ(by_tag[3].error, 0);
  EXPECT_TRUE(by_tag[3].addrs.empty());
  ASSERT_EQ(by_tag[4].addrs.size(), 10u);
  EXPECT_EQ(by_tag[4].addrs.back(), "10.3.0.10");
  // Failures and empty answers are not cached.
  RunOn(owner_, [] {
    PAL_IPADDR out;
    EXPECT_EQ(qj_dns_from_cache("five.example", out), -1);
    EXPECT_EQ(qj_dns_from_cache("empty.example", out), -1);
    EXPECT_EQ(qj_dns_from_cache("twelve.example", out), 0);
  });
}

TEST_F(OuterDnsTest, StaleCacheHitsAreAnsweredAndQueriedAgain) {
  PalManualClock clock;
  ScopedPalClock scoped(&clock);
  RunOn(owner_, [] {
    const PAL_IPADDR old_address(inet_addr("10.8.0.1"));
    ASSERT_EQ(DnsParseCache::GetInstance()->Set("stale.example", &old_address, 1), 0);
  });
  host_.Answer("stale.example", 0, "10.8.0.2");
  clock.AdvanceMs(150000);
  Parse("stale.example", 1);
  collector_.WaitFor(1);
  RunOnAndSettle(owner_, [] {});
  EXPECT_EQ(host_.Calls(), 0);
  EXPECT_EQ(collector_.got[0].addrs, std::vector<std::string>{"10.8.0.1"});

  clock.AdvanceMs(1);
  host_.Block();
  Parse("stale.example", 2);
  collector_.WaitFor(2);
  EXPECT_EQ(collector_.got[1].addrs, std::vector<std::string>{"10.8.0.1"});
  host_.WaitCalls(1);
  Parse("stale.example", 3);  // joins the running query
  host_.Release();
  collector_.WaitFor(3);
  EXPECT_EQ(collector_.got[2].addrs, std::vector<std::string>{"10.8.0.2"});
  EXPECT_EQ(host_.Calls(), 1);
}

TEST_F(OuterDnsTest, CancellingAWaitingRequestSkipsItsQuery) {
  host_.Answer("a.example", 0, "10.0.0.1");
  host_.Answer("b.example", 0, "10.0.0.2");
  host_.Answer("c.example", 0, "10.0.0.3");
  host_.Block();
  Parse("a.example", 1, kHostKinds, 0);
  Parse("b.example", 2, kHostKinds, 0);
  host_.WaitCalls(2);
  uint64_t id = Parse("c.example", 3, kHostKinds, 0);  // both threads busy: it waits
  RunOn(owner_, [&] {
    EXPECT_EQ(qj_dns_cancel(id), 0);
    EXPECT_EQ(qj_dns_cancel(id), QJ_ERR_DNS_ID_NOT_OPEN) << "then unknown to both resolvers";
  });
  host_.Release();
  collector_.WaitFor(2);
  RunOnAndSettle(owner_, [] {});
  EXPECT_EQ(host_.Calls(), 2);
  EXPECT_EQ(collector_.Size(), 2u);
}

TEST_F(OuterDnsTest, CancelWhileQueryRunsStillCaches) {
  host_.Answer("run.example", 0, "10.0.0.4");
  host_.Block();
  uint64_t id = Parse("run.example", 1);
  host_.WaitCalls(1);
  RunOn(owner_, [&] { EXPECT_EQ(qj_dns_cancel(id), 0); });
  host_.Release();
  host_.WaitReturned(1);
  bool cached = false;
  for (int turns = 0; !cached && turns < 1000000; ++turns) {
    RunOnAndSettle(owner_, [&] {
      PAL_IPADDR out;
      cached = qj_dns_from_cache("run.example", out) == 0;
    });
  }
  EXPECT_TRUE(cached);
  EXPECT_EQ(collector_.Size(), 0u);
}

TEST_F(OuterDnsTest, ShutdownWithARunningQueryDeliversNothing) {
  SLogCapture capture;
  host_.Answer("slow.example", 0, "10.0.0.5");
  host_.Block();
  Parse("slow.example", 1);
  host_.WaitCalls(1);
  RunOn(owner_, [] { EXPECT_EQ(qj_dns_wrap_uninit(), 0); });
  EXPECT_EQ(capture.Count("Wait processing request(s) done, before close m_async"), 1);
  EXPECT_EQ(capture.Count("delete uncancelled request, host:slow.example"), 1);
  EXPECT_NE(OuterDnsParser::GetInstance(), nullptr);
  host_.Release();
  WaitOuterGone();
  EXPECT_EQ(collector_.Size(), 0u);
  RunOn(owner_, [] { ASSERT_EQ(qj_dns_wrap_init(), 0); });  // for the fixture's own stop
}

TEST_F(OuterDnsTest, VotesAreReported) {
  host_.Answer("vote.example", 0, "10.0.0.6;10.0.0.7");
  Parse("vote.example", 1);
  collector_.WaitFor(1);
  RunOn(owner_, [] {
    EXPECT_EQ(qj_dns_vote("vote.example", PAL_IPADDR(inet_addr("10.0.0.6")), false), 0);
    EXPECT_EQ(qj_dns_vote("other.example", PAL_IPADDR(inet_addr("10.0.0.9")), true), 0);
    PAL_IPADDR first;
    EXPECT_EQ(qj_dns_from_cache("vote.example", first), 0);
    EXPECT_EQ(first.toString(), "10.0.0.7");
  });
  EXPECT_EQ(host_.Reports(), (std::vector<std::string>{"vote.example 10.0.0.6 [Unknown]",
                                                       "other.example 10.0.0.9 []"}));
}

TEST_F(OuterDnsTest, BadArguments) {
  uint64_t id = 0;
  const std::string long_host(128, 'x');
  RunOn(owner_, [&] {
    EXPECT_EQ(qj_parse_dns(long_host.c_str(), Record, nullptr, &id, 1, kHostKinds),
              QJ_ERR_INVALID_ARG);
    EXPECT_EQ(qj_parse_dns("ok.example", nullptr, nullptr, &id, 1, kHostKinds),
              QJ_ERR_DNS_NULL_CALLBACK);
  });
}

}  // namespace
