#include "platform/SystemLog.h"

#include <gtest/gtest.h>
#include <syslog.h>

#include <atomic>
#include <cstdlib>
#include <thread>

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

// A backend that only counts what it is given.
class CountingLog : public SystemLog {
 public:
  void write(const QString&, const QString&, Type, const QString&) override { ++written; }
  std::atomic<long> written{0};
};

// Threads that outlive main (the casting queue, libupnp's) log while the
// process exits and its static objects go: the log stays usable to the end,
// and the process exits with its own status.
TEST(SystemLogDeathTest, ThreadsMayLogWhileTheProcessExits) {
  for (int run = 0; run < 20; ++run) {
    EXPECT_EXIT(
        {
          auto backend = std::make_shared<CountingLog>();
          SystemLog::install(backend);
          std::thread([] {
            for (;;)
              SystemLogHandle("com.jivcloud.jivplayer", "dlna")
                  .write(SystemLog::Type::Info, "search started");
          }).detach();
          while (backend->written < 100) std::this_thread::yield();
          backend.reset();
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), "")
        << "run " << run;
  }
}

}  // namespace
}  // namespace jv
