/*
 * Drives the two subscriptions of subscribeVodObservers() against a recording engine, a scripted
 * link service and a virtual clock, and checks which engine commands come out. A test sets the ids
 * in PlayInfo, fires a delegate event, then answers a captured request by its index; the engine's
 * commands are read after the main queue has been drained. PlayInfo, the main queue and the report
 * sink are process-wide, so the fixture sets and clears them around each test. The last test
 * leaves the fixture aside and starts a DownloadService of its own in a temporary folder.
 */
#include "JVDownloadService/DownloadService.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "JVDownloadService/CloudFileActionService.h"
#include "JVLogger/GlobalLoggers.h"
#include "JVPlayInfo/PlayInfo.h"
#include "JVPlayerCore/OrbPlayerManager.h"
#include "JVPlayerCore/PlayerCore_test_util.h"
#include "platform/MainQueue.h"
#include "platform/testing/FakeSystemLog.h"
#include "platform/testing/TestHome.h"

namespace {

using jv::testing::RecordingEngine;
using Service = CloudFileActionService;

// A link service whose answers the test gives, one request at a time.
class ScriptedLinks : public Service {
 public:
  // The completion is kept, not run, so a test decides when, and in which order, requests are
  // answered.
  struct Request {
    QString fileId;
    Completion completion;
  };
  std::vector<Request> requests;
  void getFileInfo(const QString& fileId, Completion completion) override {
    requests.push_back({fileId, std::move(completion)});
  }
};

// An entry of a link answer; nullopt stands for a media that is listed without a link.
Service::Medias media(const char* id, std::optional<Service::FileLink> link) {
  return Service::Medias{QString(id), QString("name"), std::move(link)};
}

class VodObserversTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Reports stay in memory: a record on disk would outlive the test home.
    jv::testing::ReportSink::install();
    PlayInfo::reset();
    // Work posted to the main queue waits in mainQueue_ until a test drains it, as answer() does.
    jv::MainQueue::install(mainQueue_);
    auto engine = std::make_unique<RecordingEngine>();
    // Taken before the engine is moved into PlayerCore, which owns it from then on; the pointer is
    // good only until TearDown resets manager_.
    engine_ = engine.get();
    manager_ = std::make_unique<OrbPlayerManager>(
        std::make_unique<PlayerCore>(std::move(engine)), [] { return QDateTime(); }, clock_);
    // clock_ is the scheduler here, so the throttle's five seconds pass only through advanceBy().
    bag_.insert(DownloadService::subscribeVodObservers(*manager_, links_, clock_));
  }
  // Undoes SetUp in reverse: the subscriptions end while the manager they were made over still
  // exists, and the manager goes while the test's main queue is still installed.
  void TearDown() override {
    bag_.disposeAll();
    manager_.reset();
    jv::MainQueue::install(nullptr);
    PlayInfo::reset();
    jv::testing::ReportSink::uninstall();
  }

  // Sets the ids only and fires no event; a test sends didOpen itself. If either id is empty, the
  // media does not count as a cloud media.
  void playCloudMedia(const char* fileId, const char* mediaId) {
    PlayInfo::fileId = fileId;
    PlayInfo::mediaId = mediaId;
  }
  void askForRefresh() { manager_->delegate().refreshVideoControlURL.onNext(jv::rx::Unit{}); }
  // Answers request `index` and lets the main queue run.
  void answer(std::size_t index, const Service::Result& result) {
    // ASSERT_LT leaves this helper, not the calling test: a missing request is reported as a
    // failure without reading past the vector's end.
    ASSERT_LT(index, links_.requests.size());
    links_.requests[index].completion(result);
    mainQueue_->drain();
  }
  // Keeps the calls containing this text, so both 8001 (token) and 8002 (URL) stay, in call order,
  // and other engine calls drop out.
  QStringList commands() const { return engine_->calls.filter("setConfig 80"); }

  jv::testing::TestHome home_;
  std::shared_ptr<jv::DrainableQueue> mainQueue_ = std::make_shared<jv::DrainableQueue>();
  // Members are destroyed in reverse order, so clock_ and links_ outlive the manager and the
  // subscriptions made over them.
  jv::rx::VirtualTimeScheduler clock_;
  ScriptedLinks links_;
  RecordingEngine* engine_ = nullptr;
  std::unique_ptr<OrbPlayerManager> manager_;
  jv::rx::DisposeBag bag_;
};

// The token comes from the entry whose id equals PlayInfo::mediaId: t1 is sent, t0 is not. An open
// sends the token alone, with no URL command before it.
TEST_F(VodObserversTest, AnOpenedCloudMediaGetsItsCurrentToken) {
  playCloudMedia("file-1", "media-1");
  manager_->delegate().didOpen.onNext(true);
  ASSERT_EQ(links_.requests.size(), 1u);
  EXPECT_EQ(links_.requests[0].fileId, "file-1");
  answer(0, Service::FileEntity{
                QList<Service::Medias>{media("media-0", Service::FileLink{"http://x/0", "t0"}),
                                       media("media-1", Service::FileLink{"http://x/1", "t1"})}});
  EXPECT_EQ(commands(), QStringList{"setConfig 8001 t1;;3;;0"});
}

// Covers a failed open with both ids set, an open and a refresh with both ids empty, and an open
// with a fileId but no mediaId.
TEST_F(VodObserversTest, NoRequestWithoutACloudMediaOrAfterAFailedOpen) {
  playCloudMedia("file-1", "media-1");
  manager_->delegate().didOpen.onNext(false);
  playCloudMedia("", "");  // a local file
  manager_->delegate().didOpen.onNext(true);
  askForRefresh();
  playCloudMedia("file-1", "");
  manager_->delegate().didOpen.onNext(true);
  EXPECT_TRUE(links_.requests.empty());
}

// The request at 0 ms goes out at once; those at 400 and 900 ms fall inside the window and only
// the latest is kept. At 900 + 4099 = 4999 ms there is still one request, and one millisecond
// later the second. The quiet minute that follows shows that a window's end sends nothing when no
// request waits.
TEST_F(VodObserversTest, ThreeRefreshRequestsWithinASecondMakeTwoHostRequests) {
  playCloudMedia("file-1", "media-1");
  askForRefresh();
  clock_.advanceBy(400);
  askForRefresh();
  clock_.advanceBy(500);
  askForRefresh();
  EXPECT_EQ(links_.requests.size(), 1u);
  clock_.advanceBy(4099);
  EXPECT_EQ(links_.requests.size(), 1u);
  clock_.advanceBy(1);  // five seconds after the first
  EXPECT_EQ(links_.requests.size(), 2u);
  clock_.advanceBy(60000);
  EXPECT_EQ(links_.requests.size(), 2u);
}

TEST_F(VodObserversTest, ARefreshSendsTheUrlBeforeTheToken) {
  playCloudMedia("file-1", "media-1");
  askForRefresh();
  answer(0, Service::FileEntity{QList<Service::Medias>{
                media("media-1", Service::FileLink{"https://cdn/new.mp4?sig=1", "fresh"})}});
  // Comparing whole lists checks the order as well as the content.
  EXPECT_EQ(commands(), (QStringList{"setConfig 8002 https://cdn/new.mp4?sig=1",
                                     "setConfig 8001 fresh;;3;;0"}));
}

TEST_F(VodObserversTest, AnswersThatDoNotFitSendNothing) {
  playCloudMedia("file-1", "media-1");
  // Opens are not throttled, so three at the same virtual time make three requests, one for each
  // kind of useless answer: a matching entry without a link, an entity without a list, and a list
  // without the playing media.
  for (int i = 0; i < 3; ++i) manager_->delegate().didOpen.onNext(true);
  // The media listed twice, the first time without a link: later ones are not looked at.
  answer(0, Service::FileEntity{
                QList<Service::Medias>{media("media-1", std::nullopt),
                                       media("media-1", Service::FileLink{"http://x/1", "t1"})}});
  answer(1, Service::FileEntity{std::nullopt});
  answer(2, Service::FileEntity{
                QList<Service::Medias>{media("media-9", Service::FileLink{"u", "t"})}});
  EXPECT_TRUE(commands().isEmpty());
}

TEST_F(VodObserversTest, HostErrorsAreLoggedAndChangeNothing) {
  auto systemLog = std::make_shared<jv::testing::FakeSystemLog>();
  jv::SystemLog::install(systemLog);
  playCloudMedia("file-1", "media-1");
  askForRefresh();
  answer(0, Service::GetFileError{"host gone"});
  // Removed before the checks, so a failed assertion cannot leave the fake log installed for later
  // tests.
  jv::SystemLog::install(nullptr);
  EXPECT_TRUE(commands().isEmpty());
  ASSERT_FALSE(systemLog->entries().empty());
  EXPECT_EQ(systemLog->entries().back().message, "refreshVideoControlURL: error: host gone");
}

TEST_F(VodObserversTest, AnAnswerForAMediaNoLongerPlayingIsDropped) {
  playCloudMedia("file-1", "media-1");
  askForRefresh();
  // Changing the ids is enough, without a new didOpen: the answer still holds a link for media-1,
  // but PlayInfo names media-2 when it arrives.
  playCloudMedia("file-2", "media-2");  // another cloud media opened meanwhile
  answer(0, Service::FileEntity{
                QList<Service::Medias>{media("media-1", Service::FileLink{"http://x/1", "t1"})}});
  EXPECT_TRUE(commands().isEmpty());
}

TEST_F(VodObserversTest, DisposingEndsBothSubscriptions) {
  // TearDown calls disposeAll() on this same bag again, so a second call must do no harm.
  bag_.disposeAll();
  playCloudMedia("file-1", "media-1");
  manager_->delegate().didOpen.onNext(true);
  askForRefresh();
  // Twice the throttle window, so a refresh that was merely held back would have shown up by now.
  clock_.advanceBy(10000);
  EXPECT_TRUE(links_.requests.empty());
}

}  // namespace

namespace {

// A launch keeps the storage folder only; the engine starts when a cloud
// play first asks, and is running when that first ask returns.
TEST(DownloadServiceSetUpTest, TheEngineStartsAtTheFirstAskAndOnlyOnce) {
  jv::testing::TestHome home;
  QTemporaryDir store;
  ASSERT_TRUE(store.isValid());
  // A local object rather than shared(), so didSetup starts false whatever other tests have done.
  DownloadService service;
  service.ensureSetUp();  // no folder kept: nothing to start
  EXPECT_FALSE(service.didSetup);
  service.setupOnFirstUse(store.path());
  EXPECT_FALSE(service.didSetup);
  EXPECT_FALSE(service.downloadManager->setupCompleted());
  // Returns only when the set-up has ended, so setupCompleted() can be checked without waiting.
  service.ensureSetUp();
  EXPECT_TRUE(service.didSetup);
  EXPECT_TRUE(service.downloadManager->setupCompleted());
  service.ensureSetUp();  // started already: returns at once
  EXPECT_TRUE(service.downloadManager->setupCompleted());
  // Stops the engine while its storage folder still exists; service, store and home are then
  // destroyed in that order.
  service.downloadManager->shutdown();
}

}  // namespace
