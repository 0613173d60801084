#include "JVPublic/SystemDormancy.h"

#include <gtest/gtest.h>

#include <QDBusConnectionInterface>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <mutex>
#include <vector>

#include "platform/BuildInfo.h"
#include "platform/testing/FakeSystemLog.h"
#include "platform/testing/PrivateBus.h"
#include "platform/testing/TestHome.h"

namespace {

using jv::testing::PrivateBus;

// The screen saver's inhibit calls, recorded; cookies count up from 41.
class FakeScreenSaverObject : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

 public:
  struct Inhibited {
    QString applicationName;
    QString reason;
    uint cookie;
  };

  std::vector<Inhibited> inhibits() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return inhibits_;
  }
  std::vector<uint> uninhibits() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return uninhibits_;
  }

 public slots:
  uint Inhibit(const QString& applicationName, const QString& reason) {
    std::lock_guard<std::mutex> guard(mutex_);
    const uint cookie = 41 + static_cast<uint>(inhibits_.size());
    inhibits_.push_back({applicationName, reason, cookie});
    return cookie;
  }
  void UnInhibit(uint cookie) {
    std::lock_guard<std::mutex> guard(mutex_);
    uninhibits_.push_back(cookie);
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Inhibited> inhibits_;
  std::vector<uint> uninhibits_;
};

// Serves the fake on a thread of its own, so that the player's blocking calls
// from the test thread are answered.
class FakeScreenSaver {
 public:
  explicit FakeScreenSaver(QDBusConnection bus) : bus_(bus) {
    thread_.start();
    object_.moveToThread(&thread_);
    EXPECT_TRUE(bus_.registerObject(ScreenSaverInhibitor::kPath, &object_,
                                    QDBusConnection::ExportAllSlots));
    EXPECT_TRUE(bus_.registerService(ScreenSaverInhibitor::kService));
  }

  ~FakeScreenSaver() {
    bus_.unregisterService(ScreenSaverInhibitor::kService);
    bus_.unregisterObject(ScreenSaverInhibitor::kPath);
    thread_.quit();
    thread_.wait();
  }

  const FakeScreenSaverObject& calls() const { return object_; }

 private:
  QDBusConnection bus_;
  QThread thread_;
  FakeScreenSaverObject object_;
};

class SystemDormancyOnBus : public ::testing::Test {
 protected:
  void SetUp() override { jv::SystemLog::install(log_); }

  std::vector<QString> loggedLines() const {
    std::vector<QString> lines;
    for (const auto& entry : log_->entries()) lines.push_back(entry.message);
    return lines;
  }

  jv::testing::TestHome home_;
  std::shared_ptr<jv::testing::FakeSystemLog> log_ = std::make_shared<jv::testing::FakeSystemLog>();
  PrivateBus bus_;
};

TEST_F(SystemDormancyOnBus, RepeatedRequestsHoldOneInhibitAndReleaseItsCookie) {
  FakeScreenSaver saver(bus_.connect("screensaver"));
  SystemDormancy dormancy(std::make_unique<ScreenSaverInhibitor>(bus_.connect("player")));

  dormancy.enablePowerSave(false);
  dormancy.enablePowerSave(false);
  ASSERT_EQ(saver.calls().inhibits().size(), 1u);
  const auto inhibited = saver.calls().inhibits()[0];
  EXPECT_EQ(inhibited.applicationName, jv::BuildInfo::shared().applicationId);
  EXPECT_EQ(inhibited.reason, "DOVevudiVurarOzavIdavevova");
  EXPECT_EQ(dormancy.sleepHander(), inhibited.cookie);

  dormancy.enablePowerSave(true);
  EXPECT_EQ(saver.calls().uninhibits(), std::vector<uint>{inhibited.cookie});
  EXPECT_EQ(dormancy.sleepHander(), 0u);

  // Playback starting again asks anew; the earlier cookie is not reused.
  dormancy.enablePowerSave(false);
  ASSERT_EQ(saver.calls().inhibits().size(), 2u);
  EXPECT_EQ(dormancy.sleepHander(), saver.calls().inhibits()[1].cookie);
  EXPECT_TRUE(loggedLines().empty());
}

TEST_F(SystemDormancyOnBus, DestroyingTheObjectReleasesWhatItHolds) {
  FakeScreenSaver saver(bus_.connect("screensaver"));
  {
    SystemDormancy dormancy(std::make_unique<ScreenSaverInhibitor>(bus_.connect("player")));
    dormancy.enablePowerSave(false);
  }
  ASSERT_EQ(saver.calls().inhibits().size(), 1u);
  EXPECT_EQ(saver.calls().uninhibits(), std::vector<uint>{saver.calls().inhibits()[0].cookie});
}

TEST_F(SystemDormancyOnBus, WithoutAScreenSaverTheFailureIsLoggedAndTriedAgainLater) {
  SystemDormancy dormancy(std::make_unique<ScreenSaverInhibitor>(bus_.connect("player")));
  dormancy.enablePowerSave(false);
  EXPECT_FALSE(dormancy.keepsDisplayAwake());
  ASSERT_EQ(log_->entries().size(), 1u);
  EXPECT_EQ(log_->entries()[0].message, "enablePowerSave error");
  EXPECT_EQ(log_->entries()[0].category, "general");

  // Releasing with nothing held is silent.
  dormancy.enablePowerSave(true);
  EXPECT_EQ(log_->entries().size(), 1u);

  // A screen saver that turns up later is asked at the next start.
  FakeScreenSaver saver(bus_.connect("screensaver"));
  dormancy.enablePowerSave(false);
  EXPECT_TRUE(dormancy.keepsDisplayAwake());
  EXPECT_EQ(saver.calls().inhibits().size(), 1u);
  EXPECT_EQ(log_->entries().size(), 1u);
}

TEST_F(SystemDormancyOnBus, WithoutASessionBusTheFailureIsLogged) {
  SystemDormancy dormancy(std::make_unique<ScreenSaverInhibitor>(
      QDBusConnection::connectToBus("unix:path=/nonexistent", "no-bus")));
  dormancy.enablePowerSave(false);
  dormancy.enablePowerSave(true);
  QDBusConnection::disconnectFromBus("no-bus");
  EXPECT_FALSE(dormancy.keepsDisplayAwake());
  EXPECT_EQ(loggedLines(), std::vector<QString>{"enablePowerSave error"});
}

// Cookies handed out by a service as it likes, 0 included.
class ScriptedInhibitor : public DisplaySleepInhibitor {
 public:
  explicit ScriptedInhibitor(std::vector<uint32_t>* released, uint32_t cookie)
      : released_(released), cookie_(cookie) {}
  std::optional<uint32_t> inhibit(const QString&, const QString&) override { return cookie_; }
  void uninhibit(uint32_t cookie) override { released_->push_back(cookie); }

 private:
  std::vector<uint32_t>* released_;
  uint32_t cookie_;
};

TEST(SystemDormancyTest, ACookieOfZeroIsHeldAndReleasedLikeAnyOther) {
  std::vector<uint32_t> released;
  SystemDormancy dormancy(std::make_unique<ScriptedInhibitor>(&released, 0));
  dormancy.enablePowerSave(false);
  EXPECT_TRUE(dormancy.keepsDisplayAwake());
  dormancy.enablePowerSave(true);
  EXPECT_EQ(released, std::vector<uint32_t>{0});
  EXPECT_FALSE(dormancy.keepsDisplayAwake());
}

TEST(SystemDormancyTest, TheSharedInstanceIsReplaceableAndReleasesOnReplacement) {
  std::vector<uint32_t> released;
  SystemDormancy::resetShard(
      std::make_unique<SystemDormancy>(std::make_unique<ScriptedInhibitor>(&released, 7)));
  SystemDormancy::shard().enablePowerSave(false);
  SystemDormancy::shard().enablePowerSave(false);
  EXPECT_EQ(SystemDormancy::shard().sleepHander(), 7u);
  SystemDormancy::resetShard();
  EXPECT_EQ(released, std::vector<uint32_t>{7});
}

}  // namespace

#include "SystemDormancy_test.moc"
