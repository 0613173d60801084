#include "platform/SystemLog.h"

#include <gtest/gtest.h>
#include <syslog.h>

#include "platform/testing/FakeSystemLog.h"
#include "platform/testing/TestHome.h"

namespace jv {
namespace {

TEST(SystemLogTest, HandleWritesToTheBackendInForceWhenItWrites) {
  testing::TestHome home;
  SystemLogHandle handle("com.jivcloud.jivplayer", "general");  // made before the fake
  auto fake = std::make_shared<testing::FakeSystemLog>();
  SystemLog::install(fake);

  handle.write(SystemLog::Type::Debug, "hello");
  auto entries = fake->entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].subsystem, "com.jivcloud.jivplayer");
  EXPECT_EQ(entries[0].category, "general");
  EXPECT_EQ(entries[0].type, SystemLog::Type::Debug);
  EXPECT_EQ(entries[0].message, "hello");
}

TEST(SystemLogTest, SyslogLinesCarryTheCategoryAsPrefix) {
  EXPECT_EQ(SyslogBackend::lineFor("statistics", "100% done %s"), "[statistics] 100% done %s");
  EXPECT_EQ(SyslogBackend::priorityFor(SystemLog::Type::Debug), LOG_DEBUG);
  EXPECT_EQ(SyslogBackend::priorityFor(SystemLog::Type::Error), LOG_ERR);
  EXPECT_EQ(SyslogBackend::priorityFor(SystemLog::Type::Fault), LOG_CRIT);
}

}  // namespace
}  // namespace jv
