#include "Corvekit/framework/framework_dns.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "dns_parser/dns_parse_cache.h"
#include "dns_parser/dns_test_util.h"
#include "dns_parser/dns_wrap.h"
#include "utility/thread_test_util.h"

namespace corvekit {
namespace {

std::string HostsArray(int n) {
  std::string hosts;
  for (int i = 1; i <= n; ++i)
    hosts += (i > 1 ? "," : "") + ("\"10.0.0." + std::to_string(i) + "\"");
  return "[" + hosts + "]";
}

TEST(FrameworkDnsEntryTest, EveryEntryPointAnswersMinusOneBeforeTheStart) {
  uint64_t id = 0;
  auto cb = [](int, void*, const void*) {};
  EXPECT_EQ(-1, fwdns::qj_parse_dns("a.test", cb, nullptr, &id));
  EXPECT_EQ(-1, fwdns::qj_parse_dns_low("a.test", cb, nullptr, &id));
  EXPECT_EQ(-1, fwdns::qj_parse_dns_high("a.test", cb, nullptr, &id));
  EXPECT_EQ(-1, fwdns::qj_parse_dns_with_type("a.test", cb, nullptr, &id,
                                              fwdns::DNS_PARSE_PRIORITY_NORMAL));
  EXPECT_EQ(-1, fwdns::qj_set_localhost_resolve("[]", 2, nullptr, 0));
  EXPECT_EQ(-1, fwdns::qj_dns_cancel(1));
}

class FrameworkDnsTest : public EngineThreadTest {
 protected:
  void SetUp() override {
    EngineThreadTest::SetUp();
    DnsPoolParser::SetResolver(&resolver_);
    owner_ = StartWorker();
    RunOn(owner_, [] { ASSERT_EQ(qj_dns_wrap_init(), 0); });
  }
  void TearDown() override {
    resolver_.Release();
    RunOn(owner_, [] { qj_dns_wrap_uninit(); });
    DnsPoolParser::SetResolver(nullptr);
    EngineThreadTest::TearDown();
  }
  int SetTable(const std::string& json) {
    int ret = -99;
    // Bytes past the given length are never read.
    std::string padded = json + "garbage";
    RunOn(owner_, [&] {
      ret =
          fwdns::qj_set_localhost_resolve(padded.data(), static_cast<uint32_t>(json.size()), "", 0);
    });
    return ret;
  }
  uint32_t Cached(const char* host) {
    uint32_t cap = kDnsCacheMaxAddrs;
    RunOn(owner_, [&] {
      PAL_IPADDR out[kDnsCacheMaxAddrs];
      if (DnsParseCache::GetInstance()->Get(host, out, &cap, nullptr) != 0) cap = 0;
    });
    return cap;
  }

  FakeResolver resolver_;
  pthread_t owner_ = 0;
};

TEST_F(FrameworkDnsTest, LocalHostTable) {
  ASSERT_EQ(0, SetTable(R"([{"domain":"a.test","hosts":)" + HostsArray(13) + "}]"));
  EXPECT_EQ(Cached("a.test"), 12u) << "of 13 addresses, 12 are kept";
  EXPECT_EQ(0, SetTable(R"([{"domain":"b.test","hosts":["not-an-address"]}])"));
  EXPECT_EQ(Cached("b.test"), 0u) << "no valid address: not stored";
  EXPECT_EQ(Cached("a.test"), 0u) << "the table is replaced";
  ASSERT_EQ(0, SetTable(R"([{"domain":"a.test","hosts":["10.0.0.1"]}])"));
  EXPECT_EQ(0, SetTable("[]"));
  EXPECT_EQ(Cached("a.test"), 0u) << "[] clears the table";
  ASSERT_EQ(0, SetTable(R"([{"domain":"a.test","hosts":["10.0.0.1"]}])"));
  EXPECT_EQ(119203, SetTable(R"({"domain":"a.test"})"));
  EXPECT_EQ(119203, SetTable("[{"));
  EXPECT_EQ(Cached("a.test"), 1u) << "a refused table changes nothing";
}

struct Got {
  int error = -99;
  std::vector<std::string> addrs;
  uint64_t msgID = 0;
};

TEST_F(FrameworkDnsTest, AnswersComeAsTheFrameworkRecord) {
  resolver_.Answer("multi.test", {"127.0.0.1", "::1", "127.0.0.2"});
  Got got;
  uint64_t id = 0;
  RunOn(owner_, [&] {
    ASSERT_EQ(0, fwdns::qj_parse_dns_high(
                     "multi.test",
                     [](int error, void* user, const void* data) {
                       auto* g = static_cast<Got*>(user);
                       auto* answer = static_cast<const fwdns::TAG_DNS_RESPONSE_DATA*>(data);
                       g->error = error;
                       g->msgID = answer->msgID;
                       for (uint32_t i = 0; i < answer->ipCount; ++i) {
                         g->addrs.push_back(answer->ipAddrs[i].toString());
                       }
                     },
                     &got, &id));
  });
  resolver_.WaitReturned(1);
  for (int i = 0; i < 3000; ++i) {
    int e = 0;
    RunOnAndSettle(owner_, [&] { e = got.error; });
    if (e != -99) break;
    usleep(10000);
  }
  RunOn(owner_, [&] {
    EXPECT_EQ(got.error, 0);
    EXPECT_EQ(got.msgID, id);
    EXPECT_EQ(got.addrs.size(), 3u);
  });
  // A cancelled request is never answered.
  resolver_.Answer("late.test", {"127.0.0.3"});
  resolver_.Block();
  Got never;
  uint64_t lateId = 0;
  RunOn(owner_, [&] {
    uint64_t& late = lateId;
    ASSERT_EQ(0, fwdns::qj_parse_dns(
                     "late.test",
                     [](int, void* user, const void*) { static_cast<Got*>(user)->error = 1; },
                     &never, &late));
  });
  resolver_.WaitCalls(2);
  RunOn(owner_, [&] { fwdns::qj_dns_cancel(lateId); });
  resolver_.Release();
  resolver_.WaitReturned(2);
  RunOnAndSettle(owner_, [] {});
  RunOnAndSettle(owner_, [] {});
  RunOn(owner_, [&] { EXPECT_EQ(never.error, -99); });
}

}  // namespace
}  // namespace corvekit
