/*
 * Installs a fake system log and checks what the two global loggers pass on to it. The loggers
 * live as long as the process and carry over between tests, while the fake is new for each; a test
 * that changes a logger must therefore work on a copy.
 */
#include "JVLogger/GlobalLoggers.h"

#include <gtest/gtest.h>

#include "platform/testing/FakeSystemLog.h"
#include "platform/testing/TestHome.h"

namespace {

class GlobalLoggersTest : public ::testing::Test {
 protected:
  void SetUp() override { jv::SystemLog::install(fake_); }

  jv::testing::TestHome home_;
  std::shared_ptr<jv::testing::FakeSystemLog> fake_ =
      std::make_shared<jv::testing::FakeSystemLog>();
};

TEST_F(GlobalLoggersTest, OnlyErrorsAndAboveReachTheSystemLog) {
  logger().trace("t");
  logger().debug("d");
  logger().info("i");
  logger().notice("n");
  logger().warning("w");
  EXPECT_TRUE(fake_->entries().empty());

  logger().error("disk full", {{"token", "must-not-appear"}});
  auto entries = fake_->entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].subsystem, "com.jivcloud.jivplayer");
  EXPECT_EQ(entries[0].category, "general");
  // The type stays Debug although an error was logged: the handler writes that type for every
  // level.
  EXPECT_EQ(entries[0].type, jv::SystemLog::Type::Debug);
  EXPECT_EQ(entries[0].message, "disk full");  // the text only, no metadata

  logger().critical("gone");
  EXPECT_EQ(fake_->entries().size(), 2u);
}

TEST_F(GlobalLoggersTest, TheTwoLoggersDifferInLabelAndCategory) {
  EXPECT_EQ(logger().label(), "com.jivcloud.jivplayer.general");
  EXPECT_EQ(statLogger().label(), "com.jivcloud.jivplayer.statistics");
  EXPECT_EQ(statLogger().logLevel(), Logger::Level::error);

  statLogger().debug("dropped");
  statLogger().error("kept");
  auto entries = fake_->entries();
  // Only the error got through, so entries[0] is "kept".
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].category, "statistics");
  EXPECT_EQ(entries[0].message, "kept");
}

TEST_F(GlobalLoggersTest, ACopyCanBeChangedWithoutTouchingTheGlobal) {
  Logger copy = logger();
  copy.setLogLevel(Logger::Level::debug);
  copy.setMetadataValue("user", "x");
  copy.debug("through the copy");

  EXPECT_EQ(logger().logLevel(), Logger::Level::error);
  EXPECT_FALSE(logger().metadataValue("user"));
  // The copy's lowered level let its debug message pass, and the message still went to the same
  // system log.
  ASSERT_EQ(fake_->entries().size(), 1u);
  EXPECT_EQ(fake_->entries()[0].message, "through the copy");
}

}  // namespace
