#include "platform/dlna/MediaServer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

namespace dlna {
namespace {

// The status stays 0 when no status line was read, so a curl that could not start or connect fails
// a status check instead of passing by chance.
struct Fetch {
  int status = 0;
  QByteArray headers;
  QByteArray body;
};

// curl is the outside client: what it reads is what a renderer reads.
Fetch curl(const QString& url, const QStringList& extra = {}) {
  QProcess process;
  // The headers go to stderr and the body to stdout, so the two can be read apart; -s keeps curl's
  // progress meter and messages out of the headers.
  QStringList args{QStringLiteral("-s"), QStringLiteral("-D"), QStringLiteral("/dev/stderr"),
                   QStringLiteral("--max-time"), QStringLiteral("60")};
  args << extra << url;
  process.start(QStringLiteral("curl"), args);
  // Longer than curl's own limit of 60 seconds, so a stuck transfer is ended by curl first.
  process.waitForFinished(90000);
  Fetch out;
  out.headers = process.readAllStandardError();
  out.body = process.readAllStandardOutput();
  // Anchored at the start of the text, so just the first status line counts: "HTTP/1.1 206 ..."
  // gives 206.
  const auto match = QRegularExpression(QStringLiteral("^HTTP/1\\.1 (\\d+)"))
                         .match(QString::fromLatin1(out.headers));
  if (match.hasMatch()) out.status = match.captured(1).toInt();
  return out;
}

// Gives the first header of that name, compared without regard to case and with the line's
// trailing carriage return trimmed. A missing header gives an empty array, which is what the range
// table expects as "" where no Content-Range is sent.
QByteArray header(const Fetch& fetch, const char* name) {
  for (const QByteArray& line : fetch.headers.split('\n')) {
    const int colon = line.indexOf(':');
    if (colon > 0 && line.left(colon).trimmed().toLower() == QByteArray(name).toLower())
      return line.mid(colon + 1).trimmed();
  }
  return {};
}

class MediaServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    content_.resize(300000);
    // Since 7 * 256 is a multiple of 256, i * 7 alone would repeat every 256 bytes. Adding i / 256
    // shifts each block by one (byte 0 is 0, byte 256 is 1), so a range read from an offset wrong
    // by 256 is noticed.
    for (int i = 0; i < content_.size(); ++i) content_[i] = char((i * 7 + i / 256) & 0xff);
    path_ = dir_.filePath(QStringLiteral("clip.ogv"));
    QFile file(path_);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content_);
    // Closing flushes the buffered bytes, so the server finds the complete file.
    file.close();
    ASSERT_TRUE(server_.start(QStringLiteral("127.0.0.1")));
  }

  QTemporaryDir dir_;
  QByteArray content_;
  QString path_;
  // Declared last and so destroyed first: the server is gone before the temporary directory is
  // removed.
  MediaServer server_;
};

TEST_F(MediaServerTest, ServesTheCurrentFileWithOneRange) {
  const QString url = server_.serveFile(path_, {});
  ASSERT_FALSE(url.isEmpty());
  // 128 random bits as 32 hex digits, then the file's extension.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^http://127\\.0\\.0\\.1:\\d+/[0-9a-f]{32}\\.ogv$"))
                  .match(url)
                  .hasMatch())
      << url.toStdString();

  const Fetch whole = curl(url);
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body, content_);
  // No MIME type was passed to serveFile, yet the answer has to be typed as video.
  EXPECT_TRUE(header(whole, "Content-Type").startsWith("video/"))
      << header(whole, "Content-Type").toStdString();
  EXPECT_EQ(header(whole, "Accept-Ranges"), "bytes");

  // first and length pick the slice of content_ expected as the body; a length of 0 means an empty
  // body.
  struct Case {
    const char* range;
    int status;
    qint64 first, length;
    const char* contentRange;
  };
  // Both ends of a range count, so 100-199 is 100 bytes, and "-5" means the last five, from 300000
  // - 5 = 299995. An end past the file is cut to its last byte, while a start at the file's size
  // gives 416. Several ranges or an unknown unit are ignored and the whole file is sent with 200.
  const Case cases[] = {
      {"bytes=100-199", 206, 100, 100, "bytes 100-199/300000"},
      {"bytes=299990-", 206, 299990, 10, "bytes 299990-299999/300000"},
      {"bytes=-5", 206, 299995, 5, "bytes 299995-299999/300000"},
      {"bytes=0-999999", 206, 0, 300000, "bytes 0-299999/300000"},
      {"bytes=300000-", 416, 0, 0, "bytes */300000"},
      {"bytes=0-1,5-6", 200, 0, 300000, ""},
      {"pages=1-2", 200, 0, 300000, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    const Fetch part =
        curl(url, {QStringLiteral("-H"), QStringLiteral("Range: ") + QString::fromLatin1(c.range)});
    EXPECT_EQ(part.status, c.status);
    EXPECT_EQ(part.body, content_.mid(c.first, c.length));
    EXPECT_EQ(header(part, "Content-Range"), QByteArray(c.contentRange));
  }

  // With -I curl sends HEAD. Content-Length must still be that of the matching GET: 300000 for the
  // whole file, 10 for bytes 10-19.
  const Fetch head = curl(url, {QStringLiteral("-I")});
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(header(head, "Content-Length"), "300000");
  const Fetch headRange =
      curl(url, {QStringLiteral("-I"), QStringLiteral("-H"), QStringLiteral("Range: bytes=10-19")});
  EXPECT_EQ(headRange.status, 206);
  EXPECT_EQ(header(headRange, "Content-Length"), "10");

  EXPECT_EQ(curl(url, {QStringLiteral("-X"), QStringLiteral("POST")}).status, 405);
}

TEST_F(MediaServerTest, OnlyTheCurrentItemsPathIsServed) {
  const QString first = server_.serveFile(path_, {});
  const QUrl firstUrl(first);
  const QString base = QStringLiteral("http://127.0.0.1:%1").arg(server_.port());
  for (const QString& path : {QStringLiteral("/"), QStringLiteral("/clip.ogv"),
                              QStringLiteral("/../clip.ogv"), firstUrl.path() + QStringLiteral("x"),
                              firstUrl.path().left(20), QStringLiteral("/%2e%2e/etc/passwd")}) {
    SCOPED_TRACE(path.toStdString());
    // Without --path-as-is curl would resolve "/../" itself and the server would not see it. The
    // list also holds the valid path with one character added and its first 20 characters, so a
    // match on a prefix in either direction would fail here.
    EXPECT_EQ(curl(base + path, {QStringLiteral("--path-as-is")}).status, 404);
  }
  // A new item takes a new random path; the old one is gone.
  const QString second = server_.serveFile(path_, {});
  EXPECT_NE(second, first);
  EXPECT_EQ(curl(first).status, 404);
  EXPECT_EQ(curl(second).status, 200);
  // After the cast nothing is served.
  server_.clearItem();
  EXPECT_EQ(curl(second).status, 404);
  EXPECT_EQ(curl(second, {QStringLiteral("-I")}).status, 404);
}

TEST_F(MediaServerTest, RelaysALoopbackUrlWithItsRange) {
  QProcess origin;
  const QString log = dir_.filePath(QStringLiteral("origin.log"));
  origin.start(QStringLiteral("python3"),
               {QStringLiteral("testing/range_server.py"), dir_.path(), log});
  ASSERT_TRUE(origin.waitForReadyRead(30000));
  // The script's first line of output is taken as its port; text that is not a number gives 0 and
  // stops the test.
  const int port = origin.readLine().trimmed().toInt();
  ASSERT_GT(port, 0);

  EXPECT_TRUE(
      server_.serveRelay(QUrl(QStringLiteral("http://example.com/clip.ogv")), {}).isEmpty());
  EXPECT_TRUE(server_.serveRelay(QUrl(QStringLiteral("ftp://127.0.0.1/clip.ogv")), {}).isEmpty());

  // The query is there to show that the relay passes it on; the log checks below look for it.
  const QString url =
      server_.serveRelay(QUrl(QStringLiteral("http://127.0.0.1:%1/clip.ogv?k=v").arg(port)), {});
  ASSERT_FALSE(url.isEmpty());
  const Fetch whole = curl(url);
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body, content_);
  const Fetch part = curl(url, {QStringLiteral("-H"), QStringLiteral("Range: bytes=1000-1999")});
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.body, content_.mid(1000, 1000));
  EXPECT_EQ(header(part, "Content-Range"), "bytes 1000-1999/300000");
  const Fetch head = curl(url, {QStringLiteral("-I")});
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(header(head, "Content-Length"), "300000");
  server_.clearItem();
  EXPECT_EQ(curl(url).status, 404);

  origin.kill();
  origin.waitForFinished();
  QFile file(log);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray lines = file.readAll();
  // A log line holds the method, the path with its query and the Range, or "-" when none was sent.
  // The HEAD line shows that a HEAD is relayed as such and not turned into a GET.
  EXPECT_TRUE(lines.contains("GET /clip.ogv?k=v - | JivPlayer-cast-relay\n"))
      << lines.toStdString();
  EXPECT_TRUE(lines.contains("GET /clip.ogv?k=v bytes=1000-1999 | JivPlayer-cast-relay\n"))
      << lines.toStdString();
  EXPECT_TRUE(lines.contains("HEAD /clip.ogv?k=v - | JivPlayer-cast-relay\n"))
      << lines.toStdString();
}

// A renderer that hangs up in the middle of a large answer ends only its own
// connection: the sender's write fails, the process lives on and serves the
// next request.
TEST_F(MediaServerTest, ARendererHangingUpMidFileEndsOnlyItsConnection) {
  const QString big = dir_.filePath(QStringLiteral("big.ogv"));
  QFile file(big);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // Written 32 times this makes 32 MiB, far more than the single read of at most 4096 bytes below
  // takes, so the server still has data to send when the client closes.
  const QByteArray mib(1 << 20, 'x');
  for (int i = 0; i < 32; ++i) file.write(mib);
  file.close();
  const QUrl url(server_.serveFile(big, {}));
  ASSERT_TRUE(url.isValid());
  for (int round = 0; round < 8; ++round) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(quint16(url.port()));
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const QByteArray request =
        "GET " + url.path().toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    // The server runs in this same process, so MSG_NOSIGNAL keeps the test's own send from raising
    // a SIGPIPE that would end both.
    ASSERT_EQ(::send(fd, request.data(), size_t(request.size()), MSG_NOSIGNAL), request.size());
    char head[4096];
    // Waiting for the first bytes makes sure that the answer has begun before the connection is
    // dropped.
    ASSERT_GT(::recv(fd, head, sizeof head, 0), 0);
    // Closed with unread data: the kernel resets the connection.
    ::close(fd);
    ::usleep(50000);
  }
  const Fetch after = curl(server_.serveFile(path_, {}));
  EXPECT_EQ(after.status, 200);
  EXPECT_EQ(after.body, content_);
}

}  // namespace

}  // namespace dlna
