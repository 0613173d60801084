// Seeding in the framework library's design on loopback: A, an engine of
// the framework library in a process of its own (corvekit_peer_engine),
// seeds a finished file from its local-resource record through its upload
// service; B fetches it from A over the peer transport, once as a
// framework engine and once as an engine of the Node add-on's flavour
// (qj_peer_engine). sha1sum is the oracle of each result; A's upload
// figures (QJGetUploadInfo) and its last "PureUpload" report count what it
// served.
#include "daz/dl_downloadlib/tests/peer_engine/peer_engine_seed_test_util.h"

namespace peer_engine_seed_test {

class CorvekitPeerEngineSeedTest : public PeerEngineSeedFixture {
 protected:
  CorvekitPeerEngineSeedTest()
      : PeerEngineSeedFixture(FRAMEWORK_PEER_ENGINE, FRAMEWORK_PEER_ENGINE) {}
};

TEST_F(CorvekitPeerEngineSeedTest, BothFlavoursFetchEveryByteFromAFrameworkSeeder) {
  ASSERT_TRUE(StartSeeder()) << ReadAll(dir_ + "/a.out");
  struct Fetcher {
    const char* name;
    std::string engine, out;
  };
  const std::vector<Fetcher> fetchers = {{"framework", FRAMEWORK_PEER_ENGINE, "out_framework"},
                                         {"engine", ENGINE_PEER_ENGINE, "out_engine"}};
  for (const Fetcher& f : fetchers) {
    SCOPED_TRACE(f.name);
    const std::string b = Fetch(120, f.engine, f.out);
    EXPECT_EQ(Field(b, "status"), "2") << b;
    EXPECT_EQ(Field(b, "bytes"), std::to_string(kSize)) << b;
    EXPECT_EQ(Field(b, "peer"), std::to_string(kSize)) << b;
    const auto [source, fetched] = Sums(f.out);
    ASSERT_FALSE(fetched.empty()) << source;
    EXPECT_EQ(source, fetched);
  }
  const std::string a = Stop();
  ASSERT_NE(Field(a, "bytes"), "") << a;
  EXPECT_GE(std::stoull(Field(a, "bytes")), 2 * kSize) << a;
  // The report counts every byte sent, each pipe opened and, once closed,
  // each that had sent data.
  ASSERT_NE(Field(a, "pure_bytes"), "") << a;
  EXPECT_GE(std::stoull(Field(a, "pure_bytes")), 2 * kSize) << a;
  EXPECT_EQ(Field(a, "pure_bytes"), Field(a, "bytes")) << a;
  EXPECT_GE(std::stoull(Field(a, "pure_pipes")), 2u) << a;
  EXPECT_GE(std::stoull(Field(a, "pure_had")), 2u) << a;
  EXPECT_LE(std::stoull(Field(a, "pure_had")), std::stoull(Field(a, "pure_pipes"))) << a;
}

// The first MiB comes within seconds; the rest never does.
TEST_F(CorvekitPeerEngineSeedTest, ASpentBudgetEndsTheUpload) {
  ExpectASpentBudgetEndsTheUpload(6);
}

}  // namespace peer_engine_seed_test
