#include "Corvekit/framework/resource_dns_adapter.h"
#include "Corvekit/framework/resource_dns_adapter_test_util.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace corvekit {
namespace {

struct AdapterPipe : IDnsParserListener {
  std::vector<int> results;
  std::vector<std::string> addrs;
  std::vector<std::string> texts;
  uint64_t resolutionId = 0;
  void OnDnsParseFinish(int result, const PAL_IPADDR& a, uint64_t id,
                        const TAG_DNS_RESPONSE_DATA* response) override {
    results.push_back(result);
    addrs.push_back(a.toString());
    texts.push_back(response != nullptr ? response->errorText : "");
    resolutionId = id;
  }
};

PAL_IPADDR Addr(const char* text) {
  PAL_IPADDR a;
  pal_try_convert_host2address(text, a);
  return a;
}

class ResourceDnsAdapterTest : public ::testing::Test {
 protected:
  // An adapter whose lists hold the addresses, resolved for one pipe.
  std::unique_ptr<ResourceDnsAdapter> Resolved(const std::vector<std::string>& addrs,
                                               bool multiIp = true) {
    auto a = std::make_unique<ResourceDnsAdapter>("multi.test", false, env_);
    if (multiIp) a->TryOpenMultiIp();
    EXPECT_EQ(a->QueryIpAddress(&first_), 0);
    env_.AnswerLast(addrs);
    return a;
  }

  FakeEnv env_;
  AdapterPipe first_;
};

TEST_F(ResourceDnsAdapterTest, WeightsAndRatio) {
  struct Case {
    uint32_t v4, v6;
    float ratio;
  };
  const Case cases[] = {
      {0, 0, 5.0f / 3.0f}, {5, 3, 5.0f / 3.0f}, {0, 3, 0.0f}, {5, 0, -1.0f}, {2, 1, 2.0f}};
  for (const Case& c : cases) {
    env_.numbers = {{"uint32_ipv4_weight", c.v4}, {"uint32_ipv6_weight", c.v6}};
    ResourceDnsAdapter a("h.test", false, env_);
    EXPECT_FLOAT_EQ(a.WeightRatio(), c.ratio) << c.v4 << "/" << c.v6;
  }
}

TEST_F(ResourceDnsAdapterTest, IPv4WeightZeroNeverHandsOutIPv4) {
  env_.numbers = {{"uint32_ipv4_weight", 0}, {"uint32_ipv6_weight", 3}};
  auto a = Resolved({"127.0.0.1", "::1"});
  a->NotifyIpAddressValid(Addr("::1"), true, a->Info().resolutionId);
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(a->GetRequestAddr().isIpV6());
}

TEST_F(ResourceDnsAdapterTest, ResolutionOutcomes) {
  // Only 0.0.0.0: a failed resolution.
  {
    ResourceDnsAdapter a("zero.test", false, env_);
    AdapterPipe p;
    ASSERT_EQ(a.QueryIpAddress(&p), 0);
    env_.AnswerLast({"0.0.0.0", "0.0.0.0"});
    EXPECT_EQ(p.results, std::vector<int>{119203});
  }
  // Resolver failure.
  {
    ResourceDnsAdapter a("fail.test", false, env_);
    AdapterPipe p;
    ASSERT_EQ(a.QueryIpAddress(&p), 0);
    env_.AnswerLast({}, 1);
    EXPECT_EQ(p.results, std::vector<int>{119203});
    EXPECT_EQ(p.texts, std::vector<std::string>{"ERR_DNS_PARSE_FAIL"});
  }
  // Time-outs: 5500 ms, 25000 ms for an origin; the request is cancelled.
  for (bool origin : {false, true}) {
    ResourceDnsAdapter a("slow.test", origin, env_);
    AdapterPipe p;
    ASSERT_EQ(a.QueryIpAddress(&p), 0);
    EXPECT_EQ(env_.resolutions.back().priority,
              origin ? fwdns::DNS_PARSE_PRIORITY_HIGH : fwdns::DNS_PARSE_PRIORITY_NORMAL);
    ASSERT_EQ(env_.timers.size(), 1u);
    EXPECT_EQ(env_.timers.begin()->second.ms, origin ? 25000u : 5500u);
    uint64_t id = a.RequestId();
    env_.FireLastTimer();
    EXPECT_EQ(p.results, std::vector<int>{119204});
    EXPECT_EQ(p.texts, std::vector<std::string>{"ERR_DNS_PARSE_TIMEOUT"});
    EXPECT_EQ(env_.cancelled.back(), id);
    EXPECT_EQ(a.RequestId(), 0u);
  }
  // Empty host.
  ResourceDnsAdapter empty("", false, env_);
  AdapterPipe p;
  EXPECT_EQ(empty.QueryIpAddress(&p), -1);
}

TEST_F(ResourceDnsAdapterTest, LiteralHostAnswersAtOnce) {
  ResourceDnsAdapter a("::1", false, env_);
  AdapterPipe p;
  EXPECT_EQ(a.QueryIpAddress(&p), 1);
  EXPECT_EQ(p.addrs, std::vector<std::string>{"::1"});
  EXPECT_EQ(a.Info().v6Open, 1u);
  EXPECT_TRUE(env_.resolutions.empty());
}

TEST_F(ResourceDnsAdapterTest, RotationBeforeAnySuccessAlternatesFamilies) {
  auto a = Resolved({"127.0.0.1", "127.0.0.2", "::1"});
  // The waiting pipe got the first pick (IPv4), then the families alternate.
  EXPECT_EQ(first_.addrs, std::vector<std::string>{"127.0.0.1"});
  std::vector<std::string> picks;
  for (int i = 0; i < 5; ++i) picks.push_back(a->GetRequestAddr().toString());
  EXPECT_EQ(picks, (std::vector<std::string>{"::1", "127.0.0.2", "::1", "127.0.0.1", "::1"}));
  // A failure before any success reorders nothing.
  a->NotifyIpAddressValid(Addr("127.0.0.2"), false, a->Info().resolutionId);
  EXPECT_EQ(a->Info().v4.front().address.toString(), "127.0.0.2");
  EXPECT_EQ(env_.votes.back(), "multi.test 127.0.0.2 bad");
}

TEST_F(ResourceDnsAdapterTest, AfterASuccessOpenPipesFollowTheWeights) {
  auto a = Resolved({"127.0.0.1", "127.0.0.2", "::1"});
  a->GiveBackIpAddress(Addr("127.0.0.1"));
  a->NotifyIpAddressValid(Addr("127.0.0.2"), true, a->Info().resolutionId);
  EXPECT_EQ(a->ChiefFamily(), PAL_AF_INET);
  EXPECT_EQ(a->Info().v4.front().address.toString(), "127.0.0.2") << "the chief address first";
  int v4 = 0, v6 = 0;
  for (int i = 0; i < 8; ++i) (a->GetRequestAddr().isIpV6() ? v6 : v4) += 1;
  EXPECT_EQ(v4, 5);
  EXPECT_EQ(v6, 3);
  // A failure after the success moves the address to the back.
  a->NotifyIpAddressValid(Addr("127.0.0.2"), false, a->Info().resolutionId);
  EXPECT_EQ(a->Info().v4.back().address.toString(), "127.0.0.2");
}

TEST_F(ResourceDnsAdapterTest, ChiefIPv6WithOneAddressEach) {
  auto a = Resolved({"127.0.0.1", "::1"});
  a->GiveBackIpAddress(Addr("127.0.0.1"));
  a->NotifyIpAddressValid(Addr("::1"), true, a->Info().resolutionId);
  std::vector<std::string> picks;
  for (int i = 0; i < 4; ++i) picks.push_back(a->GetRequestAddr().isIpV6() ? "6" : "4");
  // o6 = 0: IPv6; o4 = 0: IPv4; 5/3 > 1/1: IPv4; 5/3 > 2/1 fails: IPv6.
  EXPECT_EQ(picks, (std::vector<std::string>{"6", "4", "4", "6"}));
}

TEST_F(ResourceDnsAdapterTest, WithTheSwitchOffEveryChoiceIsTheFamilysFirst) {
  auto a = Resolved({"127.0.0.1", "127.0.0.2", "::1", "::2"}, false);
  a->NotifyIpAddressValid(Addr("127.0.0.1"), true, a->Info().resolutionId);
  EXPECT_FALSE(a->IsDnsMultiIp());
  for (int i = 0; i < 12; ++i) {
    std::string got = a->GetRequestAddr().toString();
    EXPECT_TRUE(got == "127.0.0.1" || got == "::1") << got;
  }
}

TEST_F(ResourceDnsAdapterTest, LaterQueriesAreDeferredAndRefreshAfterHalfAnHour) {
  auto a = Resolved({"127.0.0.1", "::1"});
  EXPECT_TRUE(a->IsDnsMultiIp());
  AdapterPipe second;
  EXPECT_EQ(a->QueryIpAddress(&second), 0);
  EXPECT_TRUE(second.results.empty()) << "never from inside the call";
  env_.RunPosted();
  EXPECT_EQ(second.results, std::vector<int>{0});
  // A detached pipe hears nothing.
  AdapterPipe third;
  a->QueryIpAddress(&third);
  a->Detach(&third);
  env_.RunPosted();
  EXPECT_TRUE(third.results.empty());
  size_t before = env_.resolutions.size();
  env_.now += 1801;
  AdapterPipe late;
  EXPECT_EQ(a->QueryIpAddress(&late), 0);
  EXPECT_EQ(env_.resolutions.size(), before + 1) << "a new resolution";
}

TEST_F(ResourceDnsAdapterTest, Redirects) {
  auto a = Resolved({"127.0.0.1"});
  size_t before = env_.resolutions.size();
  EXPECT_EQ(a->OnResourceRedirect("multi.test"), 0);
  EXPECT_EQ(env_.resolutions.size(), before) << "same host: nothing";
  AdapterPipe waiting;
  ASSERT_EQ(a->OnResourceRedirect("other.test"), 0);
  EXPECT_EQ(env_.resolutions.back().host, "other.test");
  EXPECT_EQ(a->QueryIpAddress(&waiting), 0);
  ASSERT_EQ(a->OnResourceRedirect("third.test"), 0);
  EXPECT_EQ(waiting.results, std::vector<int>{119226});
  EXPECT_EQ(waiting.texts, std::vector<std::string>{"ERR_DNS_PARSE_CANCEL_BY_RESOURCE"});
}

TEST_F(ResourceDnsAdapterTest, RequestFailCounts) {
  auto a = Resolved({"127.0.0.1", "127.0.0.2"});
  a->IncreaseAddressRequestFailCount(Addr("127.0.0.2"));
  a->IncreaseAddressRequestFailCount(Addr("10.9.9.9"));  // in no list: ignored
  // Before a success: the second address of the list the rotation uses.
  EXPECT_EQ(a->GetRotateAddrRequestFailCount(), a->Info().v4[1].requestFailCount);
  a->ResetAddressRequestFailCount(Addr("127.0.0.2"));
  for (const auto& info : a->Info().v4) EXPECT_EQ(info.requestFailCount, 0u);
  EXPECT_EQ(a->GetAddressRequestFailCount(PAL_AF_INET6), 0u) << "empty list";
}

}  // namespace
}  // namespace corvekit
