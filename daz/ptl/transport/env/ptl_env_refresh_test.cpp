// A running environment's refreshes of its network facts: the timer's
// refresh checks the NAT anew only once the last NAT type is old, a network
// change always does, and neither does when the NAT check is switched off.
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <atomic>
#include <functional>
#include <vector>

#include "ptl/transport/env/ptl_env.h"
#include "ptl/transport/env/ptl_env_test_util.h"
#include "ptl/transport/env/ptl_timing.h"

namespace PTL {
namespace {

// Runs `steps` on the transport thread right after start, then closes.
void RunStarted(uint64_t flags, const std::function<void(PtlEnv*)>& steps) {
  PtlEnvInitParam param;
  param.localPeerId = "PTLENVREFRESH001";
  param.bindIPv4 = htonl(INADDR_LOOPBACK);
  param.flags = flags;
  PtlEnv env(param);
  std::atomic<int> started{-1};
  ASSERT_NO_FATAL_FAILURE(RunEnvToEnd(env, [&](PtlEnv* e, int rc) {
    started = rc;
    if (rc != 0) return;
    steps(e);
    e->Close([](PtlEnv*) {});
  }));
  EXPECT_EQ(started.load(), 0);
}

TEST(PtlEnvRefreshTest, TheNatIsCheckedAnewOnlyWhenItsLastResultIsOld) {
  const uint64_t age = PtlTiming::Current().natRecheckMs;
  struct Row {
    const char* name;
    uint64_t flags;
    // Starts of the NAT check after: start, a refresh just before the age
    // (no NAT type yet: its time is 0), one at the age, a NAT type then a
    // refresh just before its age, one at it, a network change, a call
    // that says nothing changed.
    std::vector<uint32_t> starts;
  } rows[] = {
      {"NAT check on", PtlEnv::kFlagNoUPnP | PtlEnv::kFlagNoPingSN, {1, 1, 2, 2, 3, 4, 4}},
      {"NAT check off",
       PtlEnv::kFlagNoUPnP | PtlEnv::kFlagNoPingSN | PtlEnv::kFlagNoNatCheck,
       {0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<uint32_t> seen;
    RunStarted(row.flags, [&](PtlEnv* e) {
      auto starts = [e] { return e->GetGlobalStat()->natCheck->starts; };
      seen.push_back(starts());
      e->RefreshNetworkInfo(age - 1);
      seen.push_back(starts());
      e->RefreshNetworkInfo(age);
      seen.push_back(starts());
      e->OnNatCheckGetNatType(3);
      uint64_t at = e->GetLastNatCheckTime();
      e->RefreshNetworkInfo(at + age - 1);
      seen.push_back(starts());
      e->RefreshNetworkInfo(at + age);
      seen.push_back(starts());
      e->UpdateNetworkInfo(true);
      seen.push_back(starts());
      e->UpdateNetworkInfo(false);
      seen.push_back(starts());
    });
    EXPECT_EQ(seen, row.starts);
  }
}

TEST(PtlEnvRefreshTest, ANetworkChangeForgetsTheNatTypeAndTheMappedPorts) {
  std::vector<uint32_t> seen;
  RunStarted(PtlEnv::kFlagNoUPnP | PtlEnv::kFlagNoPingSN | PtlEnv::kFlagNoNatCheck, [&](PtlEnv* e) {
    e->OnNatCheckGetNatType(3);
    e->OnUPnPMapPortSuccess(4000, 4001);
    seen = {e->GetNatType(), e->GetUPnPUploadPort(), e->GetUPnPBrokerPort()};
    e->UpdateNetworkInfo(false);
    seen.push_back(e->GetNatType());
    e->UpdateNetworkInfo(true);
    seen.insert(seen.end(), {e->GetNatType(), e->GetUPnPUploadPort(), e->GetUPnPBrokerPort()});
  });
  EXPECT_EQ(seen, (std::vector<uint32_t>{3, 4000, 4001, 3, 0, 0, 0}));
}

}  // namespace
}  // namespace PTL
