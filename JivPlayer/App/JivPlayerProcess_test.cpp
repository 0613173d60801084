// The player as a real process, offscreen, in a private runtime folder: the
// single-instance hand-over and the exit notice to a fake host.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <optional>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QImage>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>

#include "App/VirtualDisplay_test_util.h"
#include "JVBasicService/LocalizableManager.h"
#include "bridge/transport/endpoint.h"
#include "platform/testing/TestHome.h"

extern char** environ;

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

  // What the player's crash handler wrote for process `pid` (the signal
  // and a backtrace), for failure messages; empty when it did not crash.
  QByteArray crashReport(qint64 pid) const {
    return TestHome::readFile(
        home_.root() + QStringLiteral("/state/JivPlayer/CrashReports/crash-%1.log").arg(pid));
  }

  // openbox on `display`, stopped with the test; false when it did not
  // come up. One that could not reach the server on a busy machine and
  // exited is started again; what it said goes to the test's output.
  bool startWindowManager(const QString& display) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    auto* wm = new QProcess;
    started_.push_back(wm);
    wm->setProcessEnvironment(env);
    wm->setProcessChannelMode(QProcess::MergedChannels);
    wm->start("openbox", {"--sm-disable"});
    QByteArray said;
    const bool up = waitFor(
        [&] {
          if (wm->state() == QProcess::NotRunning) {
            said += wm->readAll();
            wm->start("openbox", {"--sm-disable"});
          }
          QProcess xprop;
          xprop.setProcessEnvironment(env);
          xprop.start("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"});
          xprop.waitForFinished(30000);
          return xprop.readAllStandardOutput().contains("window id");
        },
        60000);
    if (!up) std::fprintf(stderr, "openbox said: %s\n", (said + wm->readAll()).constData());
    return up;
  }

  TestHome home_;
  QString runtime_;
  std::vector<QProcess*> started_;
};

TEST_F(JivPlayerProcessTest, SecondStartHandsOverItsFileOrUrlAndExits) {
  QProcess* first = start({});
  ASSERT_TRUE(waitFor([&] { return QFile::exists(socketPath()); }));
  // What the host add-on checks to know that the player runs (the name is
  // held before the socket is made).
  EXPECT_TRUE(jv::bridge::isNameHeld("com.jivcloud.jivplayer.mac"));
  // The socket is narrowed to its owner just after it is bound (inside the
  // owner's own folder all the while): the check waits for that.
  const auto othersMayUse = [&] {
    return (QFileInfo(socketPath()).permissions() &
            (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther))
        .toInt();
  };
  EXPECT_TRUE(waitFor([&] { return othersMayUse() == 0; })) << othersMayUse();
  QByteArray seen;

  QProcess* second = start({"clip.mkv"});
  second->setWorkingDirectory(home_.root());
  ASSERT_TRUE(second->waitForFinished(10000));
  EXPECT_EQ(second->exitCode(), 0);
  EXPECT_TRUE(waitForOutput(first, "handed over: /", seen)) << seen.constData();

  QProcess* third = start({"jivplayer://com.jivcloud.zubrek?fileKind=1&path=/m/a.mkv"});
  ASSERT_TRUE(third->waitForFinished(10000));
  EXPECT_EQ(third->exitCode(), 0);
  EXPECT_TRUE(waitForOutput(
      first, "handleEvent = jivplayer://com.jivcloud.zubrek?fileKind=1&path=/m/a.mkv", seen))
      << seen.constData();

  // Without arguments: the running player is asked to come to the front.
  QProcess* fourth = start({});
  ASSERT_TRUE(fourth->waitForFinished(10000));
  EXPECT_EQ(fourth->exitCode(), 0);
  EXPECT_TRUE(waitForOutput(first, "handed over: \n", seen)) << seen.constData();
  EXPECT_EQ(first->state(), QProcess::Running);
}

// Each open searched for renderers again, and a search that could not start
// the casting stack left libupnp's thread pools of one more start: six
// threads per file. The casting stack is the process's one.
TEST_F(JivPlayerProcessTest, TwentyOpensLeaveAsManyThreadsAsOne) {
  qputenv("JV_CAST_INTERFACE", "jvnone0");
  const auto threads = [](QProcess* p) {
    return QDir(QStringLiteral("/proc/%1/task").arg(p->processId()))
        .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
        .size();
  };
  // The same clip under twenty names: each hand-over is a new file.
  const auto clip = [&](int i) {
    const QString link = home_.root() + QStringLiteral("/clip%1.mp4").arg(i);
    QFile::link(QStringLiteral(JIVPLAYER_CLIP), link);
    return link;
  };
  QByteArray seen;
  const auto opened = [&](QProcess* p, int count) {
    return waitFor(
        [&] {
          p->waitForReadyRead(50);
          seen += p->readAllStandardOutput();
          p->readAllStandardError();
          return seen.count("delegate onOpenSucceeded") >= count;
        },
        30000);
  };
  QProcess* player = start({clip(0)});
  ASSERT_TRUE(opened(player, 1)) << seen.constData();
  // Settled: the threads an open starts are up, those it ends are gone.
  QThread::msleep(1500);
  const qsizetype afterOne = threads(player);
  for (int i = 1; i < 20; ++i) {
    QProcess* handOver = start({clip(i)});
    ASSERT_TRUE(handOver->waitForFinished(10000));
    ASSERT_TRUE(opened(player, i + 1)) << i << seen.constData();
  }
  qsizetype afterTwenty = 0;
  EXPECT_TRUE(waitFor(
      [&] {
        afterTwenty = threads(player);
        return afterTwenty <= afterOne;
      },
      10000))
      << afterOne << " threads after one open, " << afterTwenty << " after twenty";
  qunsetenv("JV_CAST_INTERFACE");
}

TEST_F(JivPlayerProcessTest, OfTwoStartsAtOnceOneStays) {
  QProcess* a = start({});
  QProcess* b = start({});
  ASSERT_TRUE(waitFor([&] { return a->waitForFinished(20) || b->waitForFinished(20); }));
  QProcess* ended = a->state() == QProcess::NotRunning ? a : b;
  QProcess* stays = ended == a ? b : a;
  EXPECT_EQ(ended->exitCode(), 0) << ended->readAllStandardError().constData();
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
  EXPECT_EQ(TestHome::readFile(received),
            R"({"action":"onPlayerEvent","params":{"type":0},"target":"drive"})");
  // The exit statistics were recorded by the exit notice's handler and
  // kept in the statistics store, which the channel saved as it ended.
  const QByteArray stats =
      TestHome::readFile(home_.dataHome() + "/JivPlayer/qjstat/jivplayer_stat.xml");
  EXPECT_TRUE(stats.contains("<attribute1>exit</attribute1>")) << stats.constData();
  EXPECT_FALSE(QFile::exists(socketPath()));
  EXPECT_FALSE(jv::bridge::isNameHeld("com.jivcloud.jivplayer.mac"));
}

int differingPixels(const QImage& a, const QImage& b);

// The screen once a window has come up on it and is drawn: a grab that
// differs from `before` (the screen without the window) and equals the grab
// just before it. A null image when that does not happen within `ms`.
QImage settledGrab(const VirtualDisplay& x, const QImage& before, const QString& path,
                   int ms = 20000) {
  QElapsedTimer t;
  t.start();
  QImage previous;
  while (t.elapsed() < ms) {
    const QImage now = x.grab(path);
    if (differingPixels(before, now) > 20 && differingPixels(previous, now) == 0) return now;
    previous = now;
  }
  return QImage();
}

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
  const QImage empty = x.grab(JIVPLAYER_ARTIFACTS "/empty-screen.png");
  ASSERT_FALSE(empty.isNull());
  QProcess* idle = start({});
  ASSERT_TRUE(waitFor([&] { return QFile::exists(socketPath()); }));
  const QImage startScreen = settledGrab(x, empty, JIVPLAYER_ARTIFACTS "/start-screen.png");
  EXPECT_FALSE(startScreen.isNull());
  ::kill(static_cast<pid_t>(idle->processId()), SIGTERM);
  ASSERT_TRUE(idle->waitForFinished(10000));

  QProcess* player = start({JIVPLAYER_CLIP});
  // The player says when it has drawn its first picture: on a loaded
  // machine its start and the open alone may take longer than the screen
  // is then given to show it (the bound is only against a player that
  // never gets there).
  QByteArray said;
  QByteArray errors;
  EXPECT_TRUE(waitFor(
      [&] {
        player->waitForReadyRead(50);
        said += player->readAllStandardOutput();
        errors += player->readAllStandardError();
        return said.contains("delegate onFirstFrameRender") ||
               player->state() == QProcess::NotRunning;
      },
      120000));
  ASSERT_TRUE(said.contains("delegate onFirstFrameRender"))
      << said.right(4000).constData() << errors.right(4000).constData();
  double share = 0;
  EXPECT_TRUE(waitFor(
      [&] {
        share = brightShare(x.grab(JIVPLAYER_ARTIFACTS "/playing.png"));
        return share > 0.2;
      },
      30000))
      << "bright share " << share << "\n"
      << said.right(4000).constData() << errors.right(4000).constData();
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

TEST_F(JivPlayerProcessTest, UnderXvfbAFailedOpenShowsItsMessageAndAOneItemListPlaysItsClipAgain) {
  VirtualDisplay x;
  ASSERT_FALSE(x.display().isEmpty());
  qputenv("DISPLAY", x.display().toLatin1());
  qputenv("QT_QPA_PLATFORM", "xcb");
  QDir().mkpath(JIVPLAYER_ARTIFACTS);
  const QImage empty = x.grab(JIVPLAYER_ARTIFACTS "/failed-open-empty-screen.png");
  ASSERT_FALSE(empty.isNull());
  QProcess* player = start({});
  ASSERT_TRUE(waitFor([&] { return QFile::exists(socketPath()); }));
  const QImage idle = settledGrab(x, empty, JIVPLAYER_ARTIFACTS "/idle.png");
  ASSERT_FALSE(idle.isNull());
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

  // The clip plays; it is the only item of its list, so in the list loop
  // mode its end plays it again from the start, and the window never goes
  // back to its start screen (sampled well past the end of a 3 s clip, made
  // like the build's clip: the sampling need not sit through ten seconds).
  const QString shortClip = home_.root() + "/short.mkv";
  ASSERT_EQ(QProcess::execute("ffmpeg", {"-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                         "testsrc2=size=640x360:rate=25:duration=3", "-f", "lavfi",
                                         "-i", "sine=frequency=440:duration=3", "-c:v", "mpeg4",
                                         "-q:v", "4", "-c:a", "aac", "-shortest", shortClip}),
            0);
  QProcess* clip = start({shortClip});
  ASSERT_TRUE(clip->waitForFinished(10000));
  double share = 0;
  EXPECT_TRUE(waitFor(
      [&] {
        return (share = brightShare(x.grab(JIVPLAYER_ARTIFACTS "/playing-to-end.png"))) > 0.2;
      },
      30000))
      << "bright share " << share;
  double lowest = 1;
  waitFor(
      [&] {
        lowest = std::min(lowest, brightShare(x.grab(JIVPLAYER_ARTIFACTS "/playing-again.png")));
        return false;
      },
      9000);
  EXPECT_GT(lowest, idleShare + 0.05) << "the start screen came back";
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

// A build folder whose path needs quoting: the entry quotes and escapes it
// as the desktop entry format asks, and stays valid.
TEST_F(JivPlayerProcessTest, InstallDesktopQuotesAPathThatNeedsIt) {
  const QString data = home_.root() + "/share", config = home_.root() + "/config";
  qputenv("XDG_DATA_HOME", QFile::encodeName(data));
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
  const QString odd = home_.root() + "/my \"build\" $HOME 100%";
  ASSERT_TRUE(QDir().mkpath(odd));
  QProcess p;
  p.setWorkingDirectory(JIVPLAYER_SOURCE_DIR);
  p.start("bash", {"scripts/install-desktop.sh", odd});
  ASSERT_TRUE(p.waitForFinished(30000));
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
  const QByteArray entry = TestHome::readFile(data + "/applications/jivplayer.desktop");
  const QByteArray want =
      "\nExec=\"" + home_.root().toUtf8() +
      "/my \\\\\"build\\\\\" \\\\$HOME 100%%/JivPlayer/App/bin/JivPlayer\" %U\n";
  EXPECT_TRUE(entry.contains(want)) << entry.constData() << "\nwanted " << want.constData();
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
  const QByteArray first = TestHome::readFile(entry),
                   mime = TestHome::readFile(config + "/mimeapps.list");
  EXPECT_TRUE(first.contains("MimeType=x-scheme-handler/jivplayer;"));
  // A plain path stands unquoted, as xdg-open's generic mode needs it.
  EXPECT_TRUE(
      first.contains("\nExec=" + QFileInfo(JIVPLAYER_BUILD_DIR).canonicalFilePath().toUtf8() +
                     "/JivPlayer/App/bin/JivPlayer %U\n"))
      << first.constData();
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

// --help, --version and an unknown option answer on the terminal and end
// the program: no window, no single-instance name, even beside a running
// player (which gets nothing handed over).
TEST_F(JivPlayerProcessTest, CommandLineFlagsPrintAndExitWithoutAPlayer) {
  struct Case {
    QStringList arguments;
    int status;
    QByteArray out, err;
  };
  const Case cases[] = {
      {{"--help"}, 0, "Usage: JivPlayer [MEDIA...]\n", ""},
      {{"-h"}, 0, "Usage: JivPlayer [MEDIA...]\n", ""},
      {{"--version"}, 0, "JivPlayer ", ""},
      {{"/m/a.mkv", "--bogus"}, 2, "", "JivPlayer: unknown option --bogus\n"},
  };
  const auto runAll = [&] {
    for (const Case& c : cases) {
      QProcess* p = start(c.arguments);
      ASSERT_TRUE(p->waitForFinished(10000));
      EXPECT_EQ(p->exitCode(), c.status) << c.arguments.join(' ').toStdString();
      const QByteArray out = p->readAllStandardOutput(), err = p->readAllStandardError();
      EXPECT_TRUE(c.out.isEmpty() ? out.isEmpty() : out.startsWith(c.out)) << out.constData();
      EXPECT_TRUE(c.err.isEmpty() ? err.isEmpty() : err.startsWith(c.err)) << err.constData();
    }
  };
  runAll();
  EXPECT_FALSE(QFile::exists(socketPath()));
  EXPECT_FALSE(jv::bridge::isNameHeld("com.jivcloud.jivplayer.mac"));

  QProcess* running = start({});
  ASSERT_TRUE(waitFor([&] { return QFile::exists(socketPath()); }));
  runAll();
  QByteArray seen;
  // The running player has been handed nothing: the next hand-over is the first it logs.
  QProcess* later = start({});
  ASSERT_TRUE(later->waitForFinished(10000));
  EXPECT_TRUE(waitForOutput(running, "handed over:", seen));
  EXPECT_EQ(seen.count("handed over:"), 1) << seen.constData();
}

// Started with its standard streams closed (as the host add-on's process
// starts it), the player stays up and answers; it quits when asked.
TEST_F(JivPlayerProcessTest, StartedWithClosedStandardStreamsItStaysUpUntilAsked) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd <= 2; ++fd) posix_spawn_file_actions_addclose(&actions, fd);
  QByteArray program = JIVPLAYER_EXECUTABLE, clip = JIVPLAYER_CLIP;
  char* argv[] = {program.data(), clip.data(), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  const auto alive = [&] { return ::waitpid(pid, nullptr, WNOHANG) == 0; };
  ASSERT_TRUE(waitFor([&] { return QFile::exists(socketPath()) || !alive(); }));
  // Each hand-over makes the player log; with closed streams those lines
  // went into its own signal pipe and read as a request to quit.
  for (int i = 0; i < 3; ++i) {
    QProcess* again = start({JIVPLAYER_CLIP});
    ASSERT_TRUE(again->waitForFinished(10000));
    EXPECT_EQ(again->exitCode(), 0) << "hand-over " << i;
    EXPECT_TRUE(alive()) << "hand-over " << i;
  }
  ::kill(pid, SIGTERM);
  int status = 0;
  ASSERT_TRUE(waitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }));
  EXPECT_TRUE(WIFEXITED(status)) << crashReport(pid).constData();
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A player started for one bad media says why on its error stream, in the
// words of its language tables.
TEST_F(JivPlayerProcessTest, ABadMediaGivenAtStartIsExplainedOnStderr) {
  const QString folder = home_.root() + "/bad";
  QDir().mkpath(folder + "/a folder.mkv");
  QFile empty(folder + "/empty.mkv");
  ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
  empty.close();
  QFile random(folder + "/random.mkv");
  ASSERT_TRUE(random.open(QIODevice::WriteOnly));
  QByteArray bytes(64 * 1024, '\0');
  for (int i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919 + 13) % 251);
  random.write(bytes);
  random.close();
  struct Case {
    QString path;
    const char* reasonKey;
  };
  const Case cases[] = {
      {folder + "/missing.mkv", "player_failed_reason_missing"},
      {folder + "/a folder.mkv", "player_failed_reason_folder"},
      {folder + "/empty.mkv", "player_failed_reason_empty"},
      {folder + "/random.mkv", "player_failed_reason_not_media"},
  };
  for (const Case& c : cases) {
    QProcess* p = start({c.path});
    const QByteArray want =
        (c.path + ": " + LocalizableManager::string(c.reasonKey) + "\n").toLocal8Bit();
    QByteArray seen;
    EXPECT_TRUE(waitForOutput(p, want, seen)) << seen.constData();
    EXPECT_FALSE(seen.contains("player_failed")) << seen.constData();
    EXPECT_EQ(seen.count(": " + LocalizableManager::string(c.reasonKey).toLocal8Bit()), 1);
    const qint64 pid = p->processId();
    ::kill(static_cast<pid_t>(pid), SIGTERM);
    ASSERT_TRUE(p->waitForFinished(10000));
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit) << crashReport(pid).constData();
    EXPECT_EQ(p->exitCode(), 0);
  }
}

// A local file's launch link with no host running: the file plays (the
// host's user is not needed for it), and a path that names nothing is
// refused with the window's failure message, never silently.
TEST_F(JivPlayerProcessTest, ALocalLinkWithNoHostPlaysTheFileOrTellsWhyNot) {
  struct Case {
    QString path;
    QByteArray seen;  // what the player's log must show
  };
  const Case cases[] = {
      {JIVPLAYER_CLIP, "playBeginUpdateUI"},
      {home_.root() + "/no such clip.mkv", "play_fail_tip_show"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    const QString link = "jivplayer://com.jivcloud.zubrek.mac.xpcservice?fileKind=local&path=" +
                         QString::fromLatin1(QUrl::toPercentEncoding(c.path, "/"));
    QProcess* p = start({link});
    p->setReadChannel(QProcess::StandardOutput);
    QByteArray seen;
    EXPECT_TRUE(waitFor(
        [&] {
          p->waitForReadyRead(50);
          seen += p->readAllStandardOutput() + p->readAllStandardError();
          return seen.contains(c.seen);
        },
        30000))
        << seen.right(3000).constData();
    ::kill(static_cast<pid_t>(p->processId()), SIGTERM);
    ASSERT_TRUE(p->waitForFinished(10000));
  }
}

// A python3 web server on loopback that serves `folder` and logs each
// request line to its standard output.
class MediaServer {
 public:
  explicit MediaServer(const QString& folder) {
    server_.setProcessChannelMode(QProcess::MergedChannels);
    server_.start("python3", {"-u", "-c", R"(
import functools, http.server, sys
class Handler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, format, *args):
        print("request", self.requestline, flush=True)
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0),
    functools.partial(Handler, directory=sys.argv[1]))
print("port", server.server_address[1], flush=True)
server.serve_forever()
)",
                              folder});
    QByteArray said;
    for (int i = 0; i < 200 && port_ == 0 && server_.state() != QProcess::NotRunning; ++i) {
      server_.waitForReadyRead(100);
      said += server_.readAll();
      const qsizetype at = said.indexOf("port ");
      if (at >= 0 && said.indexOf('\n', at) > at)
        port_ = said.mid(at + 5, said.indexOf('\n', at) - at - 5).toInt();
    }
    if (port_ == 0) std::fprintf(stderr, "media server: %s\n", said.constData());
  }
  ~MediaServer() {
    server_.kill();
    server_.waitForFinished(5000);
  }
  QString url(const QString& name) const {
    return QStringLiteral("http://127.0.0.1:%1/%2").arg(port_).arg(name);
  }
  QByteArray log() {
    server_.waitForReadyRead(50);
    log_ += server_.readAll();
    return log_;
  }
  int port() const { return port_; }

 private:
  QProcess server_;
  int port_ = 0;
  QByteArray log_;
};

// Network media: `make run MEDIA=http://...` plays it under its own virtual
// display, and the same URL handed to a running player plays there too.
TEST_F(JivPlayerProcessTest, UnderXvfbAnHttpUrlPlaysFromMakeRunAndWhenHandedOver) {
  MediaServer server(QFileInfo(JIVPLAYER_CLIP).absolutePath());
  ASSERT_GT(server.port(), 0);
  const QString url = server.url(QFileInfo(JIVPLAYER_CLIP).fileName());

  QProcess make;
  make.setWorkingDirectory(JIVPLAYER_SOURCE_DIR);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  // What is checked is the shot: the player need not play on after it.
  env.insert("JV_RUN_SECONDS_AFTER_SHOT", "0");
  make.setProcessEnvironment(env);
  const QString shot = QString(JIVPLAYER_BUILD_DIR) + "/run-screenshot.png";
  QFile::remove(shot);
  make.start("bash", {"scripts/run-player.sh", JIVPLAYER_BUILD_DIR, url});
  ASSERT_TRUE(make.waitForFinished(120000));
  EXPECT_EQ(make.exitCode(), 0) << make.readAllStandardError().constData();
  EXPECT_TRUE(server.log().contains("request GET /clip.mkv")) << server.log().constData();
  EXPECT_GT(brightShare(QImage(shot)), 0.2) << "the screenshot shows the start screen";
  QDir().mkpath(JIVPLAYER_ARTIFACTS);
  QFile::copy(shot, JIVPLAYER_ARTIFACTS "/make-run-http.png");

  VirtualDisplay x;
  ASSERT_FALSE(x.display().isEmpty());
  qputenv("DISPLAY", x.display().toLatin1());
  qputenv("QT_QPA_PLATFORM", "xcb");
  QProcess* player = start({});
  ASSERT_TRUE(waitFor([&] { return QFile::exists(socketPath()); }));
  const int requestsBefore = server.log().count("request GET");
  QProcess* handOver = start({url});
  ASSERT_TRUE(handOver->waitForFinished(10000));
  EXPECT_EQ(handOver->exitCode(), 0);
  double share = 0;
  EXPECT_TRUE(waitFor(
      [&] {
        return (share = brightShare(x.grab(JIVPLAYER_ARTIFACTS "/handed-over-http.png"))) > 0.2;
      },
      30000))
      << "bright share " << share;
  EXPECT_GT(server.log().count("request GET"), requestsBefore);
  EXPECT_EQ(player->state(), QProcess::Running);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qunsetenv("DISPLAY");
}

// A jivplayer:// link opened with xdg-open in a session with an X server
// but no desktop environment (xdg-open's generic mode) reaches the player,
// whether it starts the player or hands the link to the running one.
// On a fresh start the keyboard was with a button of the window's Touch Bar
// strip, which took Space for a click of its own: Space paused only after a
// click in the window. A key typed on the keyboard (the X server's own
// input) pauses right after the start, with no click.
TEST_F(JivPlayerProcessTest, UnderXvfbSpacePausesRightAfterTheStart) {
  VirtualDisplay x;
  ASSERT_FALSE(x.display().isEmpty());
  ASSERT_TRUE(startWindowManager(x.display())) << "openbox did not start";
  qputenv("DISPLAY", x.display().toLatin1());
  qputenv("QT_QPA_PLATFORM", "xcb");
  qputenv("JV_CAST_INTERFACE", "jvnone0");
  QProcess* player = start({JIVPLAYER_CLIP});
  QByteArray seen;
  const auto said = [&](const QByteArray& text) {
    return waitFor(
        [&] {
          player->waitForReadyRead(50);
          seen += player->readAllStandardOutput();
          player->readAllStandardError();
          return seen.contains(text);
        },
        30000);
  };
  ASSERT_TRUE(said("delegate onOpenSucceeded")) << seen.right(2000).constData();
  ASSERT_TRUE(said("delegate onStateChanged: playing")) << seen.right(2000).constData();
  QProcess key;
  key.start("python3",
            {JIVPLAYER_SOURCE_DIR "/JivPlayer/App/testdata/xtest_input.py", "key", "20"});
  ASSERT_TRUE(key.waitForFinished(10000));
  ASSERT_EQ(key.exitCode(), 0) << key.readAllStandardError().constData();
  EXPECT_TRUE(said("delegate onStateChanged: paused")) << seen.right(2000).constData();
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qunsetenv("DISPLAY");
  qunsetenv("JV_CAST_INTERFACE");
}

// The client rectangle of the window titled `title` on `display`, as the X
// server places it (absolute position and size); none while there is none.
std::optional<QRect> windowOnScreen(const QString& display, const QString& title) {
  QProcess xwininfo;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", display);
  xwininfo.setProcessEnvironment(env);
  xwininfo.start("xwininfo", {"-root", "-tree"});
  if (!xwininfo.waitForFinished(10000)) return std::nullopt;
  // 0x400006 "big.mp4": ("JivPlayer" "JivPlayer")  1719x1055+1+20  +101+20
  static const QRegularExpression line(QStringLiteral(
      R"re("([^"]*)": \("JivPlayer"[^)]*\)\s+(\d+)x(\d+)\S*\s+\+(-?\d+)\+(-?\d+))re"));
  for (const QString& text : QString::fromUtf8(xwininfo.readAllStandardOutput()).split('\n')) {
    const QRegularExpressionMatch m = line.match(text);
    if (m.hasMatch() && m.captured(1) == title) {
      return QRect(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(2).toInt(),
                   m.captured(3).toInt());
    }
  }
  return std::nullopt;
}

// A launch link opened the clip in a window sized to fill the screen, and
// then the playlist strip's growth took its bottom past the screen's
// (1876x1143 on a 1080-line screen): the window stays inside the screen
// from its first picture on, while the strip expands.
TEST_F(JivPlayerProcessTest, UnderXvfbALaunchLinksWindowLiesInsideTheScreen) {
  const QString clip = home_.root() + "/large.mp4";
  QProcess ffmpeg;
  ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=s=1920x1080:d=20:r=25",
                          "-c:v", "libx264", "-preset", "ultrafast", clip});
  ASSERT_TRUE(ffmpeg.waitForFinished(120000) && ffmpeg.exitCode() == 0);
  VirtualDisplay x;
  ASSERT_FALSE(x.display().isEmpty());
  ASSERT_TRUE(startWindowManager(x.display())) << "openbox did not start";
  qputenv("DISPLAY", x.display().toLatin1());
  qputenv("QT_QPA_PLATFORM", "xcb");
  qputenv("JV_CAST_INTERFACE", "jvnone0");
  QProcess* player =
      start({"jivplayer://com.jivcloud.zubrek.mac.xpcservice?fileKind=local&path=" + clip});
  const QRect screen(0, 0, 1280, 720);
  QByteArray seen;
  std::optional<QRect> first;
  QList<QRect> outside;
  // Every place the window takes from its first sighting until well after
  // the clip plays (the strip expands half a second after the open).
  int samplesAfterOpen = 0;
  const bool played = waitFor(
      [&] {
        player->waitForReadyRead(20);
        seen += player->readAllStandardOutput();
        player->readAllStandardError();
        const std::optional<QRect> at = windowOnScreen(x.display(), "large.mp4");
        if (at) {
          if (!first) first = at;
          // The client area with room above it for the title bar.
          if (!screen.contains(*at) || at->top() < 1) outside << *at;
        }
        if (at && seen.contains("delegate onOpenSucceeded")) ++samplesAfterOpen;
        return samplesAfterOpen >= 40;
      },
      60000);
  EXPECT_TRUE(played) << seen.right(2000).constData();
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(outside.isEmpty()) << outside.size() << " samples outside the screen, the first "
                                 << outside.value(0).width() << "x" << outside.value(0).height()
                                 << "+" << outside.value(0).x() << "+" << outside.value(0).y();
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qunsetenv("DISPLAY");
  qunsetenv("JV_CAST_INTERFACE");
}

TEST_F(JivPlayerProcessTest, UnderXvfbXdgOpenOfALinkReachesThePlayer) {
  const QString data = home_.root() + "/share", config = home_.root() + "/config";
  qputenv("XDG_DATA_HOME", QFile::encodeName(data));
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
  for (const char* desktop : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                              "GNOME_DESKTOP_SESSION_ID", "XDG_SESSION_DESKTOP", "BROWSER"}) {
    qunsetenv(desktop);
  }
  QProcess install;
  install.setWorkingDirectory(JIVPLAYER_SOURCE_DIR);
  install.start("bash", {"scripts/install-desktop.sh", JIVPLAYER_BUILD_DIR});
  ASSERT_TRUE(install.waitForFinished(30000));
  ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().constData();

  VirtualDisplay x;
  ASSERT_FALSE(x.display().isEmpty());
  qputenv("DISPLAY", x.display().toLatin1());
  qputenv("QT_QPA_PLATFORM", "xcb");
  const auto xdgOpen = [&](const QString& link) {
    auto* p = new QProcess;
    p->setProcessChannelMode(QProcess::SeparateChannels);
    p->start("xdg-open", {link});
    EXPECT_TRUE(p->waitForStarted(5000));
    started_.push_back(p);
    return p;
  };
  // No player runs: xdg-open starts it and waits for it, as it does for
  // any program in its generic mode.
  const QString first =
      "jivplayer://com.jivcloud.zubrek.mac.xpcservice?fileKind=local&path=/m/a.mkv";
  QProcess* opener = xdgOpen(first);
  QByteArray seen;
  EXPECT_TRUE(waitForOutput(opener, "handleEvent = " + first.toUtf8(), seen)) << seen.constData();
  EXPECT_EQ(opener->state(), QProcess::Running);

  // A player runs: the link is handed over and xdg-open ends with 0.
  const QString second =
      "jivplayer://com.jivcloud.zubrek.mac.xpcservice?fileKind=local&path=/m/b.mkv";
  QProcess* handOver = xdgOpen(second);
  ASSERT_TRUE(handOver->waitForFinished(15000));
  EXPECT_EQ(handOver->exitCode(), 0) << handOver->readAllStandardError().constData();
  EXPECT_TRUE(waitForOutput(opener, "handleEvent = " + second.toUtf8(), seen)) << seen.constData();

  // The player quits when asked; the first xdg-open then ends with 0 too.
  QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(opener->processId()));
  ASSERT_TRUE(children.open(QIODevice::ReadOnly));
  const pid_t player = static_cast<pid_t>(children.readAll().trimmed().split(' ').value(0).toInt());
  ASSERT_GT(player, 0);
  ::kill(player, SIGTERM);
  ASSERT_TRUE(opener->waitForFinished(15000));
  EXPECT_EQ(opener->exitCode(), 0);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qunsetenv("DISPLAY");
}

}  // namespace
