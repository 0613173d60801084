// The real player with a fake host on the bridge socket: when the host's
// connection ends, a player showing a cloud file (which cannot go on
// without the host) quits, one playing a local file stays.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include "App/ProcessOutput_test_util.h"
#include "bridge/transport/endpoint.h"
#include "platform/testing/TestHome.h"
#include "platform/testing/TestPaths.h"

namespace {

using jv::testing::TestHome;

// A host that holds its running lock, serves the drive calls on the bridge
// transport (the cloud file's entity points at the clip on a loopback web
// server) and writes each action it gets to its output. A line on its
// input closes the connections it has; it keeps accepting new ones.
constexpr const char* kFakeHost = R"(
import bridge_host, fcntl, functools, http.server, json, os, socket, struct, sys, threading
lock_path, sock_path, clip = sys.argv[1:4]
lock = open(lock_path, "w"); fcntl.flock(lock, fcntl.LOCK_EX)
class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args): pass
web = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Quiet, directory=os.path.dirname(clip)))
threading.Thread(target=web.serve_forever, daemon=True).start()
link = "http://127.0.0.1:%d/%s" % (web.server_address[1], os.path.basename(clip))
entity = {"id": "f1", "name": os.path.basename(clip), "size": str(os.path.getsize(clip)), "medias": [
    {"media_id": "m1", "media_name": "Original", "need_more_quota": False, "is_origin": True,
     "link": {"url": link}, "is_visible": True, "is_default": True}]}
answers = {"getFileEntity": entity, "getPlayRecord": {"fileId": "f1"}, "getUserInfo": {"userId": "u1"}}
open_connections = []
guard = threading.Lock()
def say(text):
    with guard: print(text, flush=True)
def opened(c):
    with guard: open_connections.append(c)
bridge_host.listen(sock_path, answers.get, say, opened)
say("ready")
for line in sys.stdin:
    with guard:
        for c in open_connections:
            try: c.shutdown(socket.SHUT_RDWR)
            except OSError: pass
            c.close()
        open_connections.clear()
    say("closed")
)";

class HostDisconnectProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_ = home_.root() + "/run";
    QDir().mkpath(runtime_);
    QFile::setPermissions(runtime_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "jivplayer.shell.debug=true");
    // The fake host's bridge end is a module beside the test's scripts.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PYTHONPATH",
               QString::fromStdString(jv::testing::SourcePath("JivPlayer/App/testdata")));
    host_.setProcessEnvironment(env);
    host_.setProcessChannelMode(QProcess::MergedChannels);
    host_.start("python3", {"-c", kFakeHost, runtime_ + "/com.jivcloud.zubrek.mac.lock",
                            runtime_ + "/com.jivcloud.zubrek.mac.xpcservice.sock", JIVPLAYER_CLIP});
    ASSERT_TRUE(waitForOutput(host_, "ready", hostSeen_)) << hostSeen_.constData();
  }
  void TearDown() override {
    for (QProcess* p : {&player_, &second_, &host_}) {
      if (p->state() != QProcess::NotRunning) {
        p->kill();
        p->waitForFinished(5000);
      }
    }
  }
  void startPlayer(QProcess& p, const QStringList& arguments) {
    p.setProgram(JIVPLAYER_EXECUTABLE);
    p.setArguments(arguments);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start();
    ASSERT_TRUE(p.waitForStarted(5000));
  }
  // Waits until `p` has written `text`; `seen` gathers what it wrote.
  static bool waitForOutput(QProcess& p, const QByteArray& text, QByteArray& seen, int ms = 30000) {
    return jv::testing::waitForOutput(p, text, seen, ms);
  }
  // Plays `link` and waits for its picture; then the host drops its
  // connections.
  void playThenDisconnect(const QString& link) {
    startPlayer(player_, {link});
    ASSERT_TRUE(waitForOutput(player_, "playBeginUpdateUI", playerSeen_))
        << playerSeen_.right(3000).constData();
    host_.write("close\n");
    ASSERT_TRUE(waitForOutput(host_, "closed", hostSeen_)) << hostSeen_.constData();
  }

  TestHome home_;
  QString runtime_;
  QProcess host_, player_, second_;
  QByteArray hostSeen_, playerSeen_;
};

TEST_F(HostDisconnectProcessTest, ACloudFileQuitsThePlayerWhenTheHostGoes) {
  playThenDisconnect("jivplayer://com.jivcloud.zubrek?fileKind=cloud&fileId=f1");
  EXPECT_TRUE(hostSeen_.contains("call getFileEntity")) << hostSeen_.constData();
  ASSERT_TRUE(player_.waitForFinished(20000)) << playerSeen_.right(3000).constData();
  EXPECT_EQ(player_.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(player_.exitCode(), 0);
  // Its going was still told to the host, on a new connection.
  EXPECT_TRUE(waitForOutput(host_, "call onPlayerEvent", hostSeen_)) << hostSeen_.constData();
  EXPECT_FALSE(jv::bridge::isNameHeld("com.jivcloud.jivplayer.mac"));
}

TEST_F(HostDisconnectProcessTest, ALocalFileKeepsThePlayerWhenTheHostGoes) {
  playThenDisconnect(QStringLiteral("jivplayer://com.jivcloud.zubrek?fileKind=local&path=") +
                     JIVPLAYER_CLIP);
  EXPECT_TRUE(hostSeen_.contains("call getUserInfo")) << hostSeen_.constData();
  // The disconnect reached the player before this start does: a later
  // start still finds it and hands over to it.
  startPlayer(second_, {});
  ASSERT_TRUE(second_.waitForFinished(20000));
  EXPECT_EQ(second_.exitCode(), 0);
  EXPECT_TRUE(waitForOutput(player_, "handed over: \n", playerSeen_))
      << playerSeen_.right(3000).constData();
  EXPECT_EQ(player_.state(), QProcess::Running);
  EXPECT_TRUE(jv::bridge::isNameHeld("com.jivcloud.jivplayer.mac"));
}

}  // namespace
