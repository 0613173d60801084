/*
 * Moves a bucket through stores, votes and lookups under a hand-set clock, and compares the stored
 * order and weights with short expected strings. The fixture cases work on a single bucket and
 * read its entries through find, which shows state that Get does not report; the last case goes
 * through DnsParseCache to check how the two buckets share the calls. Stores, votes and lookups
 * each leave marks in an entry, so the order of steps within a case matters.
 */
#include "dns_parser/dns_parse_cache.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "utility/pal_time.h"
#include "utility/qj_errno.h"

namespace {

PAL_IPADDR V4(const char* text) { return PAL_IPADDR(inet_addr(text)); }

PAL_IPADDR V6(const char* text) {
  uint8_t b[16];
  EXPECT_EQ(inet_pton(AF_INET6, text, b), 1);
  return PAL_IPADDR(b);
}

const PAL_IPADDR A = V4("10.0.0.1");
const PAL_IPADDR B = V4("10.0.0.2");
const PAL_IPADDR C = V6("2001:db8::3");

// Address and weight per position, e.g. "A2 B0 C-1".
std::string Describe(const StuDnsCacheContent* e) {
  std::string s;
  for (uint32_t i = 0; i < e->ipCount; ++i) {
    if (!s.empty()) s += " ";
    // An address outside the three constants shows as ?, so a foreign entry fails the comparison
    // instead of passing unnoticed.
    s += e->ipAddrs[i] == A ? "A" : e->ipAddrs[i] == B ? "B" : e->ipAddrs[i] == C ? "C" : "?";
    s += std::to_string(e->weigh[i]);
  }
  return s;
}

class DnsCacheTest : public ::testing::Test {
 protected:
  // Declaration order counts: scoped_ takes the address of clock_, and members are destroyed in
  // reverse, so the clock outlives the scope that points at it.
  PalManualClock clock_;
  ScopedPalClock scoped_{&clock_};
  DnsParseCacheBucket bucket_{kDnsCacheTtlSeconds};

  // Goes through find rather than Get, because a Get would advance the rotation that some cases
  // examine.
  StuDnsCacheContent* Entry(const char* host) { return bucket_.find(host, nullptr); }

  // The first address of successive lookups with capacity 1.
  std::string FirstOffers(const char* host, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
      PAL_IPADDR out;
      // Set again for each lookup, since Get overwrites it with the number of addresses copied.
      // The rotation carries over from one call to the next, so the string depends on earlier
      // lookups of the host too.
      uint32_t cap = 1;
      EXPECT_EQ(bucket_.Get(host, &out, &cap, nullptr), 0);
      s += out == A ? "A" : out == B ? "B" : out == C ? "C" : "?";
    }
    return s;
  }
};

TEST_F(DnsCacheTest, TimeToLiveBoundary) {
  ASSERT_EQ(bucket_.Set("h", &A, 1), 0);
  // 300 s is 300000 ms, and an entry of exactly that age is still a hit; one millisecond more
  // makes it a miss.
  clock_.AdvanceMs(300000);
  PAL_IPADDR out;
  uint32_t cap = 1;
  uint32_t age = 0;
  ASSERT_EQ(bucket_.Get("h", &out, &cap, &age), 0);
  EXPECT_EQ(age, 300000u);
  EXPECT_TRUE(out == A);
  clock_.AdvanceMs(1);
  cap = 1;
  EXPECT_EQ(bucket_.Get("h", &out, &cap, &age), -1);
  EXPECT_EQ(cap, 0u);
  // keyHash("h") is 104, so the host sits in chain 104 % 97 = 7. A null head shows that the failed
  // Get unlinked the expired entry and did not merely hide it.
  EXPECT_EQ(bucket_.washTimeExpire(keyHash("h") % kDnsCacheChains, 0), nullptr)
      << "removed from its chain";

  DnsParseCacheBucket forever(0);
  ASSERT_EQ(forever.Set("h", &A, 1), 0);
  clock_.AdvanceMs(10 * 300000);
  cap = 1;
  ASSERT_EQ(forever.Get("h", &out, &cap, &age), 0);
  EXPECT_EQ(age, 0u);
}

TEST_F(DnsCacheTest, StoreFreezesThenRefreshesOrReplaces) {
  const PAL_IPADDR abc[] = {A, B, C};
  ASSERT_EQ(bucket_.Set("h", abc, 3), 0);
  // C moves up from position 2 past the unvoted B, but not past A, whose weight 2 still ranks
  // above it.
  ASSERT_EQ(bucket_.NotifyIpAddressValid("h", C, true), 0);
  ASSERT_EQ(Describe(Entry("h")), "A2 C1 B0");
  // The freeze window includes its end: at 3000 ms the store of B alone is dropped although it
  // returns 0, and at 3001 ms a store takes effect.
  clock_.AdvanceMs(3000);
  ASSERT_EQ(bucket_.Set("h", &B, 1), 0);
  EXPECT_EQ(Describe(Entry("h")), "A2 C1 B0") << "within 3000 ms nothing changes";
  clock_.AdvanceMs(1);
  const PAL_IPADDR cba[] = {C, B, A};
  ASSERT_EQ(bucket_.Set("h", cba, 3), 0);
  EXPECT_EQ(Describe(Entry("h")), "A2 C1 B0") << "same set: order and weights stay";
  // The odd start value of age proves that Get wrote the 0. Capacity 0 is enough to ask for the
  // age.
  uint32_t cap = 0, age = 99;
  ASSERT_EQ(bucket_.Get("h", nullptr, &cap, &age), 0);
  EXPECT_EQ(age, 0u) << "store time refreshed";
  // The refresh also restarted the freeze window, so another 3001 ms must pass before a different
  // set can replace the entry.
  clock_.AdvanceMs(3001);
  const PAL_IPADDR ba[] = {B, A};
  ASSERT_EQ(bucket_.Set("h", ba, 2), 0);
  // Two addresses instead of three make a different set, so the entry is filled anew in the
  // caller's order: votes are forgotten, the first address gets 2 and the rotation starts at 0.
  EXPECT_EQ(Describe(Entry("h")), "B2 A0");
  EXPECT_EQ(Entry("h")->idxOfOrderTry, 0);
}

TEST_F(DnsCacheTest, AddressCapAndBadArguments) {
  std::vector<PAL_IPADDR> many;
  for (int i = 1; i <= 13; ++i) many.push_back(V4(("10.1.0." + std::to_string(i)).c_str()));
  ASSERT_EQ(bucket_.Set("h", many.data(), 13), 0);
  ASSERT_EQ(Entry("h")->ipCount, 12u);
  // The thirteenth address is dropped and the twelfth kept, so the cut comes at the end of the
  // list.
  EXPECT_TRUE(Entry("h")->ipAddrs[11] == many[11]);
  EXPECT_EQ(bucket_.Append("h", many[12]), QJ_ERR_NO_SPARE_NODE);
  EXPECT_EQ(bucket_.Set("x", many.data(), 0), QJ_ERR_INVALID_ARG);
  // The array holds 13 addresses, so a count of 256 has to be refused before the addresses are
  // read.
  EXPECT_EQ(bucket_.Set("x", many.data(), 256), QJ_ERR_INVALID_ARG);

  const std::string long_host(129, 'a');
  const std::string max_host(128, 'a');
  uint32_t cap = 1;
  PAL_IPADDR out;
  EXPECT_EQ(bucket_.Set(long_host.c_str(), &A, 1), QJ_ERR_INVALID_ARG);
  EXPECT_EQ(bucket_.Append(long_host.c_str(), A), QJ_ERR_INVALID_ARG);
  EXPECT_EQ(bucket_.Get(long_host.c_str(), &out, &cap, nullptr), QJ_ERR_INVALID_ARG);
  EXPECT_EQ(bucket_.NotifyIpAddressValid(long_host.c_str(), A, true), QJ_ERR_INVALID_ARG);
  // Remove reports an over-long host like a missing entry, with -1, where the other calls return
  // the argument error.
  EXPECT_EQ(bucket_.Remove(long_host.c_str()), -1);
  EXPECT_EQ(bucket_.Get(nullptr, &out, &cap, nullptr), QJ_ERR_INVALID_ARG);
  EXPECT_EQ(bucket_.Set(max_host.c_str(), &A, 1), 0);
  cap = 1;
  EXPECT_EQ(bucket_.Get(max_host.c_str(), &out, &cap, nullptr), 0);

  // Append to a new host makes a fresh entry, to an old one adds weight 0.
  ASSERT_EQ(bucket_.Append("n", A), 0);
  ASSERT_EQ(bucket_.Append("n", B), 0);
  EXPECT_EQ(Describe(Entry("n")), "A2 B0");
  EXPECT_EQ(bucket_.Remove("n"), 0);
  EXPECT_EQ(bucket_.Remove("n"), -1);
}

TEST_F(DnsCacheTest, VotesMoveAddresses) {
  struct Case {
    const char* name;
    PAL_IPADDR address;
    bool ok;
    const char* expected;
  } cases[] = {
      {"success below unvoted climbs", C, true, "A2 C1 B0"},
      {"failure sinks to the end", A, false, "B0 C0 A-1"},
      {"success in place", A, true, "A1 B0 C0"},
      {"failure of the last stays", C, false, "A2 B0 C-1"},
      {"unknown address ignored", V4("9.9.9.9"), true, "A2 B0 C0"},
  };
  const PAL_IPADDR abc[] = {A, B, C};
  for (const Case& c : cases) {
    // A new bucket per case gives each vote the same start, A2 B0 C0, with nothing left over from
    // the case before.
    DnsParseCacheBucket bucket(kDnsCacheTtlSeconds);
    ASSERT_EQ(bucket.Set("h", abc, 3), 0);
    EXPECT_EQ(bucket.NotifyIpAddressValid("h", c.address, c.ok), 0);
    EXPECT_EQ(Describe(bucket.find("h", nullptr)), c.expected) << c.name;
  }
  // A vote for a host without an entry still returns 0, so callers can vote without checking that
  // the entry exists.
  EXPECT_EQ(bucket_.NotifyIpAddressValid("nobody", A, true), 0);

  // Repeated votes of one kind do not move an address again; a working
  // address climbs only to just below the others known to work.
  ASSERT_EQ(bucket_.Set("h", abc, 3), 0);
  bucket_.NotifyIpAddressValid("h", A, true);
  bucket_.NotifyIpAddressValid("h", C, true);
  EXPECT_EQ(Describe(Entry("h")), "A1 C1 B0");
  bucket_.NotifyIpAddressValid("h", B, false);
  EXPECT_EQ(Describe(Entry("h")), "A1 C1 B-1");
  // A sinks behind B, which failed earlier, so among failed addresses the latest failure is last.
  bucket_.NotifyIpAddressValid("h", A, false);
  EXPECT_EQ(Describe(Entry("h")), "C1 B-1 A-1");
}

TEST_F(DnsCacheTest, RotationSequences) {
  const PAL_IPADDR abc[] = {A, B, C};
  ASSERT_EQ(bucket_.Set("fresh", abc, 3), 0);
  // With no vote cast, the weight 2 on A holds the rotation still and the same address is offered
  // each time.
  EXPECT_EQ(FirstOffers("fresh", 4), "AAAA");

  ASSERT_EQ(bucket_.Set("working", abc, 3), 0);
  bucket_.NotifyIpAddressValid("working", A, true);
  bucket_.NotifyIpAddressValid("working", B, true);
  ASSERT_EQ(Describe(Entry("working")), "A1 B1 C0");
  // Only A and B have weight 1, so they alternate and the untried C is not offered first.
  EXPECT_EQ(FirstOffers("working", 5), "ABABA");

  ASSERT_EQ(bucket_.Set("none", abc, 3), 0);
  bucket_.NotifyIpAddressValid("none", C, false);
  Entry("none")->weigh[0] = 0;  // as after a voted A lost its mark
  ASSERT_EQ(Describe(Entry("none")), "A0 B0 C-1");
  // No address works and no weight 2 is left, so all three take turns, the failed C included.
  EXPECT_EQ(FirstOffers("none", 5), "ABCAB");

  // The full list keeps the stored order apart from the offered first
  // address; capacity 0 reports a hit without writing and still rotates.
  PAL_IPADDR out[3];
  uint32_t cap = 0;
  int8_t before = Entry("none")->idxOfOrderTry;
  ASSERT_EQ(bucket_.Get("none", out, &cap, nullptr), 0);
  EXPECT_EQ(cap, 0u);
  EXPECT_NE(Entry("none")->idxOfOrderTry, before);
  cap = 3;
  // Starting at position 1 offers B first, then the rest in stored order: A, C.
  Entry("none")->idxOfOrderTry = 1;
  ASSERT_EQ(bucket_.Get("none", out, &cap, nullptr), 0);
  EXPECT_TRUE(out[0] == B);
  EXPECT_TRUE(out[1] == A);
  EXPECT_TRUE(out[2] == C);
  EXPECT_EQ(Describe(Entry("none")), "A0 B0 C-1");
}

TEST(DnsCacheHash, KnownValues) {
  EXPECT_EQ(keyHash(""), 0u);
  EXPECT_EQ(keyHash("a"), 97u);
  EXPECT_EQ(keyHash("ab"), 97u * 131 + 98);
  // High half: 97 * 131 + 98 = 12805. Low half, with the bytes reversed: 98 * 131 + 97 = 12935.
  EXPECT_EQ(keyHash64("ab"), (static_cast<uint64_t>(97u * 131 + 98) << 32) | (98u * 131 + 97));
  EXPECT_EQ(keyHash64(""), 0u);
  // The 32-bit hash drops its top bit; the 64-bit high half keeps it.
  const std::string long_text(40, '\xff');
  // Forty bytes wrap the 32-bit recurrence many times, which two-letter names cannot do.
  EXPECT_EQ(keyHash(long_text.c_str()) & 0x80000000u, 0u);
  EXPECT_EQ(keyHash(long_text.c_str()),
            static_cast<uint32_t>(keyHash64(long_text.c_str()) >> 32) & 0x7FFFFFFF);
}

TEST(DnsCacheBuckets, OperationBucketFirstAndVotesReachBoth) {
  PalManualClock clock;
  ScopedPalClock scoped(&clock);
  // A local object instead of the shared instance keeps these entries away from other tests.
  DnsParseCache cache;
  const PAL_IPADDR ab[] = {A, B};
  ASSERT_EQ(cache.Set("h", ab, 2), 0);
  ASSERT_EQ(cache.SetOperationBucket(1), 1);
  ASSERT_EQ(cache.Set("h", &C, 1), 0);
  ASSERT_EQ(cache.Set("local-only", &C, 1), 0);
  // 7 is not 1, so the flag falls back to 0 and later writes go to the main bucket.
  ASSERT_EQ(cache.SetOperationBucket(7), 0);
  PAL_IPADDR out[2];
  uint32_t cap = 2, age = 1;
  // 1000000 ms is far beyond the 300000 ms limit of the main bucket, so the hit below can come
  // only from the operation bucket.
  clock.AdvanceMs(1000000);
  ASSERT_EQ(cache.Get("h", out, &cap, &age), 0);
  EXPECT_EQ(cap, 1u);
  EXPECT_TRUE(out[0] == C);
  EXPECT_EQ(age, 0u);
  // A miss in the operation bucket falls through with the capacity restored.
  ASSERT_EQ(cache.Set("m", ab, 2), 0);
  cap = 2;
  ASSERT_EQ(cache.Get("m", out, &cap, &age), 0);
  // A miss sets the capacity to 0; had that been passed on, the main bucket would have copied
  // nothing.
  EXPECT_EQ(cap, 2u);
  // Main-bucket writes do not touch the local table.
  cache.Clear();
  cap = 2;
  EXPECT_EQ(cache.Get("local-only", out, &cap, nullptr), 0);
  EXPECT_EQ(cache.Get("m", out, &cap, nullptr), -1);
}

}  // namespace
