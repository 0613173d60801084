#include "dns_parser/dns_wrap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dns_parser/dns_parse_cache.h"
#include "dns_parser/dns_test_util.h"
#include "utility/qj_errno.h"
#include "utility/thread_test_util.h"

namespace {

class DnsWrapTest : public EngineThreadTest {
 protected:
  void SetUp() override {
    EngineThreadTest::SetUp();
    s_collector = &collector_;
    DnsPoolParser::SetResolver(&resolver_);
    owner_ = StartWorker();
    RunOn(owner_, [] { ASSERT_EQ(qj_dns_wrap_init(), 0); });
  }

  void TearDown() override {
    resolver_.Release();
    RunOn(owner_, [] { qj_dns_wrap_uninit(); });
    DnsPoolParser::SetResolver(nullptr);
    EngineThreadTest::TearDown();
    s_collector = nullptr;
  }

  int SetTable(const std::string& json) {
    int ret = -99;
    RunOn(owner_, [&] {
      ret = qj_set_local_host_resolve(json.c_str(), static_cast<uint32_t>(json.size()), "", 0);
    });
    return ret;
  }

  // How many addresses the cache holds for the host (0 when none).
  uint32_t Cached(const char* host) {
    uint32_t cap = kDnsCacheMaxAddrs;
    RunOn(owner_, [&] {
      PAL_IPADDR out[kDnsCacheMaxAddrs];
      if (DnsParseCache::GetInstance()->Get(host, out, &cap, nullptr) != 0) cap = 0;
    });
    return cap;
  }

  std::string FromCache(const char* host, int expect = 0) {
    PAL_IPADDR address;
    RunOn(owner_, [&] { EXPECT_EQ(qj_dns_from_cache(host, address), expect) << host; });
    return address.toString();
  }

  FakeResolver resolver_;
  Collector collector_;
  pthread_t owner_ = 0;
};

std::string HostsArray(int n) {
  std::string s = "[";
  for (int i = 1; i <= n; ++i) s += (i > 1 ? ",\"10.9.0." : "\"10.9.0.") + std::to_string(i) + "\"";
  return s + "]";
}

TEST(DnsWrapNotStarted, EveryCallRefuses) {
  uint64_t id = 0;
  PAL_IPADDR address;
  EXPECT_EQ(qj_dns_wrap_uninit(), QJ_ERR_DNS_NOT_STARTED);
  EXPECT_EQ(qj_parse_dns("a.example", Record, nullptr, &id, 1, 0), QJ_ERR_DNS_NOT_STARTED);
  EXPECT_EQ(qj_dns_vote("a.example", address, true), QJ_ERR_DNS_NOT_STARTED);
  EXPECT_EQ(qj_dns_from_cache("a.example", address), QJ_ERR_DNS_NOT_STARTED);
  EXPECT_EQ(qj_dns_cancel(1), QJ_ERR_DNS_NOT_STARTED);
  EXPECT_EQ(qj_set_local_host_resolve("[]", 2, nullptr, 0), QJ_ERR_DNS_NOT_STARTED);
}

TEST_F(DnsWrapTest, LocalHostTableFormatAndLimits) {
  const std::string table = R"([
    // comments are allowed
    {"domain": "local.example", "hosts": ["10.0.0.5", "[2001:db8::5]", "not-an-address", ""]},
    {"domain": "fifteen.example", "hosts": )" +
                            HostsArray(15) + R"(},
    {"domain": "names.example", "hosts": ["example.com", ""]},
    {"domain": "", "hosts": ["10.0.0.6"]},
    {"domain": "nohosts.example", "hosts": "10.0.0.7"},
    {"domain": "local.example", "hosts": ["10.0.0.8"]},
    "not an object", 42
  ])";
  ASSERT_EQ(SetTable(table), 0);
  EXPECT_EQ(FromCache("local.example"), "10.0.0.5");
  EXPECT_EQ(Cached("local.example"), 2u) << "the first listing of a domain wins";
  EXPECT_EQ(Cached("fifteen.example"), 12u);
  EXPECT_EQ(Cached("names.example"), 0u);
  EXPECT_EQ(Cached("nohosts.example"), 0u);

  // Not an array, or not JSON: refused, and the table stays.
  EXPECT_EQ(SetTable(R"({"domain": "x", "hosts": []})"), QJ_ERR_DNS_LOCAL_TABLE_INVALID);
  EXPECT_EQ(SetTable("[{\"domain\": "), QJ_ERR_DNS_LOCAL_TABLE_INVALID);
  EXPECT_EQ(Cached("local.example"), 2u);
  RunOn(owner_, [] {
    EXPECT_EQ(qj_set_local_host_resolve(nullptr, 0, nullptr, 0), QJ_ERR_DNS_LOCAL_TABLE_INVALID);
  });

  // A new table replaces the old one; an empty array empties it.
  ASSERT_EQ(SetTable(R"([{"domain": "other.example", "hosts": ["10.0.0.9"]}])"), 0);
  EXPECT_EQ(Cached("local.example"), 0u);
  EXPECT_EQ(Cached("other.example"), 1u);
  ASSERT_EQ(SetTable("[]"), 0);
  EXPECT_EQ(Cached("other.example"), 0u);
}

TEST_F(DnsWrapTest, LocalHostTableRefusesDeepLongOrUnterminatedTextAndKeepsTheOldOne) {
  ASSERT_EQ(SetTable(R"([{"domain": "keep.example", "hosts": ["10.0.0.1"]}])"), 0);
  // Refused on the engine thread's own small stack, old table kept.
  EXPECT_EQ(SetTable(std::string(688, '[')), QJ_ERR_DNS_LOCAL_TABLE_INVALID);
  EXPECT_EQ(SetTable(std::string(100000, '[') + std::string(100000, ']')),
            QJ_ERR_DNS_LOCAL_TABLE_INVALID);
  std::string padded = R"([{"domain": "big.example", "hosts": ["10.0.0.2"]}])";
  padded += std::string(kLocalHostTableMaxLength + 1 - padded.size(), ' ');
  EXPECT_EQ(SetTable(padded), QJ_ERR_DNS_LOCAL_TABLE_INVALID);
  EXPECT_EQ(Cached("keep.example"), 1u);
  EXPECT_EQ(Cached("big.example"), 0u);
  padded.pop_back();  // at the cap: accepted
  EXPECT_EQ(SetTable(padded), 0);
  EXPECT_EQ(Cached("big.example"), 1u);

  // Only the given bytes count: the text need not end in NUL, and what
  // follows the length is not read.
  const std::string table = R"([{"domain": "cut.example", "hosts": ["10.0.0.3"]}])";
  std::vector<char> unterminated(table.begin(), table.end());
  int ret = -99;
  RunOn(owner_, [&] {
    ret = qj_set_local_host_resolve(unterminated.data(), static_cast<uint32_t>(unterminated.size()),
                                    nullptr, 0);
  });
  EXPECT_EQ(ret, 0);
  EXPECT_EQ(Cached("cut.example"), 1u);
  RunOn(owner_, [&] { ret = qj_set_local_host_resolve(table.c_str(), 10, nullptr, 0); });
  EXPECT_EQ(ret, QJ_ERR_DNS_LOCAL_TABLE_INVALID);
  EXPECT_EQ(Cached("cut.example"), 1u);
}

TEST_F(DnsWrapTest, LocalHostsAnswerWithoutLookupOrRefresh) {
  PalManualClock clock;
  ScopedPalClock scoped(&clock);
  ASSERT_EQ(SetTable(R"([{"domain": "box.lan", "hosts": ["192.168.1.20"]}])"), 0);
  clock.AdvanceMs(1000000);
  uint64_t id = 0;
  RunOn(owner_, [&] { ASSERT_EQ(qj_parse_dns("box.lan", Record, Tag(1), &id, 1, 2), 0); });
  collector_.WaitFor(1);
  EXPECT_EQ(collector_.got[0].addrs, std::vector<std::string>{"192.168.1.20"});
  EXPECT_EQ(collector_.got[0].msgID, id);
  RunOnAndSettle(owner_, [] {});
  EXPECT_EQ(resolver_.Calls(), 0);

  // A host absent from the table falls through to the pool.
  resolver_.Answer("web.example", {"10.2.2.2"});
  RunOn(owner_, [&] { ASSERT_EQ(qj_parse_dns("web.example", Record, Tag(2), &id, 1, 2), 0); });
  collector_.WaitFor(2);
  EXPECT_EQ(resolver_.Calls(), 1);
  EXPECT_EQ(FromCache("web.example"), "10.2.2.2");
}

TEST_F(DnsWrapTest, HostLengthsAndCancel) {
  const std::string host128(128, 'h');
  const std::string host129(129, 'h');
  uint64_t id = 0;
  RunOn(owner_, [&] { EXPECT_EQ(qj_parse_dns(host128.c_str(), Record, nullptr, &id, 1, 0), -1); });
  FromCache(host128.c_str(), -1);
  FromCache(host129.c_str(), QJ_ERR_INVALID_ARG);
  PAL_IPADDR address;
  RunOn(owner_, [&] {
    EXPECT_EQ(qj_dns_vote(host129.c_str(), address, true), QJ_ERR_INVALID_ARG);
    EXPECT_EQ(qj_dns_vote(nullptr, address, true), QJ_ERR_INVALID_ARG);
    EXPECT_EQ(qj_dns_cancel(12345), QJ_ERR_DNS_ID_NOT_OPEN);
  });

  // A cache answer is cancellable between the call and the next loop turn.
  ASSERT_EQ(SetTable(R"([{"domain": "box.lan", "hosts": ["192.168.1.20", "192.168.1.21"]}])"), 0);
  RunOnAndSettle(owner_, [&] {
    ASSERT_EQ(qj_parse_dns("box.lan", Record, Tag(1), &id, 1, 0), 0);
    EXPECT_EQ(qj_dns_cancel(id), 0);
  });
  EXPECT_EQ(collector_.Size(), 0u);

  // Votes reorder the local table like any cache entry.
  RunOn(owner_, [&] {
    EXPECT_EQ(qj_dns_vote("box.lan", PAL_IPADDR(inet_addr("192.168.1.20")), false), 0);
  });
  EXPECT_EQ(FromCache("box.lan"), "192.168.1.21");
}

}  // namespace
