#include "http_pipe/resource_dns_adapter.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "data_pipe/p2p_ptl_module.h"
#include "utility/setting.h"
#include "utility/pal_time.h"
#include "utility/pal_timer.h"
#include "utility/singleton_ex.h"
#include "utility/thread_test_util.h"

namespace {

// Records the queries; the test answers them by hand.
class FakeResolver : public IDnsResolver {
 public:
  struct Query {
    std::string host;
    msg_callback callback;
    void* user;
    uint64_t id;
    int32_t priority;
    int flags;
  };
  int Parse(const char* host, msg_callback callback, void* user, uint64_t* id, int32_t priority,
            int flags) override {
    if (refuse != 0) return refuse;
    *id = ++lastId;
    queries.push_back({host, callback, user, *id, priority, flags});
    return 0;
  }
  int Vote(const char* host, const PAL_IPADDR& address, bool ok) override {
    votes.push_back(std::string(host) + (ok ? " good " : " bad ") + address.toString());
    return 0;
  }
  int Cancel(uint64_t id) override {
    cancelled.push_back(id);
    return 0;
  }
  // Answers the query with the given addresses (text literals).
  void Answer(size_t index, const std::vector<std::string>& addresses, int error = 0) {
    DNS_RESPONSE_DATA data;
    std::strncpy(data.host, queries.at(index).host.c_str(), sizeof(data.host) - 1);
    for (const std::string& a : addresses)
      pal_try_convert_host2address(a.c_str(), data.ipAddrs[data.ipCount++]);
    data.errorText = error != 0 ? "no such host" : "";
    queries.at(index).callback(error, queries.at(index).user, &data);
  }

  int refuse = 0;
  uint64_t lastId = 0;
  std::vector<Query> queries;
  std::vector<std::string> votes;
  std::vector<uint64_t> cancelled;
};

struct Listener : IDnsParserListener {
  void OnDnsParseFinish(int result, const PAL_IPADDR& address, const std::string& text) override {
    answers.push_back(std::to_string(result) + " " + address.toString() +
                      (text.empty() ? "" : " " + text));
  }
  std::vector<std::string> answers;
};

class ResourceDnsAdapterTest : public EngineThreadTest {
 protected:
  void SetUp() override {
    EngineThreadTest::SetUp();
    ResourceDnsAdapter::SetResolverForTest(&resolver_);
    owner_ = StartWorker(
        [](void* self) {
          qj_init_thread_timer(&static_cast<ResourceDnsAdapterTest*>(self)->driver_);
        },
        this);
  }
  void TearDown() override {
    RunOn(owner_, [] { qj_uninit_thread_timer(); });
    ResourceDnsAdapter::SetResolverForTest(nullptr);
    P2PPTLModule::SetDualStackForTest(false);
    EngineThreadTest::TearDown();
  }
  void On(std::function<void()> fn) { RunOn(owner_, std::move(fn)); }
  void Advance(int64_t ms) {
    On([&] { driver_.Advance(ms); });
  }

  PalManualClock clock_;
  ScopedPalClock scoped_clock_{&clock_};
  QJManualTimerDriver driver_{&clock_};
  FakeResolver resolver_;
  pthread_t owner_ = 0;
};

TEST_F(ResourceDnsAdapterTest, LiteralsAnswerAtOnce) {
  On([&] {
    ResourceDnsAdapter adapter("127.0.0.1", false, 3);
    Listener l;
    EXPECT_EQ(adapter.QueryIpAddress(&l), 1);
    EXPECT_EQ(adapter.QueryIpAddress(&l, "::1"), 1);
    EXPECT_EQ(adapter.QueryIpAddress(&l, ""), -1);
    ASSERT_EQ(l.answers.size(), 2u);
    EXPECT_EQ(l.answers[0], "0 127.0.0.1");
    EXPECT_EQ(l.answers[1].substr(0, 2), "0 ");
    adapter.NotifyIpAddressValid(PAL_IPADDR(htonl(0x7f000001)), false);
    EXPECT_EQ(driver_.ArmedCount(), 0u) << "no timer for literals";
  });
  EXPECT_TRUE(resolver_.queries.empty());
  EXPECT_TRUE(resolver_.votes.empty());
}

TEST_F(ResourceDnsAdapterTest, PipesShareOneQueryAndAlternateFamilies) {
  On([&] {
    ResourceDnsAdapter origin("files.test", true, 3);
    Listener a, b, c;
    EXPECT_EQ(origin.QueryIpAddress(&a), 0);
    EXPECT_EQ(origin.QueryIpAddress(&b), 0);
    ASSERT_EQ(resolver_.queries.size(), 1u);
    EXPECT_EQ(resolver_.queries[0].priority, 2);
    EXPECT_EQ(resolver_.queries[0].flags, 1);
    resolver_.Answer(0, {"10.0.0.1", "2001:db8::1", "10.0.0.2"});
    EXPECT_EQ(a.answers, std::vector<std::string>{"0 10.0.0.1"});
    ASSERT_EQ(b.answers.size(), 1u);
    EXPECT_EQ(b.answers[0], "0 2001:db8::1");
    // A new query after the first one ended; only IPv6 in the answer.
    EXPECT_EQ(origin.QueryIpAddress(&c), 0);
    ASSERT_EQ(resolver_.queries.size(), 2u);
    resolver_.Answer(1, {"2001:db8::2"});
    EXPECT_EQ(c.answers, std::vector<std::string>{"0 2001:db8::2"});

    ResourceDnsAdapter other("cdn.test", false, 3);
    Listener d;
    EXPECT_EQ(other.QueryIpAddress(&d), 0);
    EXPECT_EQ(resolver_.queries.back().priority, 1);
    EXPECT_EQ(resolver_.queries.back().flags, 2);
    resolver_.Answer(resolver_.queries.size() - 1, {}, 160001);
    EXPECT_EQ(d.answers, std::vector<std::string>{"119203 0.0.0.0 no such host"});

    resolver_.refuse = 160013;
    Listener e;
    ResourceDnsAdapter refused("x.test", false, 0);
    EXPECT_EQ(refused.QueryIpAddress(&e), 160013);
    EXPECT_TRUE(e.answers.empty());
  });
}

TEST_F(ResourceDnsAdapterTest, WaitingListenersTimeOutWhileTheQueryGoesOn) {
  Listener slow, originSlow, late;
  ResourceDnsAdapter* other = nullptr;
  ResourceDnsAdapter* origin = nullptr;
  On([&] {
    other = new ResourceDnsAdapter("slow.test", false, 0);
    origin = new ResourceDnsAdapter("slow.test", true, 0);
    EXPECT_EQ(other->QueryIpAddress(&slow), 0);
    EXPECT_EQ(origin->QueryIpAddress(&originSlow), 0);
  });
  Advance(5500);
  EXPECT_TRUE(slow.answers.empty()) << "5500 ms is still within the limit";
  Advance(500);
  EXPECT_EQ(slow.answers, std::vector<std::string>{"119204 0.0.0.0"});
  On([&] {
    // A later asker joins the running query instead of starting one.
    EXPECT_EQ(other->QueryIpAddress(&late), 0);
    EXPECT_EQ(resolver_.queries.size(), 2u);
  });
  Advance(19000);
  EXPECT_TRUE(originSlow.answers.empty());
  Advance(1000);
  EXPECT_EQ(originSlow.answers, std::vector<std::string>{"119204 0.0.0.0"});
  On([&] {
    resolver_.Answer(0, {"10.0.0.9"});
    delete other;
    delete origin;
  });
  EXPECT_EQ(late.answers.size(), 1u) << "timed out at 25000 or answered, once";
  EXPECT_EQ(resolver_.cancelled.size(), 1u) << "the origin's query was still running";
}

TEST_F(ResourceDnsAdapterTest, DetachForgetsEveryEntry) {
  On([&] {
    ResourceDnsAdapter adapter("a.test", false, 0);
    Listener l;
    adapter.QueryIpAddress(&l);
    adapter.QueryIpAddress(&l, "b.test");
    adapter.Detach(&l);
    resolver_.Answer(0, {"10.0.0.1"});
    resolver_.Answer(1, {"10.0.0.2"});
    EXPECT_TRUE(l.answers.empty());
  });
}

TEST_F(ResourceDnsAdapterTest, FailedIpv6VotesEndThePreference) {
  Setting* setting = SingletonEx<Setting>::CreateInstance();
  Json::Value doc;
  doc["content"]["dns"]["use_more_ipv6_hosts"].append(".test");
  setting->SetDocument(doc);
  P2PPTLModule::SetDualStackForTest(true);
  On([&] {
    ResourceDnsAdapter adapter("v6.test", false, 0);
    ASSERT_TRUE(adapter.CanUseMoreV6("v6.test"));
    Listener a, b;
    adapter.QueryIpAddress(&a);
    adapter.QueryIpAddress(&b);
    resolver_.Answer(0, {"10.0.0.1", "2001:db8::1"});
    EXPECT_EQ(a.answers[0], "0 10.0.0.1");
    EXPECT_EQ(b.answers[0], "0 2001:db8::1") << "every listener after the first gets IPv6";
    PAL_IPADDR v6;
    pal_try_convert_host2address("2001:db8::1", v6);
    for (int i = 0; i < 5; ++i) adapter.NotifyIpAddressValid(v6, false);
    adapter.NotifyIpAddressValid(v6, true);
    EXPECT_EQ(adapter.InvalidV6Count(), 0);
    for (int i = 0; i < 5; ++i) adapter.NotifyIpAddressValid(v6, false);
    EXPECT_TRUE(adapter.CanUseMoreV6("v6.test"));
    adapter.NotifyIpAddressValid(v6, false);
    EXPECT_FALSE(adapter.CanUseMoreV6("v6.test"));
    EXPECT_EQ(resolver_.votes.size(), 12u);
  });
  SingletonEx<Setting>::DestroyInstance();
}

}  // namespace
