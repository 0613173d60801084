/*
 * Drives the manager over a recording engine and checks what comes out of it: the calls passed to
 * the engine, the notices told to the status receiver, the stream pulses, the PlayInfo
 * measurements and the report lines. Most tests call an engine notice method directly and then
 * compare these records, so the order of entries in a record is part of what is checked. Time
 * comes from a fixed date and a virtual scheduler, so measured intervals and delays are exact
 * numbers. The thumbnail tests use real media and real extractor threads, and the last test runs a
 * real engine through open, first frame and close.
 */
#include "JVPlayerCore/OrbPlayerManager.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <thread>

#include "JVLogger/GlobalLoggers.h"
#include "JVPlayInfo/PlayInfo.h"
#include "JVPlayerCore/PlayerCore_test_util.h"
#include "platform/testing/FakeSystemLog.h"
#include "platform/testing/TestHome.h"
#include "platform/orbplayer/testing/OrbTestMedia.h"

namespace {

using jv::testing::RecordingEngine;
using jv::testing::RecordingStatus;
using jv::testing::ReportSink;
using jv::testing::runEventLoopUntil;

// The status receiver records each notice as a string: a number for the kind of notice, followed
// by its arguments if it has any. "1 1 4" is a state change from 1 to 4, and "5" is a link error.
class OrbPlayerManagerTest : public ::testing::Test {
 protected:
  // PlayInfo is static and outlives a test, so it is reset before anything can write to it. The
  // report sink goes in after the manager is built and has its receiver, so `lines_` begins with
  // what the test itself causes; checks on the first lines rely on that.
  void SetUp() override {
    PlayInfo::reset();
    auto engine = std::make_unique<RecordingEngine>();
    // The pointer is taken before ownership moves into PlayerCore. It is valid only as long as
    // `manager_` lives.
    engine_ = engine.get();
    manager_ = std::make_unique<OrbPlayerManager>(
        std::make_unique<PlayerCore>(std::move(engine)), [this] { return now_; }, clock_);
    status_ = std::make_shared<RecordingStatus>();
    manager_->setPlayerDelegate(status_);
    lines_ = ReportSink::install();
    subscriptions_.insert(manager_->delegate().refreshVideoControlURL.subscribe(
        [this](const jv::rx::Unit&) { ++pulses_; }));
    subscriptions_.insert(
        manager_->delegate().didOpen.subscribe([this](bool ok) { didOpen_.push_back(ok); }));
  }
  // Subscriptions go first: they belong to streams owned by the manager, and their callbacks write
  // to members of this fixture.
  void TearDown() override {
    subscriptions_.disposeAll();
    ReportSink::uninstall();
    manager_.reset();
    PlayInfo::reset();
  }

  // Reports the engine error `errorId` for link message 20001.
  void linkFails(qint64 errorId) { manager_->onVideoControlMsgID(engine_, 20001, errorId); }

  // Declared first, so it is set up before the manager exists and outlives the other members.
  jv::testing::TestHome home_;
  // The manager reads this through a lambda at each call, so a measurement depends on the values a
  // test sets and not on how long the test takes.
  QDateTime now_ = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
  // Deferred work runs when a test advances this scheduler, not as real time passes.
  jv::rx::VirtualTimeScheduler clock_;
  RecordingEngine* engine_ = nullptr;
  std::unique_ptr<OrbPlayerManager> manager_;
  std::shared_ptr<RecordingStatus> status_;
  std::shared_ptr<QStringList> lines_;
  jv::rx::DisposeBag subscriptions_;
  int pulses_ = 0;
  std::vector<bool> didOpen_;
};

// Configuration has to reach the engine before the open call. Local media sets 8000 to 0 and
// nothing more; cloud media sets 8000 to 1 and also hands over the download folder as 8003.
TEST_F(OrbPlayerManagerTest, OpenSequenceForLocalAndCloudMedia) {
  EXPECT_EQ(manager_->orbPlayerOpen("/movies/a.mkv", false), 0);
  EXPECT_EQ(engine_->calls, (QStringList{"setConfig 8000 0", "open /movies/a.mkv"}));
  engine_->calls.clear();
  engine_->result = 7;  // the engine's answer comes back unchanged
  // The engine must get the link whole, token included; the shortening checked in the next test
  // applies to log lines alone.
  EXPECT_EQ(manager_->orbPlayerOpen("http://127.0.0.1:8080/a/b/c?token=SECRET", true), 7);
  EXPECT_EQ(engine_->calls,
            (QStringList{"setConfig 8000 1", "setConfig 8003 " + home_.dataHome() + "/JivPlayer/dl",
                         "open http://127.0.0.1:8080/a/b/c?token=SECRET"}));
}

// The whole query is cut from the logged link, so `e=1` goes along with the token. Both
// destinations are searched for the token: the system log and the report lines.
TEST_F(OrbPlayerManagerTest, OpenLogLineCarriesTheLinkWithoutItsToken) {
  auto systemLog = std::make_shared<jv::testing::FakeSystemLog>();
  jv::SystemLog::install(systemLog);
  // The logger is shared by the process, so its level is put back after the call; otherwise later
  // tests would run at debug level.
  const Logger::Level saved = logger().logLevel();
  logger().setLogLevel(Logger::Level::debug);
  manager_->orbPlayerOpen("https://cdn.example/f.mp4?token=SECRET&e=1", true);
  logger().setLogLevel(saved);
  jv::SystemLog::install(nullptr);
  QStringList written;
  for (const auto& entry : systemLog->entries()) written << entry.message;
  EXPECT_TRUE(written.contains("player open url = [https://cdn.example/f.mp4] using void = [true]"))
      << written.join('\n').toStdString();
  for (const auto& line : written) EXPECT_FALSE(line.contains("SECRET")) << line.toStdString();
  for (const auto& line : *lines_) EXPECT_FALSE(line.contains("SECRET")) << line.toStdString();
}

// The count goes up before or regardless of the engine's answer: two seeks refused with -10 still
// give `dragTimes` 2. The precise flag is recorded as 1 or 0.
TEST_F(OrbPlayerManagerTest, EverySeekIsCountedEvenWhenRefused) {
  engine_->result = -10;
  EXPECT_EQ(manager_->orbPlayerSetPosition(1000, true), -10);
  EXPECT_EQ(manager_->orbPlayerSetPosition(2000, false), -10);
  EXPECT_EQ(PlayInfo::dragTimes, 2);
  EXPECT_EQ(engine_->calls, (QStringList{"setPosition 1000 1", "setPosition 2000 0"}));
}

TEST_F(OrbPlayerManagerTest, MissingAnswersBecomeEmptyValues) {
  EXPECT_EQ(manager_->orbPlayerGetConfig(4242), "");
  EXPECT_TRUE(manager_->orbPlayerGetStatisticsInfoDic().isEmpty());
  EXPECT_EQ(manager_->orbPlayerGetVersion(), "");
  engine_->statistics = QVariantMap{{"fps", 25}};
  EXPECT_EQ(manager_->orbPlayerGetStatisticsInfoDic().value("fps"), 25);
}

// Ten failures use up `refreshLimit`: each one pulses the refresh stream and the window hears
// nothing. The eleventh makes no pulse and goes to the window as "5" with the action RefreshURL.
TEST_F(OrbPlayerManagerTest, LinkFailuresRefreshTenTimesBetweenFirstFramesThenReachTheWindow) {
  for (int i = 0; i < 10; ++i) linkFails(150);
  EXPECT_EQ(pulses_, 10);
  EXPECT_TRUE(status_->calls.isEmpty());
  QStringList counts = lines_->filter("refreshVideoControlURL count=");
  ASSERT_EQ(counts.size(), 10);
  EXPECT_EQ(counts.first(), "refreshVideoControlURL count=1");
  EXPECT_EQ(counts.last(), "refreshVideoControlURL count=10");
  // The line for the failure itself is written before the line with the count it leads to.
  EXPECT_EQ(lines_->first(), "[player]: delegate onVideoControlOriginError: 150 msgId: 20001");

  linkFails(150);  // the eleventh
  EXPECT_EQ(pulses_, 10);
  ASSERT_EQ(status_->calls, QStringList{"5"});
  EXPECT_EQ(status_->errors[0].action, PlayerError::Action::RefreshURL);

  manager_->onFirstFrameRender(engine_);  // a rendered frame starts the count again
  EXPECT_EQ(manager_->refreshCount(), 0);
  // A different error number, 104, draws on the same count. Ten more pulses bring the total from
  // 10 to 20, and the window still has just the one earlier notice.
  for (int i = 0; i < 10; ++i) linkFails(104);
  EXPECT_EQ(pulses_, 20);
  EXPECT_EQ(status_->calls, QStringList{"5"});
}

// One row of the table below: the message going in, the pulses and status calls expected from it,
// and a name printed when the row fails.
struct MessageCase {
  const char* name;
  qint64 msgId;
  qint64 errorId;
  int pulses;
  QStringList status;
};

TEST_F(OrbPlayerManagerTest, VideoControlMessagesByKind) {
  const MessageCase cases[] = {
      {"retry later reaches the window at once", 20001, 205, 0, {"5"}},
      {"nothing to do reaches the window", 20001, 3, 0, {"5"}},
      {"no error is nothing", 20001, 0, 0, {}},
      {"resource state change is ignored here", 20002, 64, 0, {}},
      {"other message", 20000, 150, 0, {}},
  };
  for (const auto& c : cases) {
    // Cleared for each row, so a row is judged by its own effects and the rows can be reordered.
    pulses_ = 0;
    status_->calls.clear();
    status_->errors.clear();
    manager_->onVideoControlMsgID(engine_, c.msgId, c.errorId);
    EXPECT_EQ(pulses_, c.pulses) << c.name;
    EXPECT_EQ(status_->calls, c.status) << c.name;
  }
  // The last row leaves `errors` empty, so this failure is the single entry examined below.
  linkFails(205);
  ASSERT_EQ(status_->errors.size(), 1u);
  EXPECT_EQ(status_->errors[0].code, PlayerError::Code::Thawing);
  EXPECT_EQ(status_->errors[0].action, PlayerError::Action::RetryLater);
  EXPECT_EQ(status_->errors[0].error, PlayerError::Error::Thawing);
}

// These calls go straight to the stream object and bypass the manager. Just one of the three may
// pulse, whereas 20002 with 64 sent through the manager makes no pulse, as the table above shows.
TEST_F(OrbPlayerManagerTest, StreamsPulseOnTheirOwnForResourceStateMessages) {
  manager_->delegate().playerOnVideoControlMsgID(engine_, 20002, 64);
  manager_->delegate().playerOnVideoControlMsgID(engine_, 20002, 63);
  manager_->delegate().playerOnVideoControlMsgID(engine_, 20001, 200);
  EXPECT_EQ(pulses_, 1);
}

// A failed open tells the window "2" and publishes false at once. A successful one tells the
// window "4" and leaves the stream silent until onOpenSucceeded, which adds "11" and publishes
// true.
TEST_F(OrbPlayerManagerTest, OpenOutcomesReachPlayInfoTheWindowAndTheStream) {
  // This field holds seconds, while the measurement is in milliseconds: a link obtained 1.5 s
  // before `now_` gives 1500.
  PlayInfo::onGetPlayUrlComplete = now_.toMSecsSinceEpoch() / 1000.0 - 1.5;
  manager_->onOpenComplete(engine_, false);
  EXPECT_TRUE(PlayInfo::isError);
  EXPECT_EQ(PlayInfo::playState, "onOpenComplete");
  EXPECT_DOUBLE_EQ(PlayInfo::onOpenComplete, 1500.0);
  EXPECT_EQ(status_->calls, QStringList{"2"});
  EXPECT_EQ(didOpen_, std::vector<bool>{false});
  EXPECT_EQ(lines_->mid(0, 2),
            (QStringList{"onOpenComplete", "[player]: delegate onOpenComplete: false"}));

  status_->calls.clear();
  manager_->onOpenComplete(engine_, true);
  EXPECT_FALSE(PlayInfo::isError);
  EXPECT_EQ(status_->calls, QStringList{"4"});
  EXPECT_EQ(didOpen_, std::vector<bool>{false});  // true comes with the separate notice

  manager_->onOpenSucceeded(engine_);
  EXPECT_EQ(status_->calls, (QStringList{"4", "11"}));
  EXPECT_EQ(didOpen_, (std::vector<bool>{false, true}));
}

// Runs one notice of each kind and compares the whole sequence. A completed seek leaves a report
// line but no status call, missing subtitles count as 0, and the end of playback makes two calls,
// "8" with the result and then "3".
TEST_F(OrbPlayerManagerTest, EventTable) {
  QList<PlayerResult> finished;
  QList<PlayerContext::State> states;
  subscriptions_.insert(
      manager_->delegate().didFinishPlay.subscribe([&](const PlayerResult& r) { finished << r; }));
  subscriptions_.insert(
      manager_->delegate().playingState.subscribe([&](PlayerContext::State s) { states << s; }));

  manager_->onStateChanged(engine_, 1, 4);
  manager_->onStateChanged(engine_, 4, 9);  // not a state: the stream says ready
  manager_->onErrorCode(engine_, ORBPLAYER_ERROR_DECODE);
  manager_->onSeekCompleted(engine_, 1200);
  manager_->onBufferProgress(engine_, 40);
  manager_->onShowOrbSubtitle(engine_, std::nullopt);
  manager_->didCompleteFirstFrameRender();
  manager_->onPlayComplete(engine_, QString("0x80000005"));

  EXPECT_EQ(status_->calls,
            (QStringList{"1 1 4", "1 4 9", "7", "9 40", "10 0", "6", "8 0x80000005", "3"}));
  // The first `ready` arrives on subscribing, before any event. State 4 then gives `playing`, and
  // 9 gives `ready`, although the window was told the raw 9.
  EXPECT_EQ(states,
            (QList<PlayerContext::State>{PlayerContext::State::ready, PlayerContext::State::playing,
                                         PlayerContext::State::ready}));
  // The result text is read as hexadecimal into 64 bits: 0x80000005 stays the positive 2147483653,
  // which would not fit a signed 32-bit integer.
  EXPECT_EQ(PlayInfo::errorCode, 0x80000005LL);
  ASSERT_EQ(finished.size(), 1);
  EXPECT_EQ(finished[0].abnormalDescription(), "DECODEERROR");
  EXPECT_TRUE(lines_->contains("[player]: delegate onStateChanged: playing"));
  EXPECT_TRUE(lines_->contains("[player]: delegate onSeekCompleted: 1200"));
  EXPECT_TRUE(lines_->contains("[player]: delegate onPlayComplete: abnormal(\"0x80000005\")"));
}

TEST_F(OrbPlayerManagerTest, FirstFrameMeasuresFromTheStartTimeWhenThereIsOne) {
  int frames = 0;
  subscriptions_.insert(
      manager_->delegate().firstFrameRender.subscribe([&](const jv::rx::Unit&) { ++frames; }));
  // A marker value: SetUp left no start time, so the first frame must leave 77 alone. With a start
  // 250 ms before `now_`, the second frame writes 250. The stream pulses both times.
  PlayInfo::onFirstFrameRender = 77;
  manager_->onFirstFrameRender(engine_);
  EXPECT_EQ(PlayInfo::onFirstFrameRender, 77);  // no start time: unchanged
  PlayInfo::firstFrameRenderStartTime = now_.addMSecs(-250);
  manager_->onFirstFrameRender(engine_);
  EXPECT_EQ(PlayInfo::onFirstFrameRender, 250);
  EXPECT_EQ(PlayInfo::playState, "onFirstFrameRender");
  EXPECT_EQ(frames, 2);
  EXPECT_TRUE(status_->calls.isEmpty());  // the window hears of it from the filter
}

// Handing over an object that is not a status receiver also removes the previous one, so `status_`
// gets nothing from then on.
TEST_F(OrbPlayerManagerTest, AWindowWithoutTheStatusProtocolReceivesNothing) {
  manager_->setPlayerDelegate(std::make_shared<QObject>());
  EXPECT_EQ(manager_->orbPlayerDelegate(), nullptr);
  manager_->onBufferProgress(engine_, 100);
  EXPECT_TRUE(status_->calls.isEmpty());
}

// prepareAddFilter does not act at once but schedules its work 300 ms ahead. At 299 ms the image
// path is still there; one millisecond later the work has run and the path is empty.
TEST_F(OrbPlayerManagerTest, FilterSetUpWaitsAFewTenthsOfASecond) {
  manager_->addFilter("/styles/warm.png");
  manager_->prepareAddFilter();
  clock_.advanceBy(299);
  EXPECT_EQ(manager_->filter()->colorFilterImagePath(), "/styles/warm.png");
  clock_.advanceBy(1);
  EXPECT_EQ(manager_->filter()->colorFilterImagePath(), "");
}

TEST_F(OrbPlayerManagerTest, CapturedFramesAreKept) {
  QImage frame(4, 4, QImage::Format_RGB32);
  frame.fill(Qt::red);
  manager_->receiveGifData(frame);
  ASSERT_TRUE(manager_->mtltexture());
  EXPECT_EQ(manager_->mtltexture()->pixel(0, 0), QColor(Qt::red).rgb());
}

// The thread is joined before the event loop runs, so an empty record at that point shows that the
// notices were queued rather than handled on the calling thread. Running the loop then delivers
// both.
TEST_F(OrbPlayerManagerTest, NoticesFromAnotherThreadRunOnTheMainThread) {
  std::thread engineThread([&] {
    manager_->onBufferProgress(engine_, 12);
    linkFails(150);
  });
  engineThread.join();
  EXPECT_TRUE(status_->calls.isEmpty());  // nothing ran on the engine's thread
  ASSERT_TRUE(runEventLoopUntil([&] { return status_->calls.size() == 1 && pulses_ == 1; }));
  EXPECT_EQ(status_->threads[0], QThread::currentThreadId());
  EXPECT_EQ(manager_->refreshCount(), 1);
}

// The processor time, in milliseconds, that this process's threads at the
// lowest priority (the extractor's worker and its decoder's threads) have
// had so far.
qint64 backgroundThreadsCpuMs() {
  qint64 ticks = 0;
  const QDir tasks(QStringLiteral("/proc/self/task"));
  for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile stat(tasks.filePath(task + QStringLiteral("/stat")));
    if (!stat.open(QIODevice::ReadOnly)) continue;  // the thread has ended
    // A thread's name may itself contain spaces or parentheses, so the text is split after the
    // last closing parenthesis, skipping it and the space behind it.
    const QByteArray text = stat.readAll();
    // The fields after the thread's name: the state (the third field)
    // first, so user and system time (14 and 15) at 11 and 12, nice (19)
    // at 16.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 17 || fields[16].toInt() != MediaInfo::kBackgroundNice) continue;
    // Only threads alive now are added up, so the sum can fall when one ends.
    ticks += fields[11].toLongLong() + fields[12].toLongLong();
  }
  // Multiplying before dividing keeps the fraction of a second: at 100 ticks per second, 250 ticks
  // give 2500 ms, not 2000.
  return ticks * 1000 / sysconf(_SC_CLK_TCK);
}

// Runs the event loop until `done`, for work of the background extractor.
// Its threads run at the lowest priority, so on a machine busy with other
// work they may get no processor for many seconds: the time they wait says
// nothing. They fail once they have had 20 s of processor time (a request
// here takes a fraction of a second of it), or after a guard of 240 s
// against a worker that never runs at all.
bool runEventLoopUntilBackgroundWork(const std::function<bool()>& done) {
  const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(240);
  // The loop runs in slices, and the two limits are looked at between them.
  while (!runEventLoopUntil(done, 1000)) {
    if (backgroundThreadsCpuMs() > 20000 || std::chrono::steady_clock::now() > guard) {
      // Asked once more, because the work may have finished after the last slice gave up.
      return done();
    }
  }
  return true;
}

TEST_F(OrbPlayerManagerTest, ThumbnailRequestsReplaceTheExtractor) {
  QTemporaryDir folder;
  const auto media = jv::testing::OrbTestMedia::make(folder.path());
  if (!media) GTEST_SKIP() << "ffmpeg could not make the test media";
  // The completion runs on the extractor's thread while the main thread polls `last`, so both
  // sides take this lock.
  std::mutex mutex;
  QList<QSize> sizes;
  // Linux keeps the nice value per thread, so the completion asks for the thread that is
  // delivering the image, by its thread id.
  QList<int> nices;
  bool last = false;
  manager_->orbPlayerGetThumImage(media->video, 180, 100, 3, 2000,
                                  [&](const QImage& image, qint32, bool isLast) {
                                    std::lock_guard<std::mutex> guard(mutex);
                                    sizes << image.size();
                                    // The seek bar's previews are made in the background.
                                    nices << getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
                                    last = isLast;
                                  });
  // Holding the first extractor keeps its address in use, so the later inequality really means
  // that a new object was made.
  auto first = manager_->mediaInfo();
  ASSERT_TRUE(runEventLoopUntilBackgroundWork([&] {
    std::lock_guard<std::mutex> guard(mutex);
    return last;
  }));
  EXPECT_EQ(sizes, (QList<QSize>{{180, 100}, {180, 100}, {180, 100}}));
  EXPECT_EQ(nices, (QList<int>{MediaInfo::kBackgroundNice, MediaInfo::kBackgroundNice,
                               MediaInfo::kBackgroundNice}));
  // A path to a missing file still replaces the extractor; an empty path, below, leaves none.
  manager_->orbPlayerGetThumImage(folder.filePath("missing.mkv"), 100, 100, 1, 60, {});
  EXPECT_NE(manager_->mediaInfo(), first);
  manager_->orbPlayerGetThumImage(QString(), 100, 100, 1, 60, {});
  EXPECT_EQ(manager_->mediaInfo(), nullptr);
}

// Images are spread evenly with both ends included: 5 over 2000 ms are 2000 / 4 = 500 apart, and 3
// are 2000 / 2 = 1000 apart. The second request must neither cut the first short nor mix into its
// images.
TEST_F(OrbPlayerManagerTest, OverlappingThumbnailRequestsEachGetAllTheirImages) {
  QTemporaryDir folder;
  const auto media = jv::testing::OrbTestMedia::make(folder.path());
  if (!media) GTEST_SKIP() << "ffmpeg could not make the test media";
  // One record per request, each with its own lock, since the two extractors deliver
  // independently.
  struct Received {
    std::mutex mutex;
    QList<qint32> positions;
    QList<QSize> sizes;
    bool last = false;
  };
  Received a, b;
  // The returned completion refers to the record it was given and does not copy it, so the record
  // has to outlive the request.
  auto into = [](Received& r) {
    return [&r](const QImage& image, qint32 position, bool isLast) {
      std::lock_guard<std::mutex> guard(r.mutex);
      r.positions << position;
      r.sizes << image.size();
      r.last = isLast;
    };
  };
  // The second request comes while the first is still at its first images.
  manager_->orbPlayerGetThumImage(media->video, 160, 90, 5, 2000, into(a));
  manager_->orbPlayerGetThumImage(media->video, 80, 45, 3, 2000, into(b));
  ASSERT_TRUE(runEventLoopUntilBackgroundWork([&] {
    // Holding both locks cannot deadlock: a completion takes just the one of its own record.
    std::lock_guard<std::mutex> ga(a.mutex), gb(b.mutex);
    return a.last && b.last;
  }));
  EXPECT_EQ(a.positions, (QList<qint32>{0, 500, 1000, 1500, 2000}));
  EXPECT_EQ(a.sizes, QList<QSize>(5, QSize(160, 90)));
  EXPECT_EQ(b.positions, (QList<qint32>{0, 1000, 2000}));
  EXPECT_EQ(b.sizes, QList<QSize>(3, QSize(80, 45)));
  manager_->orbPlayerGetThumImage(QString(), 100, 100, 1, 60, {});
}

// The real engine behind the manager, end to end.
class ManagerPlaybackTest : public ::testing::Test {
 protected:
  jv::testing::TestHome home_;
};

TEST_F(ManagerPlaybackTest, AFixturePlaysAndClosesThroughTheManager) {
  QTemporaryDir folder;
  const auto media = jv::testing::OrbTestMedia::make(folder.path());
  if (!media) GTEST_SKIP() << "ffmpeg could not make the test media";
  // Has to come before the manager, whose constructor creates the engine.
  OrbPlayerMac::setDefaultOption("ao", "null");
  auto lines = ReportSink::install();
  OrbPlayerManager manager;
  auto status = std::make_shared<RecordingStatus>();
  manager.setPlayerDelegate(status);
  ASSERT_EQ(manager.orbPlayerOpen(media->video, false), 0);
  // "6" is the filter's notice of the first rendered frame, so by then opening and the start of
  // playback are already on record.
  ASSERT_TRUE(runEventLoopUntil([&] { return status->calls.contains("6"); }));
  EXPECT_EQ(status->calls.mid(0, 4), (QStringList{"1 0 1", "4", "11", "1 1 5"}));
  // The duration is in milliseconds, with 100 of leeway because an encoded file need not last
  // exactly as long as requested.
  EXPECT_NEAR(static_cast<double>(manager.orbPlayerGetDuration()), 2000.0, 100.0);
  EXPECT_EQ(manager.orbPlayerClose(), 0);
  // The end of playback is waited for in the event loop rather than expected as soon as close
  // returns. Result 0x1 is reported as a normal close, in contrast to the 0x80000005 of the event
  // table.
  ASSERT_TRUE(runEventLoopUntil([&] { return status->calls.contains("3"); }));
  EXPECT_EQ(status->calls.mid(status->calls.size() - 2), (QStringList{"8 0x1", "3"}));
  EXPECT_TRUE(lines->contains("[player]: delegate onPlayComplete: normalClose"));
  ReportSink::uninstall();
}

}  // namespace
