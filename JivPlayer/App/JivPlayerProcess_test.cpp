// The player as a real process, offscreen, in a private runtime folder: the
// single-instance hand-over and the exit notice to a fake host.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QImage>
#include <QThread>

#include "bridge/transport/endpoint.h"
#include "platform/testing/TestHome.h"

namespace {

using jv::testing::TestHome;

class JivPlayerProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_ = home_.root() + "/run";
    QDir().mkpath(runtime_);
    QFile::setPermissions(runtime_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "jivplayer.shell.debug=true");
  }
  void TearDown() override {
    for (QProcess* p : started_) {
      if (p->state() != QProcess::NotRunning) {
        p->kill();
        p->waitForFinished(5000);
      }
      delete p;
    }
  }
  QProcess* start(const QStringList& arguments) {
    auto* p = new QProcess;
    p->setProgram(JIVPLAYER_EXECUTABLE);
    p->setArguments(arguments);
    p->setProcessChannelMode(QProcess::SeparateChannels);
    p->start();
    EXPECT_TRUE(p->waitForStarted(5000));
    started_.push_back(p);
    return p;
  }
  QString socketPath() const { return runtime_ + "/com.jivcloud.jivplayer.mac.sock"; }
  static bool waitFor(const std::function<bool()>& condition, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (!condition()) {
      if (t.elapsed() > ms) return false;
      QThread::msleep(20);
    }
    return true;
  }
  // Waits until `p` has written `text` to its error stream.
  static bool waitForOutput(QProcess* p, const QByteArray& text, QByteArray& seen) {
    return waitFor([&] {
      p->waitForReadyRead(50);
      seen += p->readAllStandardError();
      return seen.contains(text);
    });
  }

  TestHome home_;
  QString runtime_;
  std::vector<QProcess*> started_;
};

TEST_F(JivPlayerProcessTest, SecondStartHandsOverItsFileOrUrlAndExits) {
  QProcess* first = start({});
  ASSERT_TRUE(waitFor([&] { return QFile::exists(socketPath()); }));
  // What the host add-on checks to know that the player runs.
  EXPECT_TRUE(jv::bridge::isNameHeld("com.jivcloud.jivplayer.mac"));
  EXPECT_EQ(QFileInfo(socketPath()).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), 0);
  QByteArray seen;

  QProcess* second = start({"clip.mkv"});
  second->setWorkingDirectory(home_.root());
  ASSERT_TRUE(second->waitForFinished(10000));
  EXPECT_EQ(second->exitCode(), 0);
  EXPECT_TRUE(waitForOutput(first, "handed over: /", seen)) << seen.constData();

  QProcess* third = start({"jivplayer://com.jivcloud.zubrek?fileKind=1&path=/m/a.mkv"});
  ASSERT_TRUE(third->waitForFinished(10000));
  EXPECT_EQ(third->exitCode(), 0);
  EXPECT_TRUE(waitForOutput(first, "handleEvent = jivplayer://com.jivcloud.zubrek?fileKind=1&path=/m/a.mkv", seen))
      << seen.constData();

  // Without arguments: the running player is asked to come to the front.
  QProcess* fourth = start({});
  ASSERT_TRUE(fourth->waitForFinished(10000));
  EXPECT_EQ(fourth->exitCode(), 0);
  EXPECT_TRUE(waitForOutput(first, "handed over: \n", seen)) << seen.constData();
  EXPECT_EQ(first->state(), QProcess::Running);
}

TEST_F(JivPlayerProcessTest, OfTwoStartsAtOnceOneStays) {
  QProcess* a = start({});
  QProcess* b = start({});
  ASSERT_TRUE(waitFor([&] { return a->waitForFinished(20) || b->waitForFinished(20); }));
  QProcess* ended = a->state() == QProcess::NotRunning ? a : b;
  QProcess* stays = ended == a ? b : a;
  EXPECT_EQ(ended->exitCode(), 0);
  EXPECT_FALSE(stays->waitForFinished(300));
  EXPECT_EQ(stays->state(), QProcess::Running);
}

TEST_F(JivPlayerProcessTest, QuittingSendsTheExitNoticeToTheHost) {
  // A host that runs (holds its running lock) and serves its service on
  // the bridge transport: it greets, takes one call, answers it and writes
  // the call without its id.
  const QString hostLock = runtime_ + "/com.jivcloud.zubrek.mac.lock";
  const QString hostSocket = runtime_ + "/com.jivcloud.zubrek.mac.xpcservice.sock";
  const QString received = home_.root() + "/host-received.json";
  QProcess host;
  host.start("python3", {"-c", R"(
import fcntl, json, os, socket, struct, sys
lock = open(sys.argv[1], "w"); fcntl.flock(lock, fcntl.LOCK_EX)
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.bind(sys.argv[2]); os.chmod(sys.argv[2], 0o600); s.listen(4)
print("ready", flush=True)
c, _ = s.accept()
c.sendall(b"\x01")
def read(n):
    data = b""
    while len(data) < n:
        b = c.recv(n - len(data))
        if not b: sys.exit(1)
        data += b
    return data
call = json.loads(read(struct.unpack(">I", read(4))[0]))
reply = json.dumps({"id": call.pop("id"), "result": ""}).encode()
c.sendall(struct.pack(">I", len(reply)) + reply)
open(sys.argv[3], "w").write(json.dumps(call, sort_keys=True, separators=(",", ":")))
c.close()
)",
                         hostLock, hostSocket, received});
  ASSERT_TRUE(host.waitForReadyRead(10000));
  QProcess* player = start({});
  ASSERT_TRUE(waitFor([&] { return QFile::exists(socketPath()); }));
  ::kill(static_cast<pid_t>(player->processId()), SIGTERM);
  ASSERT_TRUE(player->waitForFinished(10000));
  EXPECT_EQ(player->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(player->exitCode(), 0);
  ASSERT_TRUE(host.waitForFinished(10000));
  EXPECT_EQ(TestHome::readFile(received), R"({"action":"onPlayerEvent","params":{"type":0},"target":"drive"})");
  // The exit statistics were recorded by the exit notice's handler.
  const QByteArray stats = TestHome::readFile(home_.dataHome() + "/JivPlayer/qjstat/events.jsonl");
  EXPECT_TRUE(stats.contains("\"QJTrackEventAttribution\":\"exit\"")) << stats.constData();
  EXPECT_FALSE(QFile::exists(socketPath()));
  EXPECT_FALSE(jv::bridge::isNameHeld("com.jivcloud.jivplayer.mac"));
}

// A virtual X server on a display it picks itself, for the window tests.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    server_.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x720x24", "-nolisten", "tcp"});
    if (server_.waitForReadyRead(10000)) display_ = ":" + QString::fromLatin1(server_.readLine()).trimmed();
  }
  ~VirtualDisplay() {
    server_.terminate();
    server_.waitForFinished(5000);
  }
  const QString& display() const { return display_; }
  // The whole screen, grabbed with ffmpeg's X11 capture.
  QImage grab(const QString& path) const {
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-loglevel", "error", "-y", "-f", "x11grab", "-video_size", "1280x720", "-i", display_,
                            "-frames:v", "1", path});
    ffmpeg.waitForFinished(20000);
    return QImage(path);
  }

 private:
  QProcess server_;
  QString display_;
};

// The share of pixels that are clearly not dark.
double brightShare(const QImage& image) {
  if (image.isNull()) return 0;
  qint64 bright = 0;
  for (int y = 0; y < image.height(); y += 4) {
    for (int x = 0; x < image.width(); x += 4) {
      if (qGray(image.pixel(x, y)) > 60) ++bright;
    }
  }
  return double(bright) / ((image.width() / 4) * (image.height() / 4));
}

TEST_F(JivPlayerProcessTest, UnderXvfbTheClipShowsAPicture) {
  VirtualDisplay x;
  ASSERT_FALSE(x.display().isEmpty());
  qputenv("DISPLAY", x.display().toLatin1());
  qputenv("QT_QPA_PLATFORM", "xcb");
  QDir().mkpath(JIVPLAYER_ARTIFACTS);
  QProcess* idle = start({});
  ASSERT_TRUE(waitFor([&] { return QFile::exists(socketPath()); }));
  QThread::msleep(1500);
  const QImage startScreen = x.grab(JIVPLAYER_ARTIFACTS "/start-screen.png");
  EXPECT_FALSE(startScreen.isNull());
  ::kill(static_cast<pid_t>(idle->processId()), SIGTERM);
  ASSERT_TRUE(idle->waitForFinished(10000));

  QProcess* player = start({JIVPLAYER_CLIP});
  double share = 0;
  EXPECT_TRUE(waitFor(
      [&] {
        share = brightShare(x.grab(JIVPLAYER_ARTIFACTS "/playing.png"));
        return share > 0.2;
      },
      30000))
      << "bright share " << share;
  EXPECT_EQ(player->state(), QProcess::Running);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qunsetenv("DISPLAY");
}

// How many sampled pixels of two grabs clearly differ.
int differingPixels(const QImage& a, const QImage& b) {
  if (a.isNull() || b.isNull() || a.size() != b.size()) return -1;
  int count = 0;
  for (int y = 0; y < a.height(); y += 2) {
    for (int x = 0; x < a.width(); x += 2) {
      if (std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) > 40) ++count;
    }
  }
  return count;
}

TEST_F(JivPlayerProcessTest, UnderXvfbAFailedOpenShowsItsMessageAndAClipEndsAtTheStartScreen) {
  VirtualDisplay x;
  ASSERT_FALSE(x.display().isEmpty());
  qputenv("DISPLAY", x.display().toLatin1());
  qputenv("QT_QPA_PLATFORM", "xcb");
  QDir().mkpath(JIVPLAYER_ARTIFACTS);
  QProcess* player = start({});
  ASSERT_TRUE(waitFor([&] { return QFile::exists(socketPath()); }));
  QThread::msleep(1500);
  const QImage idle = x.grab(JIVPLAYER_ARTIFACTS "/idle.png");
  const double idleShare = brightShare(idle);

  // A file of random bytes: the start screen comes back with the message.
  const QString broken = home_.root() + "/broken.mkv";
  QFile file(broken);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  QByteArray bytes(64 * 1024, '\0');
  for (int i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919 + 13) % 251);
  file.write(bytes);
  file.close();
  QProcess* handOver = start({broken});
  ASSERT_TRUE(handOver->waitForFinished(10000));
  // The loading view's spinner moves: two equal grabs that differ from the
  // idle window show a settled message.
  int differing = 0;
  QImage previous;
  EXPECT_TRUE(waitFor(
      [&] {
        const QImage now = x.grab(JIVPLAYER_ARTIFACTS "/failure-message.png");
        differing = differingPixels(idle, now);
        const bool settled = differingPixels(previous, now) == 0;
        previous = now;
        return differing > 20 && settled;
      },
      20000))
      << "differing " << differing;
  EXPECT_LT(brightShare(QImage(JIVPLAYER_ARTIFACTS "/failure-message.png")), idleShare + 0.05);

  // The clip plays and, at its end, the window is back at its start screen.
  QProcess* clip = start({JIVPLAYER_CLIP});
  ASSERT_TRUE(clip->waitForFinished(10000));
  double share = 0;
  EXPECT_TRUE(waitFor([&] { return (share = brightShare(x.grab(JIVPLAYER_ARTIFACTS "/playing-to-end.png"))) > 0.2; },
                      30000))
      << "bright share " << share;
  EXPECT_TRUE(waitFor(
      [&] { return (share = brightShare(x.grab(JIVPLAYER_ARTIFACTS "/ended.png"))) < idleShare + 0.05; }, 40000))
      << "bright share " << share;
  EXPECT_EQ(player->state(), QProcess::Running);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qunsetenv("DISPLAY");
}

TEST(MakeRunTest, MissingMediaStopsWithAClearMessage) {
  QProcess make;
  make.setWorkingDirectory(JIVPLAYER_SOURCE_DIR);
  make.start("bash", {"scripts/run-player.sh", "--check", "/nonexistent/clip.mkv"});
  ASSERT_TRUE(make.waitForFinished(10000));
  EXPECT_NE(make.exitCode(), 0);
  EXPECT_EQ(make.readAllStandardError(), "make run: MEDIA=/nonexistent/clip.mkv: no such file\n");
}

TEST_F(JivPlayerProcessTest, InstallDesktopTwiceIntoPrivateFolders) {
  const QString data = home_.root() + "/share", config = home_.root() + "/config";
  qputenv("XDG_DATA_HOME", QFile::encodeName(data));
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
  const auto install = [] {
    QProcess p;
    p.setWorkingDirectory(JIVPLAYER_SOURCE_DIR);
    p.start("bash", {"scripts/install-desktop.sh", JIVPLAYER_BUILD_DIR});
    p.waitForFinished(30000);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
  };
  install();
  const QString entry = data + "/applications/jivplayer.desktop";
  const QByteArray first = TestHome::readFile(entry), mime = TestHome::readFile(config + "/mimeapps.list");
  EXPECT_TRUE(first.contains("MimeType=x-scheme-handler/jivplayer;"));
  EXPECT_TRUE(first.contains("/JivPlayer/App/bin/JivPlayer\" %U"));
  install();
  EXPECT_EQ(TestHome::readFile(entry), first);
  EXPECT_EQ(TestHome::readFile(config + "/mimeapps.list"), mime);
  QProcess validate;
  validate.start("desktop-file-validate", {entry});
  validate.waitForFinished(10000);
  EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().constData();
  QProcess query;
  query.start("xdg-mime", {"query", "default", "x-scheme-handler/jivplayer"});
  query.waitForFinished(10000);
  EXPECT_EQ(query.readAllStandardOutput().trimmed(), "jivplayer.desktop");
}

}  // namespace
