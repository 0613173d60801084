// Cloud play end to end through the real player: a fake host (bridge
// transport) gives a cloud file whose link carries the media's GCID and
// points at a rate-capped python3 origin with Range. The player must play it
// from the engine's play task, which stores it under the GCID in the
// player's cache folder with its mark (its progress in ".<gcid>.js"); a
// kill -9 mid-play leaves mark and data file; the next start into that
// folder, given a link signed anew as a real host gives it, takes them up,
// fetches from the origin only what the file lacked and completes it
// (sha1sum equal to the clip's); a normal quit clears mark and data file. A second run, under Xvfb,
// plays an nginx-served clip through a link that expires while it plays: the refresh goes over the
// session bus.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "App/ProcessOutput_test_util.h"
#include "App/VirtualDisplay_test_util.h"
#include "platform/DefaultsStore.h"
#include "platform/testing/PrivateBus.h"
#include "platform/testing/TestHome.h"
#include "platform/testing/TestPaths.h"

namespace {

using jv::testing::TestHome;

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

constexpr const char* kGcid = "89abcdef0123456789abcdef0123456789abcdef";

constexpr const char* kFakeHost = R"(
import bridge_host, fcntl, http.server, json, os, socket, struct, sys, threading, time
lock_path, sock_path, clip = sys.argv[1:4]
lock = open(lock_path, "w"); fcntl.flock(lock, fcntl.LOCK_EX)
guard = threading.Lock()
def say(text):
    with guard: print(text, flush=True)
gcid = sys.argv[4]
data = open(clip, "rb").read()
# The origin: the clip with its Range, at 64 KiB/s per request and 256 KiB/s
# in all, eight times as fast once the test says "fast"; each request's bytes
# sent are told as "sent N", and the bytes sent
# to the play task so far as "total N" every 256 KiB. (The seek preview's
# reader, libavformat, reads the link on its own; its bytes are not the
# play task's.)
total = [0]
next_slot = [0.0]
pace = [1 / 4]
class Origin(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *args): pass
    def do_GET(self):
        first, last, status = 0, len(data) - 1, 200
        r = self.headers.get("Range", "")
        if r.startswith("bytes="):
            a, _, b = r[6:].split(",")[0].partition("-")
            if a: first = int(a); last = int(b) if b else last
            else: first = max(0, len(data) - int(b))
            last = min(last, len(data) - 1); status = 206
        if first >= len(data):
            self.send_response(416); self.send_header("Content-Range", "bytes */%d" % len(data))
            self.send_header("Content-Length", "0"); self.end_headers(); return
        self.send_response(status)
        self.send_header("Content-Type", "video/x-matroska"); self.send_header("Accept-Ranges", "bytes")
        self.send_header("Content-Length", str(last - first + 1))
        if status == 206: self.send_header("Content-Range", "bytes %d-%d/%d" % (first, last, len(data)))
        self.end_headers()
        sent = 0
        task = not self.headers.get("User-Agent", "").startswith("Lavf")
        try:
            for at in range(first, last + 1, 16384):
                chunk = data[at:min(at + 16384, last + 1)]
                with guard:
                    slot = max(time.monotonic(), next_slot[0]); next_slot[0] = slot + pace[0] / 4
                time.sleep(max(0, slot - time.monotonic()))
                self.wfile.write(chunk); sent += len(chunk)
                if not task: continue
                with guard:
                    total[0] += len(chunk)
                    if total[0] // 262144 != (total[0] - len(chunk)) // 262144: print("total %d" % total[0], flush=True)
                time.sleep(pace[0])
        except OSError: pass
        say("sent %d for %s" % (sent, r or "all"))
web = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Origin)
threading.Thread(target=web.serve_forever, daemon=True).start()
link = "http://127.0.0.1:%d/v/%s?g=%s&sig=abc" % (web.server_address[1], os.path.basename(clip), gcid)
entity = {"id": "f1", "name": os.path.basename(clip), "size": str(os.path.getsize(clip)), "medias": [
    {"media_id": "m1", "media_name": "Original", "need_more_quota": False, "is_origin": True,
     "link": {"url": link}, "is_visible": True, "is_default": True}]}
answers = {"getPlayRecord": {"fileId": "f1"}, "getUserInfo": {"userId": "u1"}}
# Like a real host's, every link it gives is signed anew: the query differs
# from one start to the next, the media (its GCID) stays.
issued = [0]
def answer(action):
    if action != "getFileEntity": return answers.get(action)
    issued[0] += 1
    given = json.loads(json.dumps(entity))
    given["medias"][0]["link"]["url"] = link + "&e=%d" % issued[0]
    return given
open_connections = []
def opened(c):
    with guard: open_connections.append(c)
bridge_host.listen(sock_path, answer, say, opened)
say("ready")
for line in sys.stdin:
    if line.strip() == "fast":
        with guard: pace[0] = 1 / 32
        say("fast"); continue
    with guard:
        for c in open_connections:
            try: c.shutdown(socket.SHUT_RDWR)
            except OSError: pass
            c.close()
        open_connections.clear()
    say("closed")
)";

QByteArray sha1sum(const QString& path) {
  QProcess p;
  p.start("sha1sum", {path});
  p.waitForFinished(30000);
  return p.readAllStandardOutput().left(40);
}

// A statistics key as the kit's key generator makes it: the name, a NUL,
// the id in two little-endian bytes and the kind, in Base64.
QString statKey(const QByteArray& name, quint16 id) {
  QByteArray bytes = name;
  bytes += '\0';
  bytes += char(id & 0xff);
  bytes += char(id >> 8);
  bytes += char(1);
  return QString::fromLatin1(bytes.toBase64());
}

// The statistics kit's report collector (python3): serves on 127.0.0.1 and
// prints each packet it decodes as a JSON line.
class StatCollector {
 public:
  StatCollector() {
    p_.start("python3",
             {QString::fromStdString(jv::testing::SourcePath("daz/qj_stat/stat_collector.py")),
              "serve"});
    if (p_.waitForReadyRead(20000)) port_ = p_.readLine().trimmed().toInt();
  }
  ~StatCollector() {
    p_.kill();
    p_.waitForFinished(5000);
  }
  int port() const { return port_; }
  // The "ext" text of the first event of index `index` (the channel's
  // configuration names the event) within `ms`; empty if none came.
  QString nextEvent(int index, int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
      while (p_.canReadLine()) {
        const QJsonObject packet = QJsonDocument::fromJson(p_.readLine()).object();
        for (const QJsonValue& e : packet.value("events").toArray()) {
          if (e.toObject().value("index").toInt() == index)
            return e.toObject().value("ext").toString();
        }
      }
      p_.waitForReadyRead(200);
    }
    return {};
  }

 private:
  QProcess p_;
  int port_ = 0;
};

class CloudPlayProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sessionBus_ = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    runtime_ = home_.root() + "/run";
    QDir().mkpath(runtime_);
    QFile::setPermissions(runtime_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "jivplayer.shell.debug=true");
    cache_ = qEnvironmentVariable("XDG_DATA_HOME") + "/JivPlayer/dl";
  }
  // The fake host: `script` with the lock and socket paths, then `args`.
  void startHost(const QStringList& script, const QStringList& args) {
    // The fake host's bridge end is a module beside the test's scripts.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PYTHONPATH",
               QString::fromStdString(jv::testing::SourcePath("JivPlayer/App/testdata")));
    host_.setProcessEnvironment(env);
    host_.setProcessChannelMode(QProcess::MergedChannels);
    // A process group of its own, so that what the host starts (nginx, a
    // bus monitor) ends with it.
    host_.setChildProcessModifier([] { setpgid(0, 0); });
    host_.start("python3", script +
                               QStringList{runtime_ + "/com.jivcloud.zubrek.mac.lock",
                                           runtime_ + "/com.jivcloud.zubrek.mac.xpcservice.sock"} +
                               args);
    ASSERT_TRUE(waitForOutput(host_, "ready", hostSeen_)) << hostSeen_.constData();
  }
  void TearDown() override {
    if (player_.state() != QProcess::NotRunning) {
      player_.kill();
      player_.waitForFinished(5000);
    }
    // The host stops its servers when its input ends; whatever of its group
    // is left then is killed.
    if (host_.state() != QProcess::NotRunning) {
      const pid_t group = static_cast<pid_t>(host_.processId());
      host_.closeWriteChannel();
      host_.waitForFinished(10000);
      ::kill(-group, SIGKILL);
      host_.waitForFinished(5000);
    }
    // A test's own display and bus end with it.
    qunsetenv("DISPLAY");
    if (sessionBus_.isNull())
      qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
      qputenv("DBUS_SESSION_BUS_ADDRESS", sessionBus_);
  }
  void startPlayer() {
    playerSeen_.clear();
    player_.setProgram(JIVPLAYER_EXECUTABLE);
    player_.setArguments({"jivplayer://com.jivcloud.zubrek?fileKind=cloud&fileId=f1"});
    player_.setProcessChannelMode(QProcess::MergedChannels);
    player_.start();
    ASSERT_TRUE(player_.waitForStarted(5000));
  }
  static bool waitForOutput(QProcess& p, const QByteArray& text, QByteArray& seen, int ms = 60000) {
    return jv::testing::waitForOutput(p, text, seen, ms);
  }
  // The origin's bytes sent so far, in steps of 256 KiB, as the host told.
  qint64 originTotal() {
    host_.waitForReadyRead(10);
    hostSeen_ += host_.readAll();
    static const QRegularExpression line(QStringLiteral("total (\\d+)"));
    qint64 last = 0;
    for (auto it = line.globalMatch(QString::fromLatin1(hostSeen_)); it.hasNext();)
      last = it.next().captured(1).toLongLong();
    return last;
  }
  // The bytes a task's config file records as written: the file is base64
  // of a JSON object whose "rqWrited" lists [position, length] pairs.
  static qint64 recordedWritten(const QString& config) {
    QFile file(config);
    if (!file.open(QIODevice::ReadOnly)) return 0;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromBase64(file.readAll()));
    qint64 total = 0;
    for (const QJsonValue& pair : doc.object().value(QStringLiteral("rqWrited")).toArray())
      total += static_cast<qint64>(pair.toArray().at(1).toDouble());
    return total;
  }
  bool waitFor(const std::function<bool()>& done, int ms = 60000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
      if (t.elapsed() > ms) return false;
      player_.waitForReadyRead(100);
      playerSeen_ += player_.readAll();
    }
    return true;
  }

  TestHome home_;
  QString runtime_, cache_;
  QProcess host_, player_;
  QByteArray hostSeen_, playerSeen_;
  QByteArray sessionBus_;
};

TEST_F(CloudPlayProcessTest, PlaysFromThePlayTaskSurvivesAKillAndTheNextStartCompletesTheSameFile) {
  const QString data = cache_ + "/" + kGcid;
  const QString mark = cache_ + "/.v" + kGcid;
  ASSERT_NO_FATAL_FAILURE(startHost({"-c", kFakeHost}, {JIVPLAYER_CLIP, kGcid}));

  startPlayer();
  ASSERT_TRUE(waitForOutput(player_, "playBeginUpdateUI", playerSeen_))
      << playerSeen_.right(3000).constData();
  // The play server may answer the first ranges from bytes still in the
  // engine's write cache, before the data file's first write made it.
  EXPECT_TRUE(waitFor([&] { return QFileInfo::exists(data); })) << cache_.toStdString();
  EXPECT_TRUE(QFileInfo::exists(mark));

  // Killed mid-play once the task's config records 1 MiB as on disk (it
  // records only bytes already synced, which on a busy machine can lag well
  // behind what the origin has sent): mark and data file stay.
  const QString config = cache_ + "/." + kGcid + ".js";
  qint64 kept = 0;
  ASSERT_TRUE(waitFor([&] { return (kept = recordedWritten(config)) >= (1 << 20); }, 90000))
      << hostSeen_.right(2000).constData();
  player_.kill();
  ASSERT_TRUE(player_.waitForFinished(10000));
  EXPECT_TRUE(QFileInfo::exists(data));
  EXPECT_TRUE(QFileInfo::exists(mark));
  host_.waitForReadyRead(1000);
  const qint64 beforeKill = originTotal();
  // What follows checks what is fetched, not when: the origin need no
  // longer be slow enough to catch the task in the middle.
  host_.write("fast\n");
  ASSERT_TRUE(waitForOutput(host_, "fast", hostSeen_)) << hostSeen_.constData();

  // The next start, with a link signed anew, takes up the same file and
  // fetches only what it lacked: what the origin sends now is at most the
  // clip less what the config kept, give or take what was in flight at the
  // kill (at most 512 KiB).
  startPlayer();
  ASSERT_TRUE(waitForOutput(player_, "playBeginUpdateUI", playerSeen_))
      << playerSeen_.right(3000).constData();
  ASSERT_TRUE(waitFor([&] { return sha1sum(data) == sha1sum(JIVPLAYER_CLIP); }, 120000))
      << "cache file never became the clip";
  const qint64 clipSize = QFileInfo(JIVPLAYER_CLIP).size();
  const qint64 afterKill = originTotal() - beforeKill;
  std::fprintf(stderr, "origin bytes: %lld before the kill (%lld kept), %lld after it, clip %lld\n",
               static_cast<long long>(beforeKill), static_cast<long long>(kept),
               static_cast<long long>(afterKill), static_cast<long long>(clipSize));
  EXPECT_LE(afterKill, clipSize - kept + 512 * 1024) << "the cached bytes were fetched again";

  // A normal quit releases the task: neither mark nor data file remains.
  player_.terminate();
  ASSERT_TRUE(player_.waitForFinished(20000));
  EXPECT_FALSE(QFileInfo::exists(mark));
  EXPECT_FALSE(QFileInfo::exists(data));
}

// The acceptance run of cloud play: nginx serves a 30 s H.264/AAC MP4
// (index at the end) under a rate limit, behind a relay that refuses
// expired links; the host's link expires 8 s after issue. The player, under
// Xvfb, plays the loopback URL of the play task, asks the host for a new
// link over the session bus when the origin refuses the old one, and plays
// to the end from the completed cache file, which it clears at the close.
// The controller's final statistics report reaches a local collector.
TEST_F(CloudPlayProcessTest,
       AnExpiringLinkIsRefreshedOverTheBusAndPlayEndsFromTheCompletedCacheFile) {
  const QString data = cache_ + "/" + kGcid;
  const QString mark = cache_ + "/.v" + kGcid;
  jv::testing::PrivateBus bus;
  qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
  VirtualDisplay x;
  ASSERT_FALSE(x.display().isEmpty()) << "Xvfb did not start";
  qputenv("DISPLAY", x.display().toLatin1());
  qputenv("QT_QPA_PLATFORM", "xcb");

  // nginx's workers may run as another user: the folder is open to read.
  const QString www = home_.root() + "/www";
  QDir().mkpath(www);
  for (const QString& folder : {home_.root(), www}) {
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                      QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup |
                                      QFile::ExeGroup);
  }
  const QString clip = www + "/film.mp4";
  ASSERT_EQ(QProcess::execute("ffmpeg", {"-v",
                                         "error",
                                         "-y",
                                         "-f",
                                         "lavfi",
                                         "-i",
                                         "testsrc2=duration=30:size=640x360:rate=25",
                                         "-f",
                                         "lavfi",
                                         "-i",
                                         "sine=duration=30",
                                         "-c:v",
                                         "libx264",
                                         "-preset",
                                         "veryfast",
                                         "-b:v",
                                         "300k",
                                         "-g",
                                         "50",
                                         "-c:a",
                                         "aac",
                                         "-b:a",
                                         "64k",
                                         "-shortest",
                                         clip}),
            0);
  // The player's statistics channel reports to a local collector, with keys
  // the kit accepts for the product and the player's engine app name.
  StatCollector collector;
  ASSERT_GT(collector.port(), 0);
  {
    jv::DefaultsStore store(jv::DefaultsStore::standardFilePath());
    store.set("statProductKey", statKey("vi_za_vav_uzu", 1));
    store.set("engineAppKey", statKey("mac_jivplayer", 2));
    store.set("statReportHost", "127.0.0.1");
    store.set("statReportPort", collector.port());
    ASSERT_TRUE(store.synchronize());
  }
  ASSERT_NO_FATAL_FAILURE(startHost({QString::fromStdString(jv::testing::SourcePath(
                                        "JivPlayer/App/testdata/expiring_cloud_host.py"))},
                                    {kGcid, www, bus.address()}));
  auto hostSaid = [&](const QByteArray& text) {
    host_.waitForReadyRead(10);
    hostSeen_ += host_.readAll();
    return hostSeen_.count(text);
  };

  startPlayer();
  ASSERT_TRUE(waitForOutput(player_, "playBeginUpdateUI", playerSeen_))
      << playerSeen_.right(3000).constData();
  // Play may begin from bytes still in the engine's write cache, before the
  // data file's first write.
  EXPECT_TRUE(waitFor([&] { return QFileInfo::exists(data); })) << cache_.toStdString();
  EXPECT_TRUE(QFileInfo::exists(mark));

  // A screenshot while playing shows the picture.
  QDir().mkpath(JIVPLAYER_ARTIFACTS);
  double share = 0;
  EXPECT_TRUE(waitFor(
      [&] { return (share = brightShare(x.grab(JIVPLAYER_ARTIFACTS "/cloud-playing.png"))) > 0.2; },
      30000))
      << "bright share " << share;

  // The origin refuses the expired link, the engine tells 20001 with 104,
  // and the player asks the host for the file's links over the bus.
  EXPECT_TRUE(waitFor([&] { return hostSaid("relay 403 expired") > 0; }, 60000))
      << hostSeen_.constData();
  EXPECT_TRUE(waitFor(
      [&] { return playerSeen_.contains("onVideoControlOriginError: 104 msgId: 20001"); }, 30000))
      << playerSeen_.right(3000).constData();
  EXPECT_TRUE(waitFor([&] { return hostSaid("dbus RESPONSE-GETFILEINFO") > 0; }, 30000))
      << hostSeen_.constData();
  // The new link is served.
  EXPECT_TRUE(waitFor([&] {
    hostSaid("");
    const qsizetype answered = hostSeen_.indexOf("dbus RESPONSE-GETFILEINFO");
    return answered >= 0 && hostSeen_.indexOf("relay serves", answered) > answered;
  })) << hostSeen_.constData();

  // Once the task has fetched it all, and before play has ended, the cache
  // file is the source.
  const QByteArray source = sha1sum(clip);
  ASSERT_EQ(source.size(), 40);
  EXPECT_TRUE(waitFor(
      [&] { return sha1sum(data) == source || playerSeen_.contains("onPlayComplete"); }, 120000));
  EXPECT_EQ(sha1sum(data), source);
  EXPECT_FALSE(playerSeen_.contains("onPlayComplete"))
      << "play ended before the cache file was complete";

  // libmpv plays the loopback URL of the play task (the engine's log tells
  // libmpv's path), and so does mpv.
  QDirIterator logs(home_.root(), {"orbplayer.log"}, QDir::Files, QDirIterator::Subdirectories);
  const QString engineLog = logs.hasNext() ? logs.next() : QString();
  ASSERT_FALSE(engineLog.isEmpty());
  static const QRegularExpression pathLine(R"(\] info: path: (http://127\.0\.0\.1:\d+/\S+))");
  QString loopback;
  EXPECT_TRUE(waitFor(
      [&] {
        loopback = pathLine.match(QString::fromUtf8(TestHome::readFile(engineLog))).captured(1);
        return !loopback.isEmpty();
      },
      10000));
  EXPECT_FALSE(loopback.contains("/v/film.mp4"))
      << loopback.toStdString();  // not the origin's link
  QProcess mpv;
  mpv.setProcessChannelMode(QProcess::MergedChannels);
  // Untimed, with the null audio output untimed too: it plays as fast as it
  // decodes, well before the player reaches the end.
  mpv.start("mpv",
            {"--no-config", "--vo=null", "--ao=null", "--untimed", "--ao-null-untimed", loopback});
  EXPECT_TRUE(mpv.waitForFinished(90000));
  const QByteArray mpvSaid = mpv.readAll();
  EXPECT_TRUE(mpvSaid.contains("(End of file)")) << mpvSaid.right(2000).constData();

  // Play ends "0x0", with no error shown. Every GETFILEINFO after the first
  // refusal is a refresh that a refusal made: one, or one for each request
  // that still went out with the old link before the new one arrived
  // (another connection of the task), never more.
  EXPECT_TRUE(waitFor([&] { return playerSeen_.contains("onPlayComplete"); }, 120000));
  EXPECT_TRUE(playerSeen_.contains("delegate onPlayComplete: autoCompleted"))
      << playerSeen_.right(3000).constData();
  EXPECT_FALSE(playerSeen_.contains("showPlayError")) << playerSeen_.right(3000).constData();
  hostSaid("");
  const qsizetype refused = hostSeen_.indexOf("relay 403 expired");
  const qsizetype refusals = hostSeen_.count("relay 403 expired");
  const qsizetype asked = hostSeen_.mid(refused).count("dbus GETFILEINFO");
  EXPECT_GE(asked, 1) << hostSeen_.constData();
  EXPECT_LE(asked, refusals) << hostSeen_.constData();
  EXPECT_EQ(hostSeen_.mid(refused).count("dbus RESPONSE-GETFILEINFO"), asked)
      << hostSeen_.constData();

  // The close released the task: neither mark nor data file remains.
  EXPECT_TRUE(waitFor([&] { return !QFileInfo::exists(mark) && !QFileInfo::exists(data); }, 30000));

  // The controller's final report was kept by the statistics channel at the
  // quit; the next launch sends it to the report server.
  player_.terminate();
  ASSERT_TRUE(player_.waitForFinished(20000));
  startPlayer();
  QString report;
  waitFor([&] { return !(report = collector.nextEvent(9200, 100)).isEmpty(); }, 60000);
  ASSERT_FALSE(report.isEmpty()) << playerSeen_.right(3000).constData();
  QMap<QString, QString> items;
  for (const QString& item : report.split(','))
    items.insert(item.section('=', 0, 0), item.section('=', 1));
  EXPECT_EQ(items.value("FileSize"), QString::number(QFileInfo(clip).size()))
      << report.toStdString();
  EXPECT_GT(items.value("origin_receive_size").toLongLong(), 0) << report.toStdString();
  EXPECT_EQ(items.value("Gcid"), kGcid) << report.toStdString();
  EXPECT_EQ(items.value("ChangeUrl"), "0") << report.toStdString();
}

}  // namespace
