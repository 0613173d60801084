#include "dns_parser/dns_pool_parser.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "dns_parser/dns_parse_cache.h"
#include "utility/qj_errno.h"
#include "dns_parser/dns_test_util.h"
#include "utility/thread_test_util.h"

namespace {

class DnsPoolTest : public EngineThreadTest {
 protected:
  void SetUp() override {
    EngineThreadTest::SetUp();
    s_collector = &collector_;
    DnsPoolParser::SetResolver(&resolver_);
    owner_ = StartWorker();
    RunOn(owner_, [&] {
      pool_ = DnsPoolParser::CreateInstance();
      ASSERT_NE(pool_, nullptr);
      ASSERT_EQ(pool_->Init(), 0);
    });
  }

  void TearDown() override {
    resolver_.Release();
    RunOn(owner_, [] { DnsPoolParser::DestroyInstance(); });
    DnsPoolParser::SetResolver(nullptr);
    EngineThreadTest::TearDown();
    s_collector = nullptr;
  }

  uint64_t Parse(const char* host, uintptr_t tag, int32_t priority = DNS_PARSE_PRIORITY_NORMAL,
                 int expect = 0) {
    uint64_t id = 0;
    RunOn(owner_,
          [&] { EXPECT_EQ(pool_->Parse(host, Record, Tag(tag), priority, &id), expect) << host; });
    return id;
  }

  FakeResolver resolver_;
  Collector collector_;
  pthread_t owner_ = 0;
  DnsPoolParser* pool_ = nullptr;
};

TEST_F(DnsPoolTest, OneLookupServesThreeRequestsInOrder) {
  resolver_.Answer("multi.example", {"10.0.0.1", "2001:db8::1", "10.0.0.2"});
  resolver_.Block();
  uint64_t id1 = Parse("multi.example", 1);
  resolver_.WaitCalls(1);
  uint64_t id2 = Parse("multi.example", 2);
  uint64_t id3 = Parse("multi.example", 3);
  resolver_.Release();
  collector_.WaitFor(3);
  EXPECT_EQ(resolver_.Calls(), 1);
  ASSERT_EQ(collector_.got.size(), 3u);
  const uint64_t ids[] = {id1, id2, id3};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(collector_.got[i].tag, i + 1);
    EXPECT_EQ(collector_.got[i].msgID, ids[i]);
    EXPECT_EQ(collector_.got[i].error, 0);
    EXPECT_EQ(collector_.got[i].addrs,
              (std::vector<std::string>{"10.0.0.1", "2001:db8::1", "10.0.0.2"}));
  }
  EXPECT_EQ(id1, 1u);
  EXPECT_LT(id1, id2);
  EXPECT_LT(id2, id3);
}

TEST_F(DnsPoolTest, CancelHandsTheLookupToTheNextRequest) {
  resolver_.Answer("h.example", {"10.0.0.7"});
  resolver_.Block();
  uint64_t id1 = Parse("h.example", 1);
  resolver_.WaitCalls(1);
  uint64_t id2 = Parse("h.example", 2);
  uint64_t id3 = Parse("h.example", 3);
  RunOn(owner_, [&] {
    EXPECT_EQ(pool_->Cancel(id1), 0);
    EXPECT_EQ(pool_->Cancel(id1), QJ_ERR_DNS_ID_NOT_OPEN);
  });
  resolver_.Release();
  collector_.WaitFor(2);
  RunOnAndSettle(owner_, [] {});
  ASSERT_EQ(collector_.Size(), 2u);
  EXPECT_EQ(collector_.got[0].msgID, id2);
  EXPECT_EQ(collector_.got[0].tag, 2u);
  EXPECT_EQ(collector_.got[1].msgID, id3);
  EXPECT_EQ(resolver_.Calls(), 1);
}

TEST_F(DnsPoolTest, CancellingEveryRequestStillCachesTheResult) {
  resolver_.Answer("c.example", {"10.0.0.9"});
  resolver_.Block();
  uint64_t id1 = Parse("c.example", 1);
  resolver_.WaitCalls(1);
  uint64_t id2 = Parse("c.example", 2);
  RunOn(owner_, [&] {
    EXPECT_EQ(pool_->Cancel(id1), 0);
    EXPECT_EQ(pool_->Cancel(id2), 0);
  });
  resolver_.Release();
  resolver_.WaitReturned(1);
  // Turn the owner's loop until the result has been collected into the
  // cache (bounded generously); the next request is answered from there.
  bool cached = false;
  for (int turns = 0; !cached && turns < 1000000; ++turns) {
    RunOnAndSettle(owner_, [&] {
      PAL_IPADDR out;
      uint32_t cap = 1;
      cached = DnsParseCache::GetInstance()->Get("c.example", &out, &cap, nullptr) == 0;
    });
  }
  ASSERT_TRUE(cached);
  Parse("c.example", 3);
  collector_.WaitFor(1);
  EXPECT_EQ(collector_.got[0].tag, 3u);
  EXPECT_EQ(resolver_.Calls(), 1);
}

TEST_F(DnsPoolTest, CacheHitsComeAfterTheCallReturned) {
  PalManualClock clock;
  ScopedPalClock scoped(&clock);
  RunOn(owner_, [&] {
    const PAL_IPADDR a(inet_addr("10.1.1.1"));
    ASSERT_EQ(DnsParseCache::GetInstance()->Set("cached.example", &a, 1), 0);
  });
  size_t during = 99;
  uint64_t id = 0;
  RunOnAndSettle(owner_, [&] {
    ASSERT_EQ(pool_->Parse("cached.example", Record, Tag(1), 1, &id), 0);
    during = collector_.Size();
  });
  EXPECT_EQ(during, 0u) << "not inside Parse";
  collector_.WaitFor(1);
  EXPECT_EQ(collector_.got[0].msgID, id);
  EXPECT_EQ(collector_.got[0].addrs, std::vector<std::string>{"10.1.1.1"});

  // A cancel between the call and the next loop turn suppresses the answer.
  RunOnAndSettle(owner_, [&] {
    ASSERT_EQ(pool_->Parse("cached.example", Record, Tag(2), 1, &id), 0);
    EXPECT_EQ(pool_->Cancel(id), 0);
  });
  EXPECT_EQ(collector_.Size(), 1u);

  // 2999 ms old: no refresh; 3000 ms old: a background lookup starts.
  resolver_.Answer("cached.example", {"10.1.1.2"});
  clock.AdvanceMs(2999);
  Parse("cached.example", 3);
  collector_.WaitFor(2);
  EXPECT_EQ(resolver_.Calls(), 0);
  clock.AdvanceMs(1);
  Parse("cached.example", 4);
  collector_.WaitFor(3);
  resolver_.WaitCalls(1);
  EXPECT_EQ(collector_.got[2].addrs, std::vector<std::string>{"10.1.1.1"});
}

TEST_F(DnsPoolTest, UnresolvableHostAndBadHosts) {
  Parse("nowhere.invalid", 1);
  collector_.WaitFor(1);
  EXPECT_EQ(collector_.got[0].error, QJ_ERR_DNS_NO_ADDRESS);
  EXPECT_TRUE(collector_.got[0].addrs.empty());
  EXPECT_EQ(collector_.got[0].errorText, gai_strerror(EAI_NONAME));
  // Nothing was cached for it: a second request asks again.
  Parse("nowhere.invalid", 2);
  collector_.WaitFor(2);
  EXPECT_EQ(resolver_.Calls(), 2);

  const std::string long_host(128, 'a');
  Parse(long_host.c_str(), 3, 1, -1);
  Parse("", 4, 1, -1);
  RunOn(owner_, [&] {
    uint64_t id = 0;
    EXPECT_EQ(pool_->Parse(nullptr, Record, nullptr, 1, &id), -1);
  });
}

TEST_F(DnsPoolTest, TwelveAndThreeAnswersInterleave) {
  std::vector<std::string> answers;
  for (int i = 1; i <= 12; ++i) answers.push_back("10.0.1." + std::to_string(i));
  for (int i = 1; i <= 3; ++i) answers.push_back("2001:db8::" + std::to_string(i));
  resolver_.Answer("many.example", answers);
  Parse("many.example", 1);
  collector_.WaitFor(1);
  EXPECT_EQ(
      collector_.got[0].addrs,
      (std::vector<std::string>{"10.0.1.1", "2001:db8::1", "10.0.1.2", "2001:db8::2", "10.0.1.3",
                                "2001:db8::3", "10.0.1.4", "10.0.1.5", "10.0.1.6", "10.0.1.7"}));
}

TEST_F(DnsPoolTest, WorkerLimitsByPriority) {
  for (const char* h : {"a.example", "b.example", "c.example", "d.example"})
    resolver_.Answer(h, {"10.0.0.1"});
  resolver_.Block();
  Parse("a.example", 1);
  Parse("b.example", 2);
  resolver_.WaitCalls(2);
  Parse("c.example", 3, DNS_PARSE_PRIORITY_LOW);  // two busy: a background request waits
  RunOn(owner_, [&] { EXPECT_EQ(pool_->WorkersOnWork(), 2); });
  Parse("d.example", 4, DNS_PARSE_PRIORITY_NORMAL);  // four hosts in flight: a third worker
  resolver_.WaitCalls(3);
  RunOn(owner_, [&] { EXPECT_EQ(pool_->WorkersOnWork(), 3); });
  resolver_.Release();
  collector_.WaitFor(4);
  EXPECT_EQ(resolver_.Calls(), 4);
}

TEST_F(DnsPoolTest, NoCallbackAfterShutDown) {
  resolver_.Answer("late.example", {"10.0.0.3"});
  resolver_.Block();
  Parse("late.example", 1);
  resolver_.WaitCalls(1);
  RunOn(owner_, [] { DnsPoolParser::DestroyInstance(); });
  resolver_.Release();
  resolver_.WaitReturned(1);
  RunOnAndSettle(owner_, [] {});
  EXPECT_EQ(collector_.Size(), 0u);
  // The fixture's own release finds no instance left.
  RunOn(owner_, [&] {
    pool_ = DnsPoolParser::CreateInstance();
    ASSERT_EQ(pool_->Init(), 0);
  });
}

TEST_F(DnsPoolTest, RealLookupOfLocalhost) {
  DnsPoolParser::SetResolver(nullptr);
  Parse("localhost", 1);
  collector_.WaitFor(1);
  ASSERT_EQ(collector_.got[0].error, 0);
  bool loopback = false;
  for (const std::string& a : collector_.got[0].addrs) loopback |= a == "127.0.0.1" || a == "::1";
  EXPECT_TRUE(loopback);
}

}  // namespace
