#include "platform/dlna/UpnpStack.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>

#include "platform/dlna/DeviceDescription.h"
#include "platform/dlna/UsableInterface.h"

namespace dlna {
namespace {

const int kOwner = 0;

int threadCount() {
  return int(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// An interface libupnp cannot use is refused before libupnp starts its
// thread pools: searches that fail again and again leave no thread behind
// (each failed start of libupnp left six).
TEST(UpnpStack, AnUnusableInterfaceStartsNoThreadsHoweverOftenAsked) {
  const struct {
    const char* name;
    const char* why;
  } cases[] = {{"jvnone0", "no such interface"}, {"lo", "the loopback device"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_FALSE(hasUsableInterface(QString::fromLatin1(c.name)));
    const int before = threadCount();
    for (int i = 0; i < 20; ++i) {
      const QString error = UpnpStack::shared().init(
          QString::fromLatin1(c.name), [](const DiscoveryEvent&) {}, &kOwner);
      EXPECT_TRUE(error.contains(QLatin1String(c.name))) << error.toStdString();
    }
    EXPECT_FALSE(UpnpStack::shared().initialised());
    EXPECT_EQ(threadCount(), before);
    UpnpStack::shared().detach(&kOwner);
  }
}

// A description host on 127.0.0.1: /exact, /over and /small give bodies of
// the bound, one byte more (each with its Content-Length) and a few bytes;
// /endless and /chunked never end (no length, or chunks); /missing is a
// 404. A request whose Host line is not the host's own is answered 400.
// After each answer the host prints the path and how many body bytes it
// got into the socket before the reader went away.
const char* const kHost = R"(
import http.server, socket, sys
bound = int(sys.argv[1])
class H(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *a): pass
    def do_GET(self):
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 16384)
        sent, piece = 0, b"<" + b"x" * 16383
        try:
            if self.headers.get("Host") != "127.0.0.1:%d" % self.server.server_address[1]:
                self.send_response(400); self.send_header("Content-Length", "0"); self.end_headers()
            elif self.path in ("/exact", "/over", "/small"):
                body = {"/exact": b"x" * bound, "/over": b"x" * (bound + 1), "/small": b"<root/>"}[self.path]
                self.send_response(200); self.send_header("Content-Length", str(len(body)))
                self.end_headers(); self.wfile.write(body); sent = len(body)
            elif self.path == "/missing":
                self.send_response(404); self.send_header("Content-Length", "7"); self.end_headers()
                self.wfile.write(b"<root/>")
            elif self.path == "/endless":
                self.send_response(200); self.send_header("Connection", "close"); self.end_headers()
                while True: self.wfile.write(piece); sent += len(piece)
            else:
                self.send_response(200); self.send_header("Transfer-Encoding", "chunked"); self.end_headers()
                while True: self.wfile.write(b"4000\r\n" + piece + b"\r\n"); sent += len(piece)
        except OSError:
            pass
        print(self.path, sent, flush=True)
        self.close_connection = True
s = http.server.ThreadingHTTPServer(("127.0.0.1", 0), H)
print(s.server_address[1], flush=True)
s.serve_forever()
)";

// The bound holds while the body is read: a body of the bound is read
// whole, one a byte longer is refused, and a host that never ends is cut
// off just past the bound (before, the whole body was read first and only
// then measured, so such a host was read until memory ran out).
TEST(UpnpStack, ADownloadStopsReadingJustPastItsBound) {
  const int bound = kMaxDescriptionBytes;
  QProcess host;
  host.start(QStringLiteral("python3"),
             {QStringLiteral("-c"), QString::fromLatin1(kHost), QString::number(bound)});
  // The host's next whole line (a line may come in more than one read).
  const auto nextLine = [&host] {
    QByteArray line;
    const QDeadlineTimer deadline(60000);  // a failure guard only
    while (!line.endsWith('\n') && !deadline.hasExpired()) {
      if (!host.canReadLine()) host.waitForReadyRead(1000);
      line += host.readLine();
    }
    return line;
  };
  const int port = nextLine().trimmed().toInt();
  ASSERT_GT(port, 0);
  // What the host got into its socket beyond what the reader took: its own
  // send buffer and the reader's receive buffer.
  const qint64 slack = 8 << 20;
  const struct {
    const char* path;
    QByteArray body;  // what the download gives
  } cases[] = {{"/small", "<root/>"}, {"/exact", QByteArray(bound, 'x')},
               {"/over", {}},         {"/endless", {}},
               {"/chunked", {}},      {"/missing", {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const QString url = QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(c.path);
    const QByteArray body = UpnpStack::shared().download(url, bound);
    EXPECT_EQ(body.size(), c.body.size());
    EXPECT_TRUE(body == c.body);
    const QByteArray line = nextLine();  // the host's line for this answer
    const QList<QByteArray> fields = line.trimmed().split(' ');
    ASSERT_EQ(fields.size(), 2) << line.toStdString();
    EXPECT_EQ(fields[0], QByteArray(c.path));
    EXPECT_LE(fields[1].toLongLong(), bound + 1 + slack);
    printf("%s: the host got %s bytes out\n", c.path, fields[1].constData());
  }
  host.kill();
  host.waitForFinished();
}

}  // namespace
}  // namespace dlna
