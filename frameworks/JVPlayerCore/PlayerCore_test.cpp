/*
 * Runs PlayerCore on a recording engine and compares two lists: the calls that reached the engine
 * and the lines that were reported. The controller owns the engine, while the fixture keeps a
 * plain pointer for scripting answers, which is valid only as long as `core_` lives. The deferred
 * release is tested with a main queue that the test drains by hand.
 */
#include "JVPlayerCore/PlayerCore.h"

#include <gtest/gtest.h>

#include "JVPlayerCore/PlayerCore_test_util.h"
#include "platform/MainQueue.h"
#include "platform/testing/TestHome.h"

namespace {

using jv::testing::RecordingEngine;
using jv::testing::ReportSink;
using Setter = PlayCommand::Setter;
using Getter = PlayCommand::Getter;

class PlayerCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto engine = std::make_unique<RecordingEngine>();
    // Taken before the move, which leaves `engine` empty.
    engine_ = engine.get();
    core_ = std::make_unique<PlayerCore>(std::move(engine));
    lines_ = ReportSink::install();
  }
  void TearDown() override { ReportSink::uninstall(); }

  jv::testing::TestHome home_;
  RecordingEngine* engine_ = nullptr;
  std::unique_ptr<PlayerCore> core_;
  std::shared_ptr<QStringList> lines_;
};

TEST_F(PlayerCoreTest, OperationsPassTheEngineResultAndRecordOneLineEach) {
  // A nonzero answer shows that the result is passed through and not replaced by a fixed success
  // code.
  engine_->result = -3;
  EXPECT_EQ(core_->play(), -3);
  EXPECT_EQ(core_->pause(), -3);
  EXPECT_EQ(core_->close(), -3);
  EXPECT_EQ(core_->open("https://cdn/v.mp4?token=SECRET", 1500), -3);
  // The engine must get the URL with its query, while the report line below must not contain it.
  EXPECT_EQ(engine_->calls,
            (QStringList{"play", "pause", "close", "open https://cdn/v.mp4?token=SECRET"}));
  EXPECT_EQ(*lines_, (QStringList{"[player core]: play ret: -3", "[player core]: pause ret: -3",
                                  "[player core]: close ret: -3",
                                  "[player core]: open(https://cdn/v.mp4 pos:1500 ret: -3"}));
}

TEST_F(PlayerCoreTest, CommandsSendTheirPairAndNeverLogTheToken) {
  EXPECT_EQ(core_->setPlay(Setter::setVideoControlAccToken("SECRET")), 0);
  EXPECT_EQ(core_->setPlay(Setter::correctSubtitleTimeOffset(-500)), 0);
  EXPECT_EQ(engine_->calls, (QStringList{"setConfig 8001 SECRET;;3;;0", "setConfig 509 -500"}));
  EXPECT_EQ(
      *lines_,
      (QStringList{"[player core]: setPlayCommand: setVideoControlAccToken, ret: 0",
                   "[player core]: setPlayCommand: correctSubtitleTimeOffset(-500), ret: 0"}));
}

TEST_F(PlayerCoreTest, QueriesAnswerTheEnginesTextOrEmpty) {
  engine_->configValues.insert(104, "150");
  EXPECT_EQ(core_->getPlay(Getter::Case::playSpeed), "150");
  // No value is scripted for id 4, so the engine answers none and the caller sees the empty text.
  EXPECT_EQ(core_->getPlay(Getter::Case::currentURL), "");
  EXPECT_EQ(engine_->calls, (QStringList{"getConfig 104", "getConfig 4"}));
  EXPECT_EQ(lines_->last(), "[player core]: getPlayCommand: currentURL ret: ");
}

TEST_F(PlayerCoreTest, DestroyRunsLaterAndNotAtAllOnceTheControllerHasEnded) {
  auto queue = std::make_shared<jv::DrainableQueue>();
  jv::MainQueue::install(queue);
  int destroyed = 0;
  engine_->destroyed = &destroyed;
  core_->destroy();
  // Still zero here, which proves that destroy() only queued the release.
  EXPECT_EQ(destroyed, 0);
  queue->drain();
  EXPECT_EQ(destroyed, 1);

  core_->destroy();
  core_.reset();  // the controller ends before the queued destroy runs
  // The queued work runs, but its weak reference has expired, so the deleted engine is not touched
  // and the count stays at 1. `engine_` dangles from here on; only the local counter may be read.
  queue->drain();
  EXPECT_EQ(destroyed, 1);
  jv::MainQueue::install(nullptr);
}

}  // namespace
