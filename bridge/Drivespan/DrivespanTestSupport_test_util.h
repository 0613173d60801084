// The delegate and the facade set-up shared by the player-side bridge tests.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>

#include "bridge/Drivespan/Drivespan.h"
#include "bridge/Drivespan/FakeHost_test_util.h"

namespace jv::bridge::testing {

struct PlayRequest {
  FileKind kind;
  double position;
  DriveUserInfo user;
};

class RecordingDelegate : public DrivespanDelegate {
 public:
  PlayerAppInfo getPlayerAppInfo() override { return info; }
  bool playFile(const FileKind& kind, double position, bool flag,
                const DriveUserInfo& user) override {
    std::lock_guard<std::mutex> guard(mutex);
    plays.push_back({kind, position, user});
    EXPECT_FALSE(flag);
    return answer;
  }
  void playClose() override { ++closes; }
  void onDriveEvent(DriveEventType type, const Json::Value& params) override {
    std::lock_guard<std::mutex> guard(mutex);
    events.emplace_back(type, params);
  }
  void driveDidConnect() override { ++connects; }
  void driveDidDisconnect() override { ++disconnects; }

  std::vector<PlayRequest> playsSoFar() {
    std::lock_guard<std::mutex> guard(mutex);
    return plays;
  }

  std::mutex mutex;
  PlayerAppInfo info;
  bool answer = true;
  std::vector<PlayRequest> plays;
  std::vector<std::pair<DriveEventType, Json::Value>> events;
  std::atomic<int> closes{0}, connects{0}, disconnects{0};
};

// A facade whose host "runs" when the test says so, whose main queue is the
// connector's own thread, and whose notices come from `center`.
class BridgeTest : public ::testing::Test {
 protected:
  std::shared_ptr<Drivespan> makeFacade(PeerPolicy policy = {},
                                        DistributedNotificationCenter* center = nullptr) {
    DrivespanEnvironment env;
    env.channel.isHostRunning = [this] { return hostRunning.load(); };
    env.channel.peerPolicy = std::move(policy);
    env.channel.connectBound = 3s;
    env.channel.postToMain = [](Job job) { job(); };
    env.notifications = center ? center : &quietCenter();
    return Drivespan::create(delegate, env);
  }
  // A centre on no bus: it never delivers anything.
  static DistributedNotificationCenter& quietCenter() {
    static DistributedNotificationCenter center{QDBusConnection(QStringLiteral("none"))};
    return center;
  }

  std::atomic<bool> hostRunning{true};
  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

}  // namespace jv::bridge::testing
