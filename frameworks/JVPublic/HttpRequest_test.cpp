/*
 * Runs the subtitle client against an HTTP server in the same process and checks what reaches the
 * notification centre, the log and the disk. A test sets the server's handler, starts a post or
 * download, then turns the event loop until the expected number of notifications has arrived.
 * Client transfers and server sockets share that one loop, so nothing moves while a test merely
 * computes or asserts. The service host setting leads the endpoint URLs to the local server, while
 * download URLs are built from its port directly. Where a test must show that nothing was
 * announced, a later request that does announce something marks the point at which to count.
 */
#include "JVPublic/HttpRequest.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/DefaultsStore.h"
#include "platform/NotificationCenter.h"
#include "platform/testing/FakeSystemLog.h"
#include "platform/testing/TestHome.h"

namespace {

using namespace std::chrono_literals;

// Runs the event loop until `done` holds. The bound only keeps a broken
// build from hanging; nothing is measured against it.
bool runUntil(const std::function<bool()>& done) {
  // The condition is tested before the bound, so one that already holds returns true without
  // running the loop, and one that becomes true in the last pass still counts.
  QDeadlineTimer bound(60s);
  while (!done()) {
    if (bound.hasExpired()) return false;
    // The 50 ms limit brings control back here, so the condition and the bound are looked at again
    // even while events keep coming.
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
  }
  return true;
}

// A one-request-per-connection HTTP server on 127.0.0.1, run by the test's
// own event loop. The handler answers each request, or gives none to leave
// the client waiting for ever.
class FakeHttpServer {
 public:
  // The path is kept as it stood on the request line, percent escapes included, so a test can
  // compare it with the URL text it posted.
  struct Request {
    QByteArray method;
    QByteArray path;
    QByteArray contentType;
    QByteArray body;
  };
  struct Response {
    int status = 200;
    QByteArray body;
  };
  using Handler = std::function<std::optional<Response>(const Request&)>;

  FakeHttpServer() {
    // Port 0 lets the system pick a free port, so servers alive at the same time do not collide;
    // port() gives the number chosen.
    EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
    // Each signal drains all waiting connections; nextPendingConnection returns null when none is
    // left, which ends the loop.
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) accept(socket);
    });
  }

  // The sockets are the server's children and go with it, after the
  // members their handlers write to; one still open would announce its
  // disconnection into those. They go first, with their handlers cut.
  ~FakeHttpServer() {
    // findChildren returns a list of its own, so deleting sockets does not disturb the loop. A
    // socket already handed to deleteLater may still be among them; deleting it here also drops
    // its pending deferred deletion.
    for (QTcpSocket* socket : server_.findChildren<QTcpSocket*>()) {
      socket->disconnect();
      delete socket;
    }
  }
  // The connected lambdas hold this, so a server has to stay at one address for its whole life.
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  quint16 port() const { return server_.serverPort(); }
  // The handler runs inside the event loop. Several tests pass lambdas that capture locals by
  // reference, so the loop must not serve requests once those locals are gone.
  void setHandler(Handler handler) { handler_ = std::move(handler); }
  // This is the live vector: another request may reallocate it, so an element reference must not
  // be kept across a further run of the event loop.
  const std::vector<Request>& requests() const { return requests_; }
  // Paths of the requests whose connection the client has closed after
  // reading the whole answer.
  const std::vector<QByteArray>& closedAfterAnswer() const { return closedAfterAnswer_; }

 private:
  // Serves one connection. Its state, the bytes so far and the path once answered, sits in shared
  // pointers held by the two lambdas, and goes when the socket and its connections go.
  void accept(QTcpSocket* socket) {
    auto buffer = std::make_shared<QByteArray>();
    auto answeredPath = std::make_shared<std::optional<QByteArray>>();
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer, answeredPath] {
      buffer->append(socket->readAll());
      const qsizetype headerEnd = buffer->indexOf("\r\n\r\n");
      // A request may arrive in any number of pieces. Until the blank line is in, the next
      // readyRead tries again with the longer buffer; once an answer has been written, later bytes
      // are ignored.
      if (headerEnd < 0 || answeredPath->has_value()) return;
      // Splitting at the line feed leaves a carriage return on each line, which trimmed() removes.
      // value() gives an empty array for a missing element, so a malformed request line yields
      // empty fields instead of an index out of range.
      const QList<QByteArray> lines = buffer->left(headerEnd).split('\n');
      const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
      Request request{requestLine.value(0), requestLine.value(1), {}, {}};
      // Stays 0 when the header is absent, so a GET without a body is complete at the blank line.
      qsizetype contentLength = 0;
      for (const QByteArray& line : lines.mid(1)) {
        const qsizetype colon = line.indexOf(':');
        // HTTP field names ignore case, so they are lowered before being compared.
        const QByteArray field = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (field == "content-length") contentLength = value.toLongLong();
        if (field == "content-type") request.contentType = value;
      }
      // The 4 is the length of the blank-line separator. With the separator at offset 100 and a
      // content length of 8, the request is complete at 112 bytes; with fewer, the handler is not
      // called yet.
      if (buffer->size() < headerEnd + 4 + contentLength) return;
      request.body = buffer->mid(headerEnd + 4, contentLength);
      // Recorded before the handler is asked, so a request that is never answered is counted as
      // well.
      requests_.push_back(request);
      // Without a handler a request gets a 404 with an empty body.
      const std::optional<Response> response = handler_ ? handler_(request) : Response{404, {}};
      if (!response) return;  // never answer
      *answeredPath = request.path;
      // The exact length lets the client know when the answer is whole, and "Connection: close"
      // has it close its end afterwards. The server does not close the socket itself, so a
      // recorded disconnection comes from the client.
      socket->write("HTTP/1.1 " + QByteArray::number(response->status) + " Answer\r\n" +
                    "Content-Type: application/json\r\nConnection: close\r\n" + "Content-Length: " +
                    QByteArray::number(response->body.size()) + "\r\n\r\n" + response->body);
    });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket, answeredPath] {
      // A client that gives up on a silent server disconnects too, but without an answered path it
      // is not recorded.
      if (answeredPath->has_value()) closedAfterAnswer_.push_back(**answeredPath);
      socket->deleteLater();
    });
  }

  QTcpServer server_;
  Handler handler_;
  std::vector<Request> requests_;
  std::vector<QByteArray> closedAfterAnswer_;
};

// Records the five notifications of the subtitle client.
class NotificationSpy {
 public:
  NotificationSpy() {
    for (const QString& name :
         {HttpRequest::kGetSubtitleListSuccess, HttpRequest::kGetSubtitleListDataEmpty,
          HttpRequest::kGetSubtitleListFail, HttpRequest::kDownloadFileSuccess,
          HttpRequest::kDownloadFileFail}) {
      tokens_.push_back(jv::NotificationCenter::defaultCenter().addObserver(
          name, [this](const jv::Notification& n) {
            // The lock keeps the spy independent of the thread on which a notification is
            // delivered.
            std::lock_guard<std::mutex> guard(mutex_);
            received_.push_back(n);
          }));
    }
  }
  // The observers hold this, so they must be removed before the members they write to are gone.
  ~NotificationSpy() {
    for (jv::NotificationCenter::Token token : tokens_)
      jv::NotificationCenter::defaultCenter().removeObserver(token);
  }

  // Returns a copy, so a test can keep and index the result while more notifications arrive.
  std::vector<jv::Notification> received() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return received_;
  }
  // Runs the event loop until `count` notifications have arrived in all.
  std::vector<jv::Notification> waitFor(size_t count) const {
    // The count is the total since the spy was made, not the number of new ones: a second
    // operation waits for 2. If the bound runs out, the expectation fails but the test goes on,
    // and the list returned may be shorter than asked for.
    EXPECT_TRUE(runUntil([&] { return received().size() >= count; })) << "no notification";
    return received();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<jv::Notification> received_;
  std::vector<jv::NotificationCenter::Token> tokens_;
};

QString baseOf(quint16 port) { return QStringLiteral("http://127.0.0.1:%1").arg(port); }

void pointServiceAt(quint16 port) {
  // The setting takes "host:port" without a scheme. It must be in place before matchURL() or
  // searchURL() is called, since the URL text is fixed from then on.
  jv::DefaultsStore::standard().set(HttpRequest::kServiceHostKey,
                                    QStringLiteral("127.0.0.1:%1").arg(port));
}

// A port on which nothing listens.
quint16 closedPort() {
  QTcpServer probe;
  EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
  // Read before close(), because a server that no longer listens reports port 0.
  const quint16 port = probe.serverPort();
  probe.close();
  return port;
}

// The server goes while a client still holds a connection it has answered,
// as a fixture's does when the client's close has not been read yet. An
// earlier client has closed its own, so the server has recorded one close.
TEST(FakeHttpServerTest, GoesWhileAnAnsweredClientStillHoldsItsConnection) {
  const auto ask = [](QTcpSocket& client, quint16 port, const QByteArray& path) {
    client.connectToHost(QHostAddress::LocalHost, port);
    // The connection need not stand yet: the socket buffers the bytes and sends them once it is
    // connected.
    client.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray answer;
    EXPECT_TRUE(runUntil([&] {
      // The answer may come in pieces, so they are gathered until the blank line and the two-byte
      // body are both in.
      answer += client.readAll();
      return answer.endsWith("\r\n\r\n{}");
    }));
    return answer;
  };
  // Declared outside the block so that it outlives the server: its connection is still open when
  // the server's destructor runs.
  QTcpSocket held;
  {
    FakeHttpServer server;
    server.setHandler([](const FakeHttpServer::Request&) {
      return FakeHttpServer::Response{200, "{}"};
    });
    QTcpSocket closed;
    EXPECT_TRUE(ask(closed, server.port(), "/closed").startsWith("HTTP/1.1 200 "));
    closed.close();
    // Waiting for the close to be recorded before the second client connects makes the order
    // certain, so the list checked below can only start with "/closed".
    ASSERT_TRUE(runUntil([&] { return !server.closedAfterAnswer().empty(); }));
    EXPECT_TRUE(ask(held, server.port(), "/held").startsWith("HTTP/1.1 200 "));
    EXPECT_EQ(server.requests().size(), 2u);
    // The held client was answered as well, but has not disconnected, so its path is missing here.
    EXPECT_EQ(server.closedAfterAnswer(), std::vector<QByteArray>{"/closed"});
  }
}

TEST(HttpRequestServiceHostTest, EndpointsFollowTheHostSetting) {
  // The first two expectations rest on a defaults store without a host setting, so the home is set
  // up before anything is read.
  jv::testing::TestHome home;
  EXPECT_EQ(HttpRequest::matchURL(), "http://subtitle.jivcloud.com:8000/submatch");
  EXPECT_EQ(HttpRequest::searchURL(), "http://subtitle.jivcloud.com:8000/search.json/mname=");

  // No endpoint is cached: each change shows in the next call. A host without a port gets 8000,
  // and one that names a port keeps its own.
  jv::DefaultsStore::standard().set(HttpRequest::kServiceHostKey,
                                    QStringLiteral("subs.example.org"));
  EXPECT_EQ(HttpRequest::matchURL(), "http://subs.example.org:8000/submatch");

  jv::DefaultsStore::standard().set(HttpRequest::kServiceHostKey, QStringLiteral("127.0.0.1:4321"));
  EXPECT_EQ(HttpRequest::searchURL(), "http://127.0.0.1:4321/search.json/mname=");
}

class HttpRequestTest : public ::testing::Test {
 protected:
  // The body runs after all members are built, so the test home exists before the setting is
  // written and the server already has its port.
  HttpRequestTest() { pointServiceAt(server_.port()); }

  QString subtitleFolder() const { return home_.dataHome() + "/JivPlayer/Subtitle"; }
  // Hidden and system entries are listed too, so a staged file left under a dotted name would show
  // up. Sorting by name lets two listings be compared directly.
  static QStringList entriesOf(const QString& folder) {
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
  }

  // The order matters: members are destroyed in reverse, so the client goes first, ending its
  // requests while the spy and the server still exist.
  jv::testing::TestHome home_;
  FakeHttpServer server_;
  NotificationSpy spy_;
  HttpRequest client_;
};

// ---- Subtitle lists ----------------------------------------------------

struct ListAnswerCase {
  // Becomes the last part of the test's name, so it may hold only letters, digits and underscores
  // and must be unique in the table.
  const char* name;
  int status;
  QByteArray answer;
  bool usable;  // SUCCESS for both endpoints; else DATAEMPTY (match) / FAIL (search)
};

class HttpRequestListTest : public HttpRequestTest,
                            public ::testing::WithParamInterface<ListAnswerCase> {};

TEST_P(HttpRequestListTest, AnswerIsAnnouncedByEndpoint) {
  const ListAnswerCase& row = GetParam();
  server_.setHandler([&](const FakeHttpServer::Request&) {
    return FakeHttpServer::Response{row.status, row.answer};
  });

  client_.httpPost(HttpRequest::matchURL(), QStringLiteral("hash=abc"));
  // Waiting for the first announcement before posting again ties index 0 to the match and index 1
  // to the search.
  const jv::Notification match = spy_.waitFor(1).at(0);
  client_.httpPost(HttpRequest::searchURL() + "Movie", QString());
  const jv::Notification search = spy_.waitFor(2).at(1);

  if (row.usable) {
    const QVariantMap whole =
        QJsonDocument::fromJson(HttpRequest::replaceNotUtf8Char(row.answer).value())
            .object()
            .toVariantMap();
    EXPECT_EQ(match.name, HttpRequest::kGetSubtitleListSuccess);
    EXPECT_EQ(match.object.toMap(), whole);
    EXPECT_EQ(search.name, HttpRequest::kGetSubtitleListSuccess);
    EXPECT_EQ(search.object.toMap(), whole);
  } else {
    EXPECT_EQ(match.name, HttpRequest::kGetSubtitleListDataEmpty);
    EXPECT_EQ(search.name, HttpRequest::kGetSubtitleListFail);
    // An invalid QVariant means that no object was attached, which is different from an empty map.
    EXPECT_FALSE(match.object.isValid());
    EXPECT_FALSE(search.object.isValid());
  }
  EXPECT_TRUE(match.userInfo.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Answers, HttpRequestListTest,
    ::testing::Values(
        ListAnswerCase{
            "FirstNonEmptySurlAfterAnEmptyOne", 200,
            R"({"sublist":[{"surl":""},{"surl":"http://s/a.srt","lang":"en"}],"total":2})", true},
        ListAnswerCase{"EntriesOfOtherShapesSkipped", 200,
                       R"({"sublist":["x",{"surl":7},{"surl":"http://s/b.ass"}]})", true},
        ListAnswerCase{"InvalidUtf8RepairedBeforeParsing", 200,
                       "{\"sublist\":[{\"surl\":\"http://s/a\xC3\"}]}", true},
        ListAnswerCase{"OnlyLinksToLocalFiles", 200,
                       R"({"sublist":[{"surl":"file:///etc/passwd"},{"surl":"/tmp/a.srt"}]})",
                       false},
        ListAnswerCase{
            "OtherSchemesAndTextSkipped", 200,
            R"({"sublist":[{"surl":"ftp://s/a.srt"},{"surl":"not a link"},{"surl":"HTTPS://s/b.srt"}]})",
            true},
        ListAnswerCase{"ListUnderAnErrorStatusStillRead", 500,
                       R"({"sublist":[{"surl":"http://s/c.srt"}]})", true},
        ListAnswerCase{"OnlyEmptySurl", 200, R"({"sublist":[{"surl":""}]})", false},
        ListAnswerCase{"SurlNotText", 200, R"({"sublist":[{"surl":1}]})", false},
        ListAnswerCase{"EmptySublist", 200, R"({"sublist":[]})", false},
        ListAnswerCase{"SublistNotAnArray", 200, R"({"sublist":{"surl":"http://s/a.srt"}})", false},
        ListAnswerCase{"TopLevelArray", 200, R"([{"sublist":[{"surl":"http://s/a.srt"}]}])", false},
        ListAnswerCase{"EmptyObject", 200, "{}", false},
        ListAnswerCase{"NotJson", 200, "<html>busy</html>", false},
        ListAnswerCase{"EmptyBody", 200, "", false},
        ListAnswerCase{"ErrorPage", 404, "not here", false}),
    [](const ::testing::TestParamInfo<ListAnswerCase>& info) {
      return std::string(info.param.name);
    });

TEST_F(HttpRequestTest, PostSendsTheBodyAsUtf8ToTheGivenUrl) {
  server_.setHandler([](const FakeHttpServer::Request&) {
    return FakeHttpServer::Response{200, "{}"};
  });
  client_.httpPost(HttpRequest::searchURL() + QStringLiteral("Am%C3%A9lie"),
                   QStringLiteral("name=字幕"));
  // The empty object holds no list, so a failure is announced; here it only tells that the
  // exchange is over.
  spy_.waitFor(1);
  ASSERT_EQ(server_.requests().size(), 1u);
  const FakeHttpServer::Request& request = server_.requests()[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/search.json/mname=Am%C3%A9lie");
  // Each of the two characters takes three bytes in UTF-8, so with "name=" the body is 11 bytes
  // long.
  EXPECT_EQ(request.body, QStringLiteral("name=字幕").toUtf8());
}

TEST_F(HttpRequestTest, UnparsableAnswerIsLogged) {
  auto log = std::make_shared<jv::testing::FakeSystemLog>();
  jv::SystemLog::install(log);
  server_.setHandler([](const FakeHttpServer::Request&) {
    return FakeHttpServer::Response{200, "not json"};
  });
  client_.httpPost(HttpRequest::matchURL(), QString());
  spy_.waitFor(1);
  // Nothing waits for the log separately, so the entry must have been written by the time the
  // notification arrives. Exactly one is expected.
  ASSERT_EQ(log->entries().size(), 1u);
  EXPECT_TRUE(log->entries()[0].message.startsWith("httpPost "))
      << log->entries()[0].message.toStdString();
}

TEST_F(HttpRequestTest, AnswerFromAnotherUrlIsDropped) {
  server_.setHandler([](const FakeHttpServer::Request&) {
    // The answer holds a usable list on purpose: only the URL it came from can be the reason for
    // dropping it.
    return FakeHttpServer::Response{200, R"({"sublist":[{"surl":"http://s/a.srt"}]})"};
  });
  client_.httpPost(baseOf(server_.port()) + "/elsewhere", QString());
  // Once the client has read the whole answer and closed the connection,
  // its completion is queued ahead of anything that follows.
  ASSERT_TRUE(runUntil([&] { return !server_.closedAfterAnswer().empty(); }));
  // This post serves as the marker: its success must be the first notification, and the only one.
  client_.httpPost(HttpRequest::matchURL(), QString());

  const std::vector<jv::Notification> received = spy_.waitFor(1);
  // One more turn of the loop gives a stray notification the chance to arrive before the count.
  QCoreApplication::processEvents();
  ASSERT_EQ(spy_.received().size(), 1u);
  EXPECT_EQ(received[0].name, HttpRequest::kGetSubtitleListSuccess);
}

// ---- Transport failures --------------------------------------------------

struct TransportFailureCase {
  const char* name;
  bool serverListens;  // false: connection refused; true: accepted, never answered
};

class HttpRequestTransportTest : public ::testing::TestWithParam<TransportFailureCase> {
 protected:
  HttpRequestTransportTest() {
    server_.setHandler([](const FakeHttpServer::Request&) { return std::nullopt; });
    // In the refused case the fixture's server still runs, but the client is sent to another port
    // where nobody listens.
    port_ = GetParam().serverListens ? server_.port() : closedPort();
    pointServiceAt(port_);
    // The log's member initializer has run before this body, so the pointer is already set.
    jv::SystemLog::install(log_);
  }

  jv::testing::TestHome home_;
  FakeHttpServer server_;
  NotificationSpy spy_;
  quint16 port_ = 0;
  std::shared_ptr<jv::testing::FakeSystemLog> log_ = std::make_shared<jv::testing::FakeSystemLog>();
  // Short time-outs: the silent server is given up on quickly.
  HttpRequest client_{HttpRequest::Timeouts{200ms, 200ms}};
};

TEST_P(HttpRequestTransportTest, PostFailsAndLogsTheErrorCode) {
  client_.httpPost(HttpRequest::matchURL(), QStringLiteral("hash=abc"));
  const std::vector<jv::Notification> received = spy_.waitFor(1);
  EXPECT_EQ(received[0].name, HttpRequest::kGetSubtitleListFail);
  ASSERT_EQ(log_->entries().size(), 1u);
  const QString line = log_->entries()[0].message;
  const QString prefix = QStringLiteral("[QJHttpRequest httpAsyncPost] errcode = ");
  ASSERT_TRUE(line.startsWith(prefix)) << line.toStdString();
  bool numeric = false;
  // toInt accepts the text only if the whole rest of the line is a number, and reports through the
  // flag. Checking both tells a real code from the 0 that a failed conversion also returns.
  EXPECT_NE(line.mid(prefix.size()).toInt(&numeric), 0);
  EXPECT_TRUE(numeric);
}

TEST_P(HttpRequestTransportTest, DownloadFailsAndLeavesTheTargetAlone) {
  const QString target = home_.dataHome() + "/JivPlayer/Subtitle/movie.srt";
  // An older file is put in place first, so the test can tell whether a failed download touches
  // what was stored before.
  jv::testing::TestHome::writeFile(target, "old");
  client_.setStrSaveName("movie.srt");
  client_.downloadFile(baseOf(port_) + "/files/movie.srt");
  const std::vector<jv::Notification> received = spy_.waitFor(1);
  EXPECT_EQ(received[0].name, HttpRequest::kDownloadFileFail);
  EXPECT_EQ(jv::testing::TestHome::readFile(target), "old");
}

INSTANTIATE_TEST_SUITE_P(Failures, HttpRequestTransportTest,
                         ::testing::Values(TransportFailureCase{"ConnectionRefused", false},
                                           TransportFailureCase{"ServerNeverAnswers", true}),
                         [](const ::testing::TestParamInfo<TransportFailureCase>& info) {
                           return std::string(info.param.name);
                         });

// ---- Downloads -----------------------------------------------------------

TEST_F(HttpRequestTest, DownloadCreatesTheFolderThenReplacesTheFile) {
  // The handler captures this by reference, so assigning new text further down changes what the
  // second download receives.
  QByteArray content = "1\n00:00:01,000 --> 00:00:02,000\nfirst\n";
  server_.setHandler([&](const FakeHttpServer::Request&) {
    return FakeHttpServer::Response{200, content};
  });
  const QString target = subtitleFolder() + "/movie.srt";
  client_.setStrSaveName("movie.srt");

  client_.downloadFile(baseOf(server_.port()) + "/files/a.srt");
  std::vector<jv::Notification> received = spy_.waitFor(1);
  EXPECT_EQ(received[0].name, HttpRequest::kDownloadFileSuccess);
  EXPECT_EQ(received[0].object.toString(), target);
  EXPECT_EQ(jv::testing::TestHome::readFile(target), content);

  content = "1\n00:00:01,000 --> 00:00:02,000\nsecond, longer than the first\n";
  // The save name is still in force from the first download. The URL ends in "b.srt", yet the file
  // is again "movie.srt": the name comes from the setting, not from the link.
  client_.downloadFile(baseOf(server_.port()) + "/files/b.srt");
  received = spy_.waitFor(2);
  EXPECT_EQ(received[1].name, HttpRequest::kDownloadFileSuccess);
  EXPECT_EQ(jv::testing::TestHome::readFile(target), content);
  // Nothing staged is left behind.
  EXPECT_EQ(entriesOf(subtitleFolder()), QStringList{"movie.srt"});
}

TEST_F(HttpRequestTest, DownloadWithAnErrorStatusFails) {
  server_.setHandler([](const FakeHttpServer::Request&) {
    return FakeHttpServer::Response{404, "<html>gone</html>"};
  });
  client_.setStrSaveName("movie.srt");
  client_.downloadFile(baseOf(server_.port()) + "/files/missing.srt");
  // A status of 404 fails a download although its body arrived whole, unlike a post, whose error
  // body is read as the answer.
  EXPECT_EQ(spy_.waitFor(1)[0].name, HttpRequest::kDownloadFileFail);
  EXPECT_FALSE(QFileInfo::exists(subtitleFolder() + "/movie.srt"));
}

TEST_F(HttpRequestTest, UnsafeSaveNamesAreRefused) {
  server_.setHandler([](const FakeHttpServer::Request&) {
    return FakeHttpServer::Response{200, "payload"};
  });
  const QString store = home_.dataHome() + "/JivPlayer";
  jv::testing::TestHome::writeFile(subtitleFolder() + "/keep.srt", "kept");
  // This is where "../escape.srt" leads from the Subtitle folder, and also where the absolute path
  // in the list points, so a name that got through would overwrite it.
  jv::testing::TestHome::writeFile(store + "/escape.srt", "outside");
  const QStringList storeBefore = entriesOf(store);

  const QStringList names = {
      "", ".", "..", "../escape.srt", "../../escape.srt", "a/b.srt", store + "/escape.srt"};
  for (const QString& name : names) {
    SCOPED_TRACE(name.toStdString());
    // Taken before each round, since the spy keeps counting through the whole loop.
    const size_t before = spy_.received().size();
    client_.setStrSaveName(name);
    client_.downloadFile(baseOf(server_.port()) + "/files/x.srt");
    // Each download must end before the next name is set, because the name is read on completion;
    // setting it earlier would judge this download by the wrong name.
    const std::vector<jv::Notification> received = spy_.waitFor(before + 1);
    EXPECT_EQ(received.back().name, HttpRequest::kDownloadFileFail);
  }
  EXPECT_EQ(entriesOf(subtitleFolder()), QStringList{"keep.srt"});
  EXPECT_EQ(jv::testing::TestHome::readFile(subtitleFolder() + "/keep.srt"), "kept");
  EXPECT_EQ(entriesOf(store), storeBefore);
  EXPECT_EQ(jv::testing::TestHome::readFile(store + "/escape.srt"), "outside");
  // "../../escape.srt" would land in this folder, one level above the store, so it must hold
  // nothing new.
  EXPECT_EQ(entriesOf(home_.dataHome()), QStringList{"JivPlayer"});
}

TEST_F(HttpRequestTest, FolderAtTheTargetSurvives) {
  server_.setHandler([](const FakeHttpServer::Request&) {
    return FakeHttpServer::Response{200, "payload"};
  });
  jv::testing::TestHome::writeFile(subtitleFolder() + "/Keep/inside.srt", "inside");
  client_.setStrSaveName("Keep");
  client_.downloadFile(baseOf(server_.port()) + "/files/x.srt");
  EXPECT_EQ(spy_.waitFor(1)[0].name, HttpRequest::kDownloadFileFail);
  // Both the folder and the file inside it are checked, since replacing the target could otherwise
  // have removed a whole tree.
  EXPECT_TRUE(QFileInfo(subtitleFolder() + "/Keep").isDir());
  EXPECT_EQ(jv::testing::TestHome::readFile(subtitleFolder() + "/Keep/inside.srt"), "inside");
}

TEST_F(HttpRequestTest, FolderThatCannotBeMadeFailsTheDownload) {
  server_.setHandler([](const FakeHttpServer::Request&) {
    return FakeHttpServer::Response{200, "payload"};
  });
  // A file where the Subtitle folder belongs.
  jv::testing::TestHome::writeFile(subtitleFolder(), "not a folder");
  client_.setStrSaveName("movie.srt");
  client_.downloadFile(baseOf(server_.port()) + "/files/x.srt");
  EXPECT_EQ(spy_.waitFor(1)[0].name, HttpRequest::kDownloadFileFail);
  // The file blocking the way must not be removed to make room for the folder.
  EXPECT_EQ(jv::testing::TestHome::readFile(subtitleFolder()), "not a folder");
}

TEST_F(HttpRequestTest, OnlyWebLinksAreDownloaded) {
  const QString secret = home_.root() + "/secret.txt";
  jv::testing::TestHome::writeFile(secret, "private");
  client_.setStrSaveName("movie.srt");
  // The file exists and is readable, so the failure comes from the scheme and not from a missing
  // source. The data link after it would need no server either.
  client_.downloadFile(QUrl::fromLocalFile(secret).toString());
  client_.downloadFile(QStringLiteral("data:text/plain,abc"));
  const std::vector<jv::Notification> received = spy_.waitFor(2);
  EXPECT_EQ(received[0].name, HttpRequest::kDownloadFileFail);
  EXPECT_EQ(received[1].name, HttpRequest::kDownloadFileFail);
  EXPECT_FALSE(QFileInfo::exists(subtitleFolder() + "/movie.srt"));
}

TEST_F(HttpRequestTest, DownloadPastTheSizeCapFails) {
  // The cap is 16 * 1024 * 1024 = 16777216 bytes, and this is one byte more, the smallest size
  // that has to fail.
  const QByteArray huge(HttpRequest::kMaxDownloadBytes + 1, 'x');
  server_.setHandler([&](const FakeHttpServer::Request&) {
    return FakeHttpServer::Response{200, huge};
  });
  client_.setStrSaveName("movie.srt");
  client_.downloadFile(baseOf(server_.port()) + "/files/huge.srt");
  EXPECT_EQ(spy_.waitFor(1)[0].name, HttpRequest::kDownloadFileFail);
  EXPECT_FALSE(QFileInfo::exists(subtitleFolder() + "/movie.srt"));
}

TEST_F(HttpRequestTest, UnparsableDownloadUrlDoesNothing) {
  server_.setHandler([](const FakeHttpServer::Request&) {
    return FakeHttpServer::Response{200, "payload"};
  });
  client_.setStrSaveName("movie.srt");
  // An empty text and one with a space in the host both fail to parse as a URL, so neither may
  // start a transfer or announce anything.
  client_.downloadFile(QString());
  client_.downloadFile(QStringLiteral("http://exa mple.com/a b.srt"));
  // The marker: as the first and only notification is this one's success and the server saw a
  // single request, the two calls before it did nothing.
  client_.downloadFile(baseOf(server_.port()) + "/files/x.srt");
  spy_.waitFor(1);
  QCoreApplication::processEvents();
  ASSERT_EQ(spy_.received().size(), 1u);
  EXPECT_EQ(spy_.received()[0].name, HttpRequest::kDownloadFileSuccess);
  EXPECT_EQ(server_.requests().size(), 1u);
}

// ---- Byte repair ---------------------------------------------------------

TEST(HttpRequestRepairTest, RepairsLikeCommonAndKeepsNone) {
  // C3 A9 is a valid pair and stays. F0 9F 98 80 is a four-byte sequence, which is not kept, so it
  // gives four 'A'. E2 82 lacks its third byte and gives two, while the space after it survives.
  // Ten bytes go in and ten come out.
  const QByteArray broken = "a\xC3\xA9\xF0\x9F\x98\x80\xE2\x82\x20";
  // The literal is split because a hex escape takes in every hex digit that follows: joined, the
  // 'A's would become part of the escape for A9.
  EXPECT_EQ(HttpRequest::replaceNotUtf8Char(broken), QByteArray("a\xC3\xA9"
                                                                "AAAA"
                                                                "AA "));
  EXPECT_EQ(HttpRequest::replaceNotUtf8Char(std::nullopt), std::nullopt);
}

}  // namespace
