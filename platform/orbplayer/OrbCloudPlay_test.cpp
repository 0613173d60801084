// Cloud play in the playback engine, on a recording table of the
// video-control exports: the calls at open and close and their order, the
// token split, the play-request URL (decoded by python3), the loopback URL
// handed to libmpv, the property-to-call table, 8002 reaching QJ_ChangeUrl,
// messages reaching the delegate on the engine's thread, a failed launch
// ending as a failed open, and no token in what is reported or logged.
#include "platform/orbplayer/OrbCloudPlay.h"

#include <gtest/gtest.h>
#include <mpv/client.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/orbplayer/OrbPlayerMac.h"
#include "platform/orbplayer/testing/OrbTestMedia.h"

namespace {

using jv::testing::OrbTestMedia;
using jv::testing::runEventLoopUntil;

// Never dereferenced. It is a value that h() can recognize, so a recorded line shows "H" when the
// right controller was passed and "?" otherwise.
void* const kHandle = reinterpret_cast<void*>(0x5eed);

// What the exports were called with, one line per call.
struct Recorder {
  // Guards `calls` only. launchAnswer has to be set before the open that reads it, and callback
  // and context are used after the open that stores them.
  std::mutex mutex;
  QStringList calls;
  OrbVideoCtrlMsgCallback callback = nullptr;
  void* context = nullptr;
  QString launchAnswer;  // what QJ_LaunchPlayTask2 answers
  void add(const QString& line) {
    std::lock_guard<std::mutex> guard(mutex);
    calls << line;
  }
  // Empties the list, so the next check sees just the calls made since. snapshot() leaves it
  // intact, which suits polling.
  QStringList take() {
    std::lock_guard<std::mutex> guard(mutex);
    return std::exchange(calls, {});
  }
  QStringList snapshot() {
    std::lock_guard<std::mutex> guard(mutex);
    return calls;
  }
};
// The table holds plain function pointers, so its lambdas can capture nothing and reach the
// recorder through this global. It must be set for as long as a recording table may be called.
Recorder* rec = nullptr;

QString h(void* handle) { return handle == kHandle ? QStringLiteral("H") : QStringLiteral("?"); }

OrbVideoControlCalls recordingCalls() {
  OrbVideoControlCalls c;
  c.setMsgCallback = [](void* handle, OrbVideoCtrlMsgCallback cb, void* ctx) {
    rec->callback = cb;
    rec->context = ctx;
    rec->add("setMsgCallback " + h(handle));
  };
  c.setAccelerateToken = [](void* handle, const char* token, uint64_t task,
                            uint32_t kind) -> int32_t {
    // Writes the arguments in call order, task before kind.
    rec->add(
        QStringLiteral("setAccelerateToken %1 %2 %3 %4").arg(h(handle), token).arg(task).arg(kind));
    return 1;
  };
  c.launchPlayTask2 = [](void* handle, const char* url, const char* folder, const char*) -> char* {
    rec->add(QStringLiteral("launchPlayTask2 %1 %2 %3").arg(h(handle), url, folder));
    // Allocated with strdup to pair with the free() in freePlayURL. An empty launchAnswer is
    // answered as an empty string, not as null.
    return strdup(rec->launchAnswer.toUtf8().constData());
  };
  c.freePlayURL = [](char* url) {
    rec->add("freePlayURL");
    free(url);
  };
  c.changeUrl = [](void* handle, const char* url) -> int32_t {
    rec->add(QStringLiteral("changeUrl %1 %2").arg(h(handle), url));
    return 1;
  };
  // This and the other sync calls record no handle, which keeps their lines to a name and a value
  // such as "pos 4096".
  c.synPlayFilePos = [](void*, uint64_t pos) { rec->add(QStringLiteral("pos %1").arg(pos)); };
  c.syncSurplusPlayableCacheTime = [](void*, int64_t ms) {
    rec->add(QStringLiteral("cached %1").arg(ms));
  };
  c.synPlayState = [](void*, uint32_t state) { rec->add(QStringLiteral("state %1").arg(state)); };
  c.setAvgBitrate = [](void*, uint32_t rate) { rec->add(QStringLiteral("bitrate %1").arg(rate)); };
  c.synPlaySpeed = [](void*, float speed) { rec->add(QStringLiteral("speed %1").arg(speed)); };
  // Rebuilds the items from the flat array, where the name is at 2 * i and the value at 2 * i + 1.
  // With no items the line still ends in the space after the handle: "setReportStat H ".
  c.setReportStat = [](void* handle, const char** pairs, uint32_t count) {
    QStringList items;
    for (uint32_t i = 0; i < count; ++i)
      items << QStringLiteral("%1=%2").arg(pairs[2 * i], pairs[2 * i + 1]);
    rec->add("setReportStat " + h(handle) + " " + items.join(','));
  };
  return c;
}

// Writes to the same recorder as the exports, so the tests can check where create and destroy fall
// among the other calls. Setting the version is not recorded, which leaves "create" as the first
// line of an open.
class RecordingControl : public OrbPlayerMacVideoControlDelegate {
 public:
  void setOrbPlayerVersion(const QString&) override {}
  void* videoCtrlCreate() override {
    rec->add("create");
    return kHandle;
  }
  void videoCtrlDestroy(void* handle) override { rec->add("destroy " + h(handle)); }
};

class MessageDelegate : public OrbPlayerMacDelegate {
 public:
  // Each entry is the id, the value and 1 or 0 for whether it arrived on the application's thread.
  QStringList messages;
  std::optional<QString> completion;
  std::optional<bool> opened;
  int firstFrames = 0;
  // Keeps the order of callbacks of different kinds, which the separate fields cannot show.
  QStringList events;
  void onVideoControlMsgID(OrbPlayerMac*, qint64 id, qint64 value) override {
    // The test's main runs a QCoreApplication, not a QApplication (qApp).
    const bool onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
    messages << QStringLiteral("%1 %2 %3").arg(id).arg(value).arg(onMain);
  }
  void onPlayComplete(OrbPlayerMac*, std::optional<QString> result) override {
    // A missing result is stored as an empty string, so that has_value() means the callback has
    // come, whatever it carried.
    completion = result.value_or(QString());
    events << "playComplete " + *completion;
  }
  void onOpenComplete(OrbPlayerMac*, bool ok) override {
    opened = ok;
    events << QStringLiteral("openComplete %1").arg(ok);
  }
  void onErrorCode(OrbPlayerMac*, ORBPLAYER_ERROR_CODE code) override {
    events << QStringLiteral("error 0x%1").arg(static_cast<quint32>(code), 0, 16);
  }
  void onFirstFrameRender(OrbPlayerMac*) override { ++firstFrames; }
};

// python3's URL-safe Base64 decoding of a play request's "u".
QString pythonDecodeU(const QString& playUrl) {
  // Passed through the environment, so the URL needs no quoting for the shell.
  qputenv("PLAYURL", playUrl.toUtf8());
  // A decoder independent of Qt. The request leaves the padding off, so the script restores it: a
  // text of 6 characters gets -6 % 4 = 2 "=" signs.
  FILE* p = popen(
      "python3 -c \"import base64,os,urllib.parse as "
      "u;q=u.parse_qs(u.urlsplit(os.environ['PLAYURL']).query);"
      "s=q['u'][0];print(base64.urlsafe_b64decode(s+'='*(-len(s)%4)).decode())\"",
      "r");
  QByteArray out;
  char buf[4096];
  size_t n;
  // If popen failed, nothing is read and the empty result fails the caller's comparison.
  while (p != nullptr && (n = fread(buf, 1, sizeof buf, p)) > 0)
    out.append(buf, static_cast<int>(n));
  if (p != nullptr) pclose(p);
  // print() adds a newline, which would break the comparison with the link.
  return QString::fromUtf8(out).trimmed();
}

const QString kGcid = QStringLiteral("0123456789abcdef0123456789abcdef01234567");

// The media is made once for the suite, while each test has its own recorder, delegate and engine.
// The options, the call table and the video control are set on the OrbPlayerMac class, not on one
// engine, so they have to be in place before an engine is made.
class OrbCloudPlayTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    OrbPlayerMac::setDefaultOption(QStringLiteral("ao"), QStringLiteral("null"));
    // The fixture is 2 s long: on a busy machine it could end between the
    // test's steps (the path then gone, later messages dropped with the
    // media), so it plays on until the test closes it.
    OrbPlayerMac::setDefaultOption(QStringLiteral("loop-file"), QStringLiteral("inf"));
    folder_ = new QTemporaryDir();
    // When the media cannot be made, media_ stays null and SetUp() skips the tests.
    if (auto made = OrbTestMedia::make(folder_->path())) media_ = new OrbTestMedia(*made);
  }
  static void TearDownTestSuite() {
    delete media_;
    media_ = nullptr;
    delete folder_;
    folder_ = nullptr;
    OrbPlayerMac::setDefaultOption(QStringLiteral("loop-file"), QStringLiteral("no"));
    OrbPlayerMac::setVideoControl(nullptr);
  }
  void SetUp() override {
    if (!media_) GTEST_SKIP() << "ffmpeg could not make the test media";
    // Must come before the engine exists, since the recording table writes through it.
    rec = &recorder_;
    OrbPlayerMac::setVideoControlCalls(recordingCalls());
    OrbPlayerMac::setVideoControl(std::make_shared<RecordingControl>());
    engine_ = std::make_unique<OrbPlayerMac>();
    engine_->setDelegate(&delegate_);
  }
  void TearDown() override {
    // The delegate is detached first, so the engine's destruction does not call into it. rec is
    // cleared last because that destruction may still use the table. engine_ is null when SetUp()
    // skipped.
    if (engine_) engine_->setDelegate(nullptr);
    engine_.reset();
    rec = nullptr;
  }

  static QTemporaryDir* folder_;
  static OrbTestMedia* media_;
  // Declared before engine_, so the recorder and the delegate are destroyed after it.
  Recorder recorder_;
  MessageDelegate delegate_;
  std::unique_ptr<OrbPlayerMac> engine_;
};
QTemporaryDir* OrbCloudPlayTest::folder_ = nullptr;
OrbTestMedia* OrbCloudPlayTest::media_ = nullptr;

TEST_F(OrbCloudPlayTest, OpenPlaysTheLoopbackUrlSyncsAndReportsBeforeTheDestroy) {
  // The "loopback URL" is the fixture itself, which libmpv can play.
  recorder_.launchAnswer = media_->video;
  // "g" sits between two other parameters, so the test shows both that it is picked out alone and
  // that the rest of the link survives the Base64.
  const QString link = "https://cloud.example/v/film.mp4?sig=abc&g=" + kGcid + "&e=9";
  const QString logDir = folder_->filePath("cloudlog");
  engine_->setlogDir(logDir);
  ASSERT_EQ(engine_->setConfig(8000, "1"), 0);
  // Kind 3, then task 77; the recorded call has them as "77 3".
  ASSERT_EQ(engine_->setConfig(8001, "SECRET-TOKEN;;3;;77"), 0);
  ASSERT_EQ(engine_->setConfig(8003, "/tmp/cache"), 0);
  ASSERT_EQ(engine_->open(link), 0);
  // Taking the list here separates the open from what follows. The exact count of 5 shows that
  // nothing is synced before open() returns.
  const QStringList atOpen = recorder_.take();
  ASSERT_EQ(atOpen.size(), 5) << atOpen.join('\n').toStdString();
  EXPECT_EQ(atOpen[0], "create");
  EXPECT_EQ(atOpen[1], "setMsgCallback H");
  EXPECT_EQ(atOpen[2], "setAccelerateToken H SECRET-TOKEN 77 3");
  EXPECT_TRUE(atOpen[3].startsWith("launchPlayTask2 H ")) << atOpen[3].toStdString();
  EXPECT_TRUE(atOpen[3].endsWith(" /tmp/cache"));
  EXPECT_EQ(atOpen[4], "freePlayURL");
  // The third field of the line. Neither the encoded link nor the "g" holds a space, so splitting
  // on spaces is exact.
  const QString playUrl = atOpen[3].section(' ', 2, 2);
  EXPECT_EQ(pythonDecodeU(playUrl), link);
  EXPECT_TRUE(playUrl.endsWith("&g=" + kGcid)) << playUrl.toStdString();

  // Frames arrive through the event loop, so the test has to run it rather than just wait.
  ASSERT_TRUE(runEventLoopUntil([&] { return delegate_.firstFrames > 0; }));
  EXPECT_EQ(OrbTestAccess::property(*engine_, "path"), media_->video);
  // The task hears the playing state, the speed, the cached time, the
  // bitrate and the position.
  ASSERT_TRUE(runEventLoopUntil([&] { return recorder_.snapshot().contains("state 5"); }));
  const QStringList synced = recorder_.snapshot();
  EXPECT_TRUE(synced.contains("speed 1"));
  // Cached time and position depend on how far playback got, so only their form is checked.
  EXPECT_FALSE(synced.filter(QRegularExpression("^cached \\d+$")).isEmpty());
  EXPECT_FALSE(synced.filter(QRegularExpression("^pos \\d+$")).isEmpty());

  // A fresh link reaches the task plain; a message from the controller's
  // thread reaches the delegate on the engine's.
  ASSERT_EQ(engine_->setConfig(8002, "https://cloud.example/v/film.mp4?sig=new"), 0);
  EXPECT_TRUE(
      recorder_.snapshot().contains("changeUrl H https://cloud.example/v/film.mp4?sig=new"));
  // Stands in for the controller's call thread. The delegate hears of the message once the event
  // loop runs, hence the wait after join().
  std::thread([&] {
    OrbVideoCtrlMsg msg{20001, 104, ""};
    recorder_.callback(recorder_.context, &msg);
  }).join();
  ASSERT_TRUE(runEventLoopUntil([&] { return !delegate_.messages.isEmpty(); }));
  // The final 1 is the thread flag: sent from another thread, delivered on the application's.
  EXPECT_EQ(delegate_.messages, QStringList{"20001 104 1"});

  ASSERT_EQ(engine_->close(), 0);
  // close() returns before the completion is reported, and the report to the controller is checked
  // only after it.
  ASSERT_TRUE(runEventLoopUntil([&] { return delegate_.completion.has_value(); }));
  // Leaves out the sync calls made while the media played. "create" stays in the pattern so that a
  // second controller would break the count of 2.
  QStringList atClose =
      recorder_.take().filter(QRegularExpression("^(setReportStat|destroy|create)"));
  ASSERT_EQ(atClose.size(), 2) << atClose.join('\n').toStdString();
  EXPECT_TRUE(atClose[0].startsWith("setReportStat H PlayResult=0x1,FirstFrameMs="))
      << atClose[0].toStdString();
  EXPECT_TRUE(atClose[0].contains("VideoSize=320x240"));
  EXPECT_FALSE(atClose[0].contains("SECRET")) << atClose[0].toStdString();
  EXPECT_FALSE(atClose[0].contains("cloud.example"));
  EXPECT_EQ(atClose[1], "destroy H");
  // The engine's log names the media it played, never the token.
  QFile log(QDir(logDir).filePath("orbplayer.log"));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QByteArray logText = log.readAll();
  EXPECT_FALSE(logText.isEmpty());
  EXPECT_FALSE(logText.contains("SECRET-TOKEN"));
  // Nothing reaches the task after its controller went.
  EXPECT_EQ(engine_->setConfig(8002, "https://later"), 0);
  // setConfig() answers 0 even without a task, so the recorded calls are what show that the link
  // went nowhere.
  EXPECT_TRUE(recorder_.take().filter("changeUrl").isEmpty());
}

TEST_F(OrbCloudPlayTest, AnEmptyLaunchAnswerFailsTheOpen) {
  recorder_.launchAnswer.clear();
  ASSERT_EQ(engine_->setConfig(8000, "1"), 0);
  // Without ";;" the text is a single part, so splitToken() refuses it and the open goes on
  // without a token.
  ASSERT_EQ(engine_->setConfig(8001, "no token here"), 0);
  // open() still answers 0; the failure arrives later as events, in the order checked below.
  ASSERT_EQ(engine_->open("https://cloud.example/v/a.mp4"), 0);
  ASSERT_TRUE(runEventLoopUntil([&] { return delegate_.completion.has_value(); }));
  EXPECT_EQ(delegate_.events,
            (QStringList{"error 0x80000001", "openComplete 0", "playComplete 0x80000001"}));
  // The controller had been created before the launch failed, so it still gets its report and is
  // then destroyed, in that order.
  const QStringList calls = recorder_.take();
  EXPECT_TRUE(calls.filter("setAccelerateToken").isEmpty());  // the text does not split
  ASSERT_GE(calls.size(), 2);
  EXPECT_TRUE(calls[calls.size() - 2].startsWith("setReportStat H PlayResult=0x80000001"));
  EXPECT_EQ(calls.last(), "destroy H");
}

// Drives OrbCloudPlay directly, with no engine and no libmpv, so the samples can be chosen by
// hand.
TEST(OrbCloudPlayUnitTest, StateAndPropertyTable) {
  // The four flags are loaded, seeking, pausedForCache and paused. The rows keep lower-ranked
  // flags on, so they prove the ranking as well: "seeking" also has the two pause flags set.
  const struct {
    const char* name;
    OrbPlaySample sample;
    uint32_t state;
  } states[] = {
      {"not loaded", {false, true, true, true}, 1}, {"seeking", {true, true, true, true}, 2},
      {"buffering", {true, false, true, true}, 3},  {"paused", {true, false, false, true}, 10},
      {"playing", {true, false, false, false}, 5},
  };
  for (const auto& c : states) EXPECT_EQ(OrbCloudPlay::stateFor(c.sample), c.state) << c.name;

  Recorder r;
  rec = &r;
  auto control = std::make_shared<RecordingControl>();
  r.launchAnswer = "http://127.0.0.1:1/x";
  {
    // The null `post` makes an empty function, and onMessage() drops messages when it has none.
    OrbCloudPlay cloud(control, recordingCalls(), nullptr);
    ASSERT_EQ(cloud.open("http://a/b", "", "/c"), "http://127.0.0.1:1/x");
    // Discards the calls of the open, so the next check sees the sync alone.
    r.take();
    OrbPlaySample s;
    s.loaded = true;
    // 1.5 is exact in binary, so the float prints without rounding digits.
    s.speed = 1.5;
    s.cacheSeconds = 2.25;
    s.videoBitrate = 800000;
    s.audioBitrate = 128000;
    s.streamPosition = 4096;
    cloud.sync(s);
    // Also fixes the order: the state goes first, then the values that are known.
    EXPECT_EQ(r.take(),
              (QStringList{"state 5", "speed 1.5", "cached 2250", "bitrate 116", "pos 4096"}));
    // What libmpv does not know is not sent.
    cloud.sync(OrbPlaySample{});
    EXPECT_EQ(r.take(), QStringList{"state 1"});
  }
  // Destroyed without a finish: an empty report, then the destroy.
  EXPECT_EQ(r.take(), (QStringList{"setReportStat H ", "destroy H"}));
  // `r` is local, so the global must not keep pointing at it.
  rec = nullptr;
}

// The task may be empty but not left out, an empty token or a kind that is no number is refused,
// and a fourth part is an error rather than ignored.
TEST(OrbCloudPlayUnitTest, TokenSplitTable) {
  const struct {
    const char* text;
    bool ok;
    const char* token;
    uint32_t kind;
    uint64_t task;
  } cases[] = {
      {"tok;;3;;77", true, "tok", 3, 77},
      {"tok;;0;;", true, "tok", 0, 0},
      {"tok;;3", false, "", 0, 0},
      {";;3;;77", false, "", 0, 0},
      {"tok;;x;;77", false, "", 0, 0},
      {"tok;;3;;77;;9", false, "", 0, 0},
      {"", false, "", 0, 0},
  };
  for (const auto& c : cases) {
    const auto t = OrbCloudPlay::splitToken(QString::fromUtf8(c.text));
    // An ASSERT, so a wrong result ends the test before `t` is read.
    ASSERT_EQ(t.has_value(), c.ok) << c.text;
    if (!t) continue;
    EXPECT_EQ(t->token, c.token);
    EXPECT_EQ(t->kind, c.kind);
    EXPECT_EQ(t->appTaskId, c.task);
  }
  // A link without "g" gives a request without one.
  EXPECT_FALSE(OrbCloudPlay::playRequestUrl("https://h/a.mp4?x=1").contains("&g="));
}

}  // namespace
