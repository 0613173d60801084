// The link exchange on a private dbus-daemon: the host is played by
// dbus-send, and what the player sends is watched with dbus-monitor.
#include "JVDownloadService/CloudFileActionService.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>

#include "JVDownloadService/DownloadService.h"
#include "JVLogger/GlobalLoggers.h"
#include "JVPlayInfo/PlayInfo.h"
#include "JVPlayerCore/OrbPlayerManager.h"
#include "JVPlayerCore/PlayerCore_test_util.h"
#include "platform/MainQueue.h"
#include "platform/testing/FakeSystemLog.h"
#include "platform/testing/PrivateBus.h"
#include "platform/testing/TestHome.h"

namespace {

using Service = CloudFileActionService;

template <class F>
bool pumpUntil(F done) {
  QDeadlineTimer deadline(20000);
  while (!done() && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

// The host drive client: watches the bus with dbus-monitor and answers
// with dbus-send.
class Host {
 public:
  explicit Host(const QString& address) : address_(address) {
    monitor_.setProgram("dbus-monitor");
    monitor_.setArguments(
        {"--address", address_, "type='signal',interface='com.jivcloud.DistributedNotifications'"});
    monitor_.start();
    EXPECT_TRUE(monitor_.waitForStarted());
    // dbus-monitor prints its own name's loss once it watches.
    EXPECT_TRUE(pumpUntil([&] { return read().contains("NameLost"); })) << output_.toStdString();
  }
  ~Host() {
    monitor_.terminate();
    monitor_.waitForFinished();
  }
  // Every Post signal seen so far, as "name|object|user info".
  QStringList posts() {
    read();
    QStringList out;
    static const QRegularExpression post(
        "member=Post\\n\\s+string \"(.*)\"\\n\\s+string \"(.*)\"\\n\\s+string \"(.*)\"\\n");
    for (auto it = post.globalMatch(output_); it.hasNext();) {
      const auto m = it.next();
      out << m.captured(1) + "|" + m.captured(2) + "|" + m.captured(3);
    }
    return out;
  }
  QStringList requests() { return posts().filter(QRegularExpression("^GETFILEINFO\\|")); }
  void answer(const QString& userInfoJson, const QString& object = Service::kObserverObject) {
    const int rc = QProcess::execute(
        "dbus-send",
        {"--bus=" + address_, "--type=signal", "/com/jivcloud/DistributedNotifications",
         "com.jivcloud.DistributedNotifications.Post", "string:RESPONSE-GETFILEINFO",
         "string:" + object, "string:" + userInfoJson});
    EXPECT_EQ(rc, 0);
  }

 private:
  const QString& read() {
    output_ += QString::fromUtf8(monitor_.readAllStandardOutput());
    return output_;
  }
  QString address_;
  QProcess monitor_;
  QString output_;
};

// The "info" text of an answer: one media with a link.
QString entityJson(const QString& mediaId, const QString& url, const QString& token) {
  return QString(
             R"({\"medias\":[{\"media_id\":\"%1\",\"media_name\":\"n\",\"link\":{\"url\":\"%2\",\"token\":\"%3\"}}]})")
      .arg(mediaId, url, token);
}

QString answerJson(const QString& fileId, const QString& info) {
  return QString(R"({"fileId":"%1","info":"%2"})").arg(fileId, info);
}

class CloudFileExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    center_ = std::make_unique<jv::DistributedNotificationCenter>(bus_.connect("player"));
    service_ = std::make_unique<Service>(*center_);
    jv::SystemLog::install(log_);
    logger().setLogLevel(Logger::Level::trace);
  }
  void TearDown() override {
    logger().setLogLevel(Logger::Level::error);
    jv::SystemLog::install(nullptr);
    // No line of the log carries a token.
    for (const auto& e : log_->entries())
      EXPECT_FALSE(e.message.contains("SECRET")) << e.message.toStdString();
    service_.reset();
    center_.reset();
    jv::testing::ReportSink::uninstall();
  }
  QStringList logged() const {
    QStringList lines;
    for (const auto& e : log_->entries()) lines << e.message;
    return lines;
  }
  // Asks for `fileId` and records what its completion gets.
  void ask(const QString& fileId, QStringList* results) {
    service_->getFileInfo(fileId, [results](const Service::Result& r) {
      if (const auto* e = std::get_if<Service::GetFileError>(&r)) {
        *results << "error " + e->message;
        return;
      }
      const auto& entity = std::get<Service::FileEntity>(r);
      if (!entity.medias) {
        *results << "no medias";
        return;
      }
      QStringList medias;
      for (const auto& m : *entity.medias)
        medias << m.media_id.value_or("-") + ":" +
                      (m.link ? m.link->url + "," + m.link->token : "no link");
      *results << medias.join(' ');
    });
  }

  jv::testing::PrivateBus bus_;
  Host host_{bus_.address()};
  std::unique_ptr<jv::DistributedNotificationCenter> center_;
  std::unique_ptr<Service> service_;
  std::shared_ptr<jv::testing::FakeSystemLog> log_ = std::make_shared<jv::testing::FakeSystemLog>();
};

TEST_F(CloudFileExchangeTest, RequestCarriesTheObjectAndTheFileIdAndTheNewestCompletionRunsOnce) {
  QStringList first, second;
  ask("file-1", &first);
  ask("file-1", &second);
  ASSERT_TRUE(pumpUntil([&] { return host_.requests().size() == 2; }));
  EXPECT_EQ(host_.requests()[0],
            R"(GETFILEINFO|com.jivcloud.jivplayer.VorlObserverObject|{"fileId":"file-1"})");
  host_.answer(answerJson("file-1", entityJson("m1", "https://cdn/a.mp4", "SECRET-1")));
  host_.answer(answerJson("file-1", entityJson("m1", "https://cdn/b.mp4", "SECRET-2")));
  ASSERT_TRUE(pumpUntil([&] { return logged().size() == 2; }));
  EXPECT_TRUE(first.isEmpty());
  EXPECT_EQ(second, QStringList{"m1:https://cdn/a.mp4,SECRET-1"});
  EXPECT_EQ(logged(), (QStringList{"responseGetFileInfo: file-1", "responseGetFileInfo: file-1"}));
}

TEST_F(CloudFileExchangeTest, AnswersDecodeAsTheHostWroteThem) {
  struct Case {
    const char* what;
    QString info;  // the "info" member as it stands in the user info, or a whole user info
    bool wholeUserInfo;
    QString result;
  };
  const Case cases[] = {
      {"empty entity", R"("info":"{}")", false, "no medias"},
      {"media without link", R"("info":"{\"medias\":[{\"media_id\":\"m1\"}]}")", false,
       "m1:no link"},
      {"numeric media id", R"("info":"{\"medias\":[{\"media_id\":7}]}")", false,
       "error get file info Failed"},
      {"link without token", R"("info":"{\"medias\":[{\"link\":{\"url\":\"u\"}}]}")", false,
       "error get file info Failed"},
      {"info not a text", R"("info":{"medias":[]})", false, "error get file info Failed"},
      {"no info", "", false, "error get file info Failed"},
      {"not JSON", R"("info":"medias")", false, "error get file info Failed"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString id = QString("file-%1").arg(++n);
    QStringList results;
    ask(id, &results);
    host_.answer(QString(R"({"fileId":"%1"%2%3})").arg(id, c.info.isEmpty() ? "" : ",", c.info));
    ASSERT_TRUE(pumpUntil([&] { return !results.isEmpty(); }));
    EXPECT_EQ(results, QStringList{c.result});
  }
}

TEST_F(CloudFileExchangeTest, AnswersNobodyWaitsForOnlyReachTheLog) {
  QStringList results;
  ask("file-1", &results);
  host_.answer(answerJson("file-9", entityJson("m", "https://cdn/x", "SECRET-9")));
  // Ignored without a trace: a numeric id, another object, no user info.
  host_.answer(R"({"fileId":1,"info":"{}"})");
  host_.answer(answerJson("file-1", "{}"), "other.object");
  host_.answer("");
  host_.answer(answerJson("file-1", "{}"));
  ASSERT_TRUE(pumpUntil([&] { return !results.isEmpty(); }));
  EXPECT_EQ(results, QStringList{"no medias"});
  EXPECT_EQ(logged(), (QStringList{"responseGetFileInfo: file-9", "responseGetFileInfo: file-1"}));
}

// The whole road: the player core's moments, this exchange with the host,
// and the playback engine's configuration.
TEST_F(CloudFileExchangeTest, CloudOpenAndRefreshReachThePlaybackEngine) {
  jv::testing::TestHome home;
  // Reports stay in memory: a record on disk would outlive the test home.
  jv::testing::ReportSink::install();
  auto mainQueue = std::make_shared<jv::DrainableQueue>();
  jv::MainQueue::install(mainQueue);
  PlayInfo::reset();
  jv::rx::VirtualTimeScheduler clock;
  auto engine = std::make_unique<jv::testing::RecordingEngine>();
  auto* calls = &engine->calls;
  auto manager = std::make_unique<OrbPlayerManager>(
      std::make_unique<PlayerCore>(std::move(engine)), [] { return QDateTime(); }, clock);
  jv::rx::DisposeBag bag;
  bag.insert(DownloadService::subscribeVodObservers(*manager, *service_, clock));
  auto configs = [&] {
    mainQueue->drain();
    return calls->filter("setConfig 80");
  };

  PlayInfo::fileId = "file-1";
  PlayInfo::mediaId = "media-1";
  manager->delegate().didOpen.onNext(true);
  ASSERT_TRUE(pumpUntil([&] { return host_.requests().size() == 1; }));
  host_.answer(answerJson("file-1", entityJson("media-1", "https://cdn/1.mp4", "SECRET-open")));
  ASSERT_TRUE(pumpUntil([&] { return !configs().isEmpty(); }));
  EXPECT_EQ(configs(), QStringList{"setConfig 8001 SECRET-open;;3;;0"});

  calls->clear();
  manager->delegate().refreshVideoControlURL.onNext(jv::rx::Unit{});
  ASSERT_TRUE(pumpUntil([&] { return host_.requests().size() == 2; }));
  host_.answer(answerJson("file-1", entityJson("media-1", "https://cdn/2.mp4", "SECRET-new")));
  ASSERT_TRUE(pumpUntil([&] { return configs().size() == 2; }));
  EXPECT_EQ(configs(),
            (QStringList{"setConfig 8002 https://cdn/2.mp4", "setConfig 8001 SECRET-new;;3;;0"}));

  bag.disposeAll();
  manager.reset();
  jv::MainQueue::install(nullptr);
  PlayInfo::reset();
}

}  // namespace
