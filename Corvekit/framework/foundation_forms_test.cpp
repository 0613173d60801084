#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "Corvekit/framework/budget_speed_controller.h"
#include "Corvekit/framework/framework_gzip.h"
#include "Corvekit/framework/log_module_registry.h"
#include "utility/speed_controller_injector.h"
#include "utility/global_info.h"
#include "utility/speed_calculator.h"

namespace corvekit {
namespace {

TEST(LogModuleRegistryTest, NamesDifferingOnlyInCaseShareOneId) {
  LogModuleRegistry& r = LogModuleRegistry::shared();
  int a = r.GetLogId("CommonConnectDispatcher_TestCase");
  EXPECT_EQ(a, r.GetLogId("commonconnectdispatcher_testcase"));
  EXPECT_EQ("commonconnectdispatcher_testcase", r.GetLogModuleName(a));
  EXPECT_NE(a, r.GetLogId("another_test_module"));
  EXPECT_EQ(0, r.GetLogLevel(a));
  EXPECT_EQ("null", r.GetLogModuleName(-1));
  EXPECT_EQ("null", r.GetLogModuleName(1 << 20));
}

// The engine's table and the registry side by side: a module registered
// before the configuration and modules registered after it (the engine's
// lazy order) get the same levels from both.
TEST(LogModuleRegistryTest, RegistrationOrderLosesNoLevel) {
  const char* text =
      "logger.default.level = info\nlogger.error.level = early_module\nlogger.debug.level = "
      "Late_Module\n";
  LogFilter engine;
  engine.ApplyConfig(text);
  LogModuleRegistry registry;
  const int early = registry.GetLogId("Early_Module");
  EXPECT_EQ(0, registry.GetLogLevel(early));  // before any configuration
  SetLogLevelForm(&registry);
  LogFilter framework;
  framework.ApplyConfig(text);
  struct Row {
    const char* module;
    int engineLevel;
    int frameworkLevel;
  } rows[] = {
      {"early_module", SLOG_LEVEL_ERROR, SLOG_LEVEL_ERROR},   // registered before
      {"Late_Module", SLOG_LEVEL_DEBUG, SLOG_LEVEL_DEBUG},    // registered after, listed
      {"unlisted_module", SLOG_LEVEL_INFO, SLOG_LEVEL_INFO},  // registered after: the default
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.module);
    SLogId e(r.module), f(r.module);
    SetLogLevelForm(nullptr);
    engine.UpdateLogLevel(e);
    SetLogLevelForm(&registry);
    framework.UpdateLogLevel(f);
    EXPECT_EQ(r.engineLevel, e.level.load());
    EXPECT_EQ(r.frameworkLevel, f.level.load());
  }
  EXPECT_EQ(early, registry.GetLogId("early_module"));
  EXPECT_EQ(SLOG_LEVEL_DEBUG, registry.GetLogLevel(registry.GetLogId("late_module")));
  // A later configuration reaches every registered module.
  framework.ApplyConfig("logger.default.level = warn\n");
  EXPECT_EQ(SLOG_LEVEL_WARN, registry.GetLogLevel(registry.GetLogId("unlisted_module")));
  SetLogLevelForm(nullptr);
}

TEST(BudgetSpeedControllerTest, OneFigureWithinASecondAndTheParentsWhenUnlimited) {
  SpeedController parent;
  parent.SetSpeedLimit(10000, true);
  BudgetSpeedController child(&parent);
  EXPECT_EQ(10000, child.GetAvailableBytes(5000));  // no local limit: the parent's
  parent.SetSpeedLimit(2000, false);                // the parent's next period
  EXPECT_EQ(10000, child.GetAvailableBytes(5500));  // 500 ms later: the same figure
  EXPECT_EQ(2000, child.GetAvailableBytes(6000));   // a second later: refreshed
  // Its own limit below the parent's wins; a deficit is carried.
  BudgetSpeedController own(&parent);
  own.SetSpeedLimit(500, true);
  EXPECT_EQ(500, own.GetAvailableBytes(10000));
  BudgetSpeedController alone;
  EXPECT_EQ(-1, alone.GetAvailableBytes(10000));
}

TEST(BudgetSpeedControllerTest, TheTasksZorezARIRControllerTakesThisForm) {
  InstallBudgetSpeedControllers();
  SpeedCalculator speed(40, 100);
  SpeedControllerInjector injector(&speed);
  injector.SetupZorezARIRSpeedController();
  EXPECT_NE(nullptr, dynamic_cast<BudgetSpeedController*>(injector.GetZorezARIRSpeedController()));
  EXPECT_EQ(injector.GetTaskSpeedController(), injector.GetZorezARIRSpeedController()->GetParent());
  SetSpeedControllerFactory(nullptr);
  SpeedControllerInjector plain(&speed);
  plain.SetupZorezARIRSpeedController();
  EXPECT_EQ(nullptr, dynamic_cast<BudgetSpeedController*>(plain.GetZorezARIRSpeedController()));
}

std::vector<char> GzipOf(const std::vector<char>& data) {
  z_stream zs{};
  deflateInit2(&zs, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
  std::vector<char> out(deflateBound(&zs, data.size()) + 64);
  zs.next_in = (Bytef*)data.data();
  zs.avail_in = (uInt)data.size();
  zs.next_out = (Bytef*)out.data();
  zs.avail_out = (uInt)out.size();
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

TEST(FrameworkGzipTest, DecodesUpToTheLimitAndHandsOnAnythingLonger) {
  std::vector<char> out(Gzip::kMaxOutput + 1);
  for (uint64_t size : {Gzip::kMaxOutput, Gzip::kMaxOutput + 1}) {
    std::vector<char> data(size);
    std::mt19937 rng(7);
    for (size_t i = 0; i < data.size(); i += 4096) data[i] = (char)rng();
    std::vector<char> gz = GzipOf(data);
    uint64_t length = 12345;
    bool ok = Gzip::Uncompress(out.data(), length, gz.data(), gz.size());
    if (size == Gzip::kMaxOutput) {
      ASSERT_TRUE(ok);
      EXPECT_EQ(size, length);
      EXPECT_EQ(0, memcmp(out.data(), data.data(), size));
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(gz.size(), length);
      EXPECT_EQ(0, memcmp(out.data(), gz.data(), gz.size()));
    }
  }
  uint64_t length = 7;
  EXPECT_FALSE(Gzip::Uncompress(out.data(), length, "x", 0));
  EXPECT_FALSE(Gzip::Uncompress(out.data(), length, "not gzip at all", 15));
  EXPECT_EQ(7u, length);
  // A truncated stream gives what could be decoded.
  std::vector<char> small(100000, 'a');
  std::vector<char> gz = GzipOf(small);
  gz.resize(gz.size() / 2);
  EXPECT_TRUE(Gzip::Uncompress(out.data(), length, gz.data(), gz.size()));
  EXPECT_LE(length, small.size());
}

TEST(GlobalInfoFormTest, MacAndImeiTexts) {
  GlobalInfo info;
  EXPECT_EQ("", info.GetMac());
  info.SetMac("aa:bb:cc:dd:ee:ff", 17);
  info.SetImei("356938035643809", 15);
  EXPECT_EQ("aa:bb:cc:dd:ee:ff", info.GetMac());
  EXPECT_EQ("356938035643809", info.GetImei());
  info.SetMac(nullptr, 5);
  info.SetImei("x", 0);
  EXPECT_EQ("", info.GetMac());
  EXPECT_EQ("", info.GetImei());
}

}  // namespace
}  // namespace corvekit
