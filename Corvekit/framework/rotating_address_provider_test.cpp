#include "Corvekit/framework/rotating_address_provider.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Corvekit/framework/resource_dns_adapter_test_util.h"

namespace corvekit {
namespace {

PAL_IPADDR ProviderAddr(const char* text) {
  PAL_IPADDR a;
  EXPECT_EQ(pal_try_convert_host2address(text, a), 1) << text;
  return a;
}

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
  // The origin dispatcher sees it through the resource's provider.
  EXPECT_TRUE(static_cast<::ResourceDnsAdapter&>(provider).IsDnsMultiIp());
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

TEST(RotatingAddressProviderTest, OneAddressOrNoRotationIsNoMultiAddressHost) {
  FakeEnv env;
  RotatingAddressProvider single("one.test", true, 0, env);
  RotationPipe p;
  ASSERT_EQ(single.QueryIpAddress(&p), 0);
  env.AnswerLast({"127.0.0.1"});
  EXPECT_FALSE(single.IsDnsMultiIp());
  // Not an origin: the switch stays off, however many addresses.
  RotatingAddressProvider mirror("multi.test", false, 0, env);
  ASSERT_EQ(mirror.QueryIpAddress(&p), 0);
  env.AnswerLast({"127.0.0.1", "::1"});
  EXPECT_FALSE(mirror.IsDnsMultiIp());
  // The engine's own adapter hands out one address at a time.
  ::ResourceDnsAdapter plain("multi.test", true, 0);
  EXPECT_FALSE(plain.IsDnsMultiIp());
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

TEST(RotatingAddressProviderTest, AnOutcomeCountsUnderThePipesOwnResolution) {
  FakeEnv env;
  RotatingAddressProvider provider("a.test", false, 0, env);
  RotationPipe stale, fresh;
  ASSERT_EQ(provider.QueryIpAddress(&stale), 0);
  env.AnswerLast({"127.0.0.1", "127.0.0.2"});
  ASSERT_EQ(stale.got, std::vector<std::string>{"127.0.0.1"});
  // Half an hour on, the lists are filled again by a new resolution.
  env.now += 1801;
  ASSERT_EQ(provider.QueryIpAddress(&fresh), 0);
  ASSERT_EQ(env.resolutions.size(), 2u);
  env.AnswerLast({"127.0.0.2", "127.0.0.1"});
  ASSERT_EQ(fresh.got, std::vector<std::string>{"127.0.0.2"});
  const auto v4Front = [&] { return provider.Rotation().Info().v4.front().address.toString(); };

  // The earlier pipe's success makes no chief family of the new lists.
  provider.NotifyPipeAddressValid(&stale, ProviderAddr("127.0.0.1"), true);
  EXPECT_EQ(provider.Rotation().ChiefFamily(), 0);
  provider.NotifyPipeAddressValid(&fresh, ProviderAddr("127.0.0.2"), true);
  EXPECT_EQ(provider.Rotation().ChiefFamily(), PAL_AF_INET);
  EXPECT_EQ(v4Front(), "127.0.0.2");
  // Nor does its failure demote an address of them; the new pipe's does.
  provider.NotifyPipeAddressValid(&stale, ProviderAddr("127.0.0.2"), false);
  EXPECT_EQ(v4Front(), "127.0.0.2");
  provider.NotifyPipeAddressValid(&fresh, ProviderAddr("127.0.0.2"), false);
  EXPECT_EQ(v4Front(), "127.0.0.1");
}

}  // namespace
}  // namespace corvekit
