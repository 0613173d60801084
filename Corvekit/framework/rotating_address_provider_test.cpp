#include "Corvekit/framework/rotating_address_provider.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Corvekit/framework/resource_dns_adapter_test_util.h"

namespace corvekit {
namespace {

// A data pipe as the provider sees it.
struct RotationPipe : ::IDnsParserListener {
  std::vector<std::string> got;
  std::vector<int> results;
  void OnDnsParseFinish(int result, const PAL_IPADDR& a, const std::string&) override {
    results.push_back(result);
    got.push_back(a.toString());
  }
};

TEST(RotatingAddressProviderTest, OriginPipesSpreadFiveToThreeAfterTheFirstSuccess) {
  FakeEnv env;
  RotatingAddressProvider provider("multi.test", true, 0, env);
  // As a P2SP task's origin asks.
  ASSERT_TRUE(provider.TryOpenMultiIp());
  RotationPipe first;
  ASSERT_EQ(provider.QueryIpAddress(&first), 0);
  env.AnswerLast({"127.0.0.1", "127.0.0.2", "::1"});
  ASSERT_EQ(first.got.size(), 1u);
  PAL_IPADDR connected;
  ASSERT_EQ(pal_try_convert_host2address(first.got[0].c_str(), connected), 1);
  provider.NotifyIpAddressValid(connected, true);
  EXPECT_TRUE(provider.Rotation().IsDnsMultiIp());
  // The first pipe keeps its address; seven more open beside it.
  std::vector<RotationPipe> pipes(7);
  for (RotationPipe& p : pipes) ASSERT_EQ(provider.QueryIpAddress(&p), 0);
  env.RunPosted();
  int v4 = first.got[0].find(':') == std::string::npos ? 1 : 0, v6 = 1 - v4;
  for (RotationPipe& p : pipes) {
    ASSERT_EQ(p.got.size(), 1u);
    (p.got[0].find(':') == std::string::npos ? v4 : v6) += 1;
  }
  EXPECT_EQ(v4, 5);
  EXPECT_EQ(v6, 3);
  // A pipe that goes gives its address back.
  uint32_t open = provider.Rotation().Info().v4Open + provider.Rotation().Info().v6Open;
  provider.Detach(&pipes[0]);
  EXPECT_EQ(provider.Rotation().Info().v4Open + provider.Rotation().Info().v6Open, open - 1);
  provider.Detach(&pipes[0]);
  EXPECT_EQ(provider.Rotation().Info().v4Open + provider.Rotation().Info().v6Open, open - 1)
      << "only once";
}

TEST(RotatingAddressProviderTest, APipeOnAnotherHostFollowsTheRedirect) {
  FakeEnv env;
  RotatingAddressProvider provider("a.test", false, 0, env);
  RotationPipe p;
  provider.QueryIpAddress(&p, "a.test");
  env.AnswerLast({"127.0.0.1"});
  provider.QueryIpAddress(&p, "b.test");
  EXPECT_EQ(env.resolutions.back().host, "b.test");
  EXPECT_EQ(provider.Rotation().Host(), "b.test");
}

}  // namespace
}  // namespace corvekit
