// A fake engine environment of the address rotation: resolver, timers,
// clock and settings, driven by the test.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "Corvekit/framework/resource_dns_adapter.h"

namespace corvekit {

class FakeEnv : public IDnsAdapterEnv {
 public:
  struct Resolution {
    std::string host;
    fwdns::DNS_PARSE_PRIORITY priority;
    Answer answer;
    uint64_t id;
  };
  struct Timer {
    uint32_t ms;
    std::function<void()> fire;
  };

  int Resolve(const std::string& host, fwdns::DNS_PARSE_PRIORITY priority, Answer answer,
              uint64_t* id) override {
    *id = ++lastId;
    resolutions.push_back({host, priority, std::move(answer), *id});
    return 0;
  }
  void CancelResolve(uint64_t id) override { cancelled.push_back(id); }
  void Vote(const std::string& host, const PAL_IPADDR& a, bool ok) override {
    votes.push_back(host + " " + a.toString() + (ok ? " ok" : " bad"));
  }
  uint64_t StartTimer(uint32_t ms, std::function<void()> fire) override {
    timers[++lastTimer] = {ms, std::move(fire)};
    return lastTimer;
  }
  void CancelTimer(uint64_t id) override { timers.erase(id); }
  void Post(std::function<void()> call) override { posted.push_back(std::move(call)); }
  uint32_t NowSeconds() override { return now; }
  uint32_t SettingUInt32(const char*, const char* key, uint32_t fallback) override {
    auto it = numbers.find(key);
    return it != numbers.end() ? it->second : fallback;
  }
  bool SettingBool(const char*, const char*, bool fallback) override { return fallback; }

  void RunPosted() {
    std::vector<std::function<void()>> calls;
    calls.swap(posted);
    for (auto& c : calls) c();
  }
  // Answers the last resolution with the address texts.
  void AnswerLast(const std::vector<std::string>& texts, int error = 0) {
    TAG_DNS_RESPONSE_DATA data;
    for (const std::string& t : texts) {
      PAL_IPADDR a;
      ASSERT_EQ(pal_try_convert_host2address(t.c_str(), a), 1) << t;
      data.ipAddrs[data.ipCount++] = a;
    }
    Resolution r = std::move(resolutions.back());
    data.msgID = r.id;
    r.answer(error, &data);
  }
  void FireLastTimer() {
    ASSERT_FALSE(timers.empty());
    auto it = std::prev(timers.end());
    auto fire = std::move(it->second.fire);
    timers.erase(it);
    fire();
  }

  uint64_t lastId = 0, lastTimer = 0;
  uint32_t now = 1000;
  std::vector<Resolution> resolutions;
  std::vector<uint64_t> cancelled;
  std::vector<std::string> votes;
  std::map<uint64_t, Timer> timers;
  std::vector<std::function<void()>> posted;
  std::map<std::string, uint32_t> numbers;
};

}  // namespace corvekit
