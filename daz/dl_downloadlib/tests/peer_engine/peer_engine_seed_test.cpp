// Engines fetch from each other on loopback: each engine is a process of
// its own (qj_peer_engine). A seeds a file from its local-resource record;
// B, a content-id task given only the content ids (python3 oracle) and A as
// its peer, takes every byte from A. sha1sum is the oracle of the result,
// and A's QJGetUploadInfo counts what it served.
#include "peer_engine_seed_test_util.h"

namespace peer_engine_seed_test {

class PeerEngineSeedTest : public PeerEngineSeedFixture {
 protected:
  PeerEngineSeedTest() : PeerEngineSeedFixture(PEER_ENGINE, PEER_ENGINE) {}
};

TEST_F(PeerEngineSeedTest, FetcherTakesEveryByteFromTheSeedingEngine) {
  ASSERT_TRUE(StartSeeder()) << ReadAll(dir_ + "/a.out");
  const std::string b = Fetch(120);
  EXPECT_EQ(Field(b, "status"), "2") << b;
  EXPECT_EQ(Field(b, "bytes"), std::to_string(kSize)) << b;
  EXPECT_EQ(Field(b, "peers"), "1") << b;
  const auto [source, fetched] = Sums();
  ASSERT_FALSE(fetched.empty()) << source;
  EXPECT_EQ(source, fetched);
  const std::string a = Stop();
  ASSERT_NE(Field(a, "bytes"), "") << a;
  EXPECT_GE(std::stoull(Field(a, "bytes")), kSize) << a;
}

TEST_F(PeerEngineSeedTest, ASpentBudgetEndsTheUpload) { ExpectASpentBudgetEndsTheUpload(6); }

}  // namespace peer_engine_seed_test
