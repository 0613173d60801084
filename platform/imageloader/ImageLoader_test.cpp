// The loader against a python3 http.server that serves a PNG, a slow PNG
// and a 404, and counts what it is asked for.
#include "platform/imageloader/ImageLoader.h"

#include <gtest/gtest.h>

#include <QNetworkReply>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "platform/SharedInstance.h"

namespace {

// Run by python3 with -c, with the PNG's path as its argument. Port 0 lets the system pick a free
// port, which is printed and flushed once the socket listens. Requests are counted by full path,
// query included: /count/slow.png?x=1 answers with the count of /slow.png?x=1, while the question
// itself is counted under its own path. Each request has its own thread, so a sleeping /slow reply
// holds up no other, and no-store keeps the pictures out of the disk cache.
constexpr const char* kServer = R"(
import http.server, sys, threading, time
png = open(sys.argv[1], "rb").read()
counts = {}
lock = threading.Lock()
class H(http.server.BaseHTTPRequestHandler):
    def log_message(self, *a): pass
    def do_GET(self):
        with lock: counts[self.path] = counts.get(self.path, 0) + 1
        if self.path.startswith("/count"):
            body = str(counts.get(self.path[len("/count"):], 0)).encode()
            self.send_response(200); self.send_header("Content-Length", str(len(body))); self.end_headers()
            self.wfile.write(body); return
        if self.path.startswith("/missing"):
            self.send_response(404); self.send_header("Content-Length", "0"); self.end_headers(); return
        if self.path.startswith("/slow"): time.sleep(1.5)
        self.send_response(200); self.send_header("Content-Type", "image/png")
        self.send_header("Content-Length", str(len(png))); self.send_header("Cache-Control", "no-store")
        self.end_headers(); self.wfile.write(png)
s = http.server.ThreadingHTTPServer(("127.0.0.1", 0), H)
print(s.server_address[1], flush=True)
s.serve_forever()
)";

// One flat colour, so that the pixel at (0, 0) is enough to tell which picture was shown.
QImage solid(QColor color, int side = 8) {
  QImage image(side, side, QImage::Format_ARGB32);
  image.fill(color);
  return image;
}

class ImageLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    const QString png = dir.filePath("cover.png");
    ASSERT_TRUE(solid(Qt::red, 16).save(png));
    server.setProgram("python3");
    server.setArguments({"-c", kServer, png});
    server.start();
    // The port line is printed only after the server has bound its socket, so its arrival also
    // means that requests can be made.
    ASSERT_TRUE(server.waitForReadyRead(20000));
    port = server.readLine().trimmed().toInt();
    // toInt gives 0 for text that is no number, so a server that printed something else stops the
    // test here.
    ASSERT_GT(port, 0);
    // The cache folder lies in this test's own temporary directory, so no picture from an earlier
    // test can answer a request.
    loader = std::make_unique<jv::ImageLoader>(dir.filePath("cache"));
  }
  void TearDown() override {
    // The loader goes first: its running transfers are dropped while the server and the cache
    // folder are still there.
    loader.reset();
    server.kill();
    server.waitForFinished(5000);
  }
  QUrl url(const QString& path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path));
  }
  // Replies arrive through the event loop of this thread, which qWait keeps running; a plain sleep
  // would never let them in. The condition is asked once more at the end, for a change during the
  // last wait.
  static bool waitFor(const std::function<bool()>& done, int ms = 20000) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) QTest::qWait(20);
    return done();
  }

  QTemporaryDir dir;
  QProcess server;
  int port = 0;
  std::unique_ptr<jv::ImageLoader> loader;
};

TEST_F(ImageLoaderTest, PlaceholderAtOnceThenThePicture) {
  QObject view;
  QList<QColor> shown;
  // A value that no completion gives: success leaves an empty text, so an empty start could not
  // show whether the completion had run.
  QString error = "unset";
  const QImage placeholder = solid(Qt::blue);
  loader->load(
      &view, url("/cover.png"), placeholder, [&](const QImage& i) { shown << i.pixelColor(0, 0); },
      [&](const QImage& i, const QString& e) { error = i.isNull() ? "null" : e; });
  ASSERT_EQ(shown, (QList<QColor>{QColor(Qt::blue)}));
  ASSERT_TRUE(waitFor([&] { return error != "unset"; }));
  EXPECT_EQ(error, "");
  EXPECT_EQ(shown, (QList<QColor>{QColor(Qt::blue), QColor(Qt::red)}));
  // From the memory cache the second time: no request.
  QObject other;
  QImage again;
  // A picture in the memory cache is shown before load returns, after the placeholder, so the red
  // pixel can be checked without waiting.
  loader->load(&other, url("/cover.png"), placeholder, [&](const QImage& i) { again = i; });
  EXPECT_EQ(again.pixelColor(0, 0), QColor(Qt::red));
  EXPECT_EQ(loader->requestsStarted(), 1);
}

TEST_F(ImageLoaderTest, NotFoundEndsWithAnErrorAndNoPicture) {
  QObject view;
  QList<QColor> shown;
  bool called = false;
  QString error;
  loader->load(
      &view, url("/missing.png"), solid(Qt::blue),
      [&](const QImage& i) { shown << i.pixelColor(0, 0); },
      [&](const QImage& i, const QString& e) {
        called = true;
        EXPECT_TRUE(i.isNull());
        error = e;
      });
  ASSERT_TRUE(waitFor([&] { return called; }));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_EQ(shown, (QList<QColor>{QColor(Qt::blue)}));
}

// Links from outside never read local files or other schemes.
TEST_F(ImageLoaderTest, OnlyWebLinksAreFetched) {
  // The file exists and is a readable picture, so only the check of the scheme can make its link
  // fail.
  const QString png = dir.filePath("cover.png");
  for (const QUrl& link :
       {QUrl::fromLocalFile(png), QUrl("qrc:/images/x.png"), QUrl("data:image/png;base64,AA")}) {
    QObject view;
    QImage shown;
    QString error;
    loader->load(
        &view, link, solid(Qt::blue), [&](const QImage& i) { shown = i; },
        [&](const QImage& i, const QString& e) {
          EXPECT_TRUE(i.isNull());
          error = e;
        });
    // No wait is needed: a refused link runs its completion inside load.
    EXPECT_FALSE(error.isEmpty()) << link.toString().toStdString();
    EXPECT_EQ(shown.pixelColor(0, 0), QColor(Qt::blue));
  }
  EXPECT_EQ(loader->requestsStarted(), 0);
}

// A reused view: its slow load ends after it took another cover, and
// neither the picture nor the completion reaches it.
TEST_F(ImageLoaderTest, ANewCoverCancelsTheSlowLoad) {
  QObject view;
  QList<QColor> shown;
  bool completed = false;
  loader->load(
      &view, url("/slow.png"), solid(Qt::blue),
      [&](const QImage& i) { shown << i.pixelColor(0, 0); },
      [&](const QImage&, const QString&) { completed = true; });
  loader->set(&view, solid(Qt::green), [&](const QImage& i) { shown << i.pixelColor(0, 0); });
  // The request still runs and its waiter is still listed, but set gave the view a newer ticket,
  // so the two no longer match.
  EXPECT_FALSE(loader->isLoading(&view));
  // A second view waits for the same slow link to know when it has come.
  QObject witness;
  bool witnessDone = false;
  // It joins the running request behind the first view. Waiters are served in the order they
  // joined, so once the witness is called the first one has been passed over.
  loader->load(&witness, url("/slow.png"), QImage(), {},
               [&](const QImage&, const QString&) { witnessDone = true; });
  ASSERT_TRUE(waitFor([&] { return witnessDone; }));
  QTest::qWait(50);
  EXPECT_FALSE(completed);
  EXPECT_EQ(shown, (QList<QColor>{QColor(Qt::blue), QColor(Qt::green)}));
}

// Two views with one link while it loads: one request, both served.
TEST_F(ImageLoaderTest, TwoViewsWithOneLinkMakeOneRequest) {
  QObject a, b;
  int done = 0;
  // Only real pictures count, so two failed loads could not pass for two served views.
  const auto count = [&](const QImage& i, const QString&) { done += i.isNull() ? 0 : 1; };
  loader->load(&a, url("/slow.png?x=1"), QImage(), {}, count);
  loader->load(&b, url("/slow.png?x=1"), QImage(), {}, count);
  ASSERT_TRUE(waitFor([&] { return done == 2; }));
  EXPECT_EQ(loader->requestsStarted(), 1);
  // The server agrees.
  QObject probe;
  QString answer;
  QNetworkAccessManager net;
  // A separate access manager, so that the question goes past the loader's cache and its request
  // counter.
  QNetworkReply* reply = net.get(QNetworkRequest(url("/count/slow.png?x=1")));
  ASSERT_TRUE(waitFor([&] { return reply->isFinished(); }));
  EXPECT_EQ(reply->readAll(), "1");
  reply->deleteLater();
}

// A destroyed view hears nothing of its load.
TEST_F(ImageLoaderTest, ADestroyedViewIsLeftOut) {
  auto view = std::make_unique<QObject>();
  bool called = false;
  loader->load(view.get(), url("/slow.png?x=2"), QImage(), {},
               [&](const QImage&, const QString&) { called = true; });
  // This clears the waiter's QPointer and removes the view's ticket, while the request goes on for
  // the witness.
  view.reset();
  QObject witness;
  bool witnessDone = false;
  loader->load(&witness, url("/slow.png?x=2"), QImage(), {},
               [&](const QImage&, const QString&) { witnessDone = true; });
  ASSERT_TRUE(waitFor([&] { return witnessDone; }));
  EXPECT_FALSE(called);
}

// The tests' registry drops the shared loader, one a test put in its place
// and one made on first use alike; a parent it was given stays its parent.
TEST(ImageLoaderSharedTest, TheTestsRegistryDropsTheSharedLoader) {
  QTemporaryDir cache;
  // Made without a parent, so resetShared hands it to the application object, as the next check
  // shows.
  jv::ImageLoader::resetShared(std::make_unique<jv::ImageLoader>(cache.path()));
  QPointer<jv::ImageLoader> replacement = &jv::ImageLoader::shared();
  EXPECT_EQ(replacement->parent(), QCoreApplication::instance());
  jv::SharedInstances::resetAll();
  EXPECT_TRUE(replacement.isNull());
  // The first resetAll left the slot empty, so this call makes a loader with the usual cache
  // folder; the one listing must serve for it too.
  QPointer<jv::ImageLoader> made = &jv::ImageLoader::shared();
  jv::SharedInstances::resetAll();
  EXPECT_TRUE(made.isNull());
}

}  // namespace
