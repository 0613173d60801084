/*
 * Tests the parser base against the real shared cache, without any network lookup. The
 * interleaving table builds numbered addresses and compares them as short names, so a wrong order
 * is readable in the failure text. The cache test runs on a manual clock, which makes ages exact.
 * Each parser holds a cache reference, so the cache and its entries go when a test's last parser
 * is destroyed.
 */
#include "dns_parser/base_dns_parser.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dns_parser/dns_parse_cache.h"
#include "utility/pal_time.h"

namespace {

std::vector<PAL_IPADDR> V4s(int n) {
  std::vector<PAL_IPADDR> out;
  for (int i = 1; i <= n; ++i) out.emplace_back(inet_addr(("10.0.0." + std::to_string(i)).c_str()));
  return out;
}

std::vector<PAL_IPADDR> V6s(int n) {
  std::vector<PAL_IPADDR> out;
  for (int i = 1; i <= n; ++i) {
    uint8_t b[16];
    inet_pton(AF_INET6, ("2001:db8::" + std::to_string(i)).c_str(), b);
    out.emplace_back(b);
  }
  return out;
}

// "A1 B1 A2" names: A for IPv4, B for IPv6, numbered by the last byte.
std::string Names(const PAL_IPADDR* addrs, uint64_t n) {
  std::string s;
  for (uint64_t i = 0; i < n; ++i) {
    if (!s.empty()) s += " ";
    std::string text = addrs[i].toString();
    s += (addrs[i].isIpV6() ? "B" : "A") + text.substr(text.find_last_of(".:") + 1);
  }
  return s;
}

class ProbeParser : public BaseDnsParser {};

}  // namespace

TEST(BaseDnsParserInterleave, Table) {
  struct Case {
    const char* name;
    int v4, v6;
    uint64_t capacity;
    const char* expected;
  } cases[] = {
      {"two and three", 2, 3, 10, "A1 B1 A2 B2 B3"},
      {"three and one", 3, 1, 10, "A1 B1 A2 A3"},
      {"twelve v4 capped", 12, 0, 10, "A1 A2 A3 A4 A5 A6 A7 A8 A9 A10"},
      {"twelve and three", 12, 3, 10, "A1 B1 A2 B2 A3 B3 A4 A5 A6 A7"},
      {"only v6", 0, 2, 10, "B1 B2"},
      {"capacity cuts between families", 2, 2, 3, "A1 B1 A2"},
      {"nothing", 0, 0, 10, ""},
  };
  for (const Case& c : cases) {
    auto v4 = V4s(c.v4);
    auto v6 = V6s(c.v6);
    // Ten slots, so no row may set a capacity above 10.
    PAL_IPADDR out[10];
    uint64_t n = BaseDnsParser::AlternateDualIPArray(v4.data(), v4.size(), v6.data(), v6.size(),
                                                     out, c.capacity);
    EXPECT_EQ(Names(out, n), c.expected) << c.name;
  }
}

TEST(BaseDnsParserCache, TryHitCacheAgesAndMisses) {
  PalManualClock clock;
  ScopedPalClock scoped(&clock);
  ProbeParser parser;
  DnsParseCache* cache = DnsParseCache::GetInstance();
  ASSERT_NE(cache, nullptr);
  // A non-null start value that is never dereferenced; it shows that a miss really clears the
  // pointer.
  DNS_RESPONSE_DATA* record = reinterpret_cast<DNS_RESPONSE_DATA*>(1);
  EXPECT_EQ(parser.TryHitCache("absent.example", &record), -1);
  EXPECT_EQ(record, nullptr);

  auto v4 = V4s(3);
  ASSERT_EQ(cache->Set("resolved.example", v4.data(), 3), 0);
  // Stores the next host in the operation bucket, whose entries report age 0 however far the clock
  // moves.
  cache->SetOperationBucket(1);
  ASSERT_EQ(cache->Set("local.example", v4.data(), 1), 0);
  cache->SetOperationBucket(0);
  clock.AdvanceMs(2500);

  ASSERT_EQ(parser.TryHitCache("resolved.example", &record), 2500);
  ASSERT_NE(record, nullptr);
  EXPECT_STREQ(record->host, "resolved.example");
  EXPECT_EQ(record->ipCount, 3u);
  EXPECT_EQ(record->ipAddrs[3].toString(), "0.0.0.0");
  EXPECT_TRUE(record->errorText.empty());
  delete record;
  EXPECT_EQ(parser.TryHitCache("local.example", &record), 0);
  delete record;

  // The first address is still fresh and keeps its lead, so the third one moves up to position 1.
  // The vote leaves the store time alone, hence the same age of 2500 afterwards.
  EXPECT_EQ(parser.Vote("resolved.example", v4[2], true), 0);
  ASSERT_EQ(parser.TryHitCache("resolved.example", &record), 2500);
  EXPECT_TRUE(record->ipAddrs[1] == v4[2]);
  delete record;
}

TEST(BaseDnsParserCache, CacheLivesWhileAParserHoldsIt) {
  // Holds only if earlier tests in the process have released all their references.
  EXPECT_EQ(DnsParseCache::GetInstance(), nullptr);
  {
    ProbeParser first;
    {
      ProbeParser second;
      EXPECT_EQ(DnsParseCache::RefCount(), 2);
    }
    EXPECT_NE(DnsParseCache::GetInstance(), nullptr);
  }
  EXPECT_EQ(DnsParseCache::GetInstance(), nullptr);
}
