// The exchanges' host lookup ahead of Qt: a name that is not found fails
// the exchange before Qt (and its TLS backend) ever sees the request; a
// found name and an address reach the service.
#include "Subtitle/SubtitleHttp.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QHttpMultiPart>
#include <QTemporaryDir>
#include <QTimer>

#include "Subtitle/SubtitleTestSupport_test_util.h"

namespace {

using namespace subtitle_testing;

// Whether Qt has loaded a TLS backend plugin into this process.
bool tlsBackendLoaded() {
  QFile maps(QStringLiteral("/proc/self/maps"));
  if (!maps.open(QIODevice::ReadOnly)) return true;
  return maps.readAll().contains("/plugins/tls/");
}

// The host names the lookup was asked for; each answered with `answer`
// (empty: found) or, when `answer` is null, by the real lookup.
struct RecordingResolve {
  explicit RecordingResolve(std::optional<QString> answer) {
    saved_ = subtitle_http::resolveHost;
    subtitle_http::resolveHost = [this, answer, real = saved_](
                                     const QString& host,
                                     std::function<void(const QString&)> found) {
      asked << host;
      if (!answer) return real(host, std::move(found));
      QTimer::singleShot(0, [answer, found = std::move(found)] { found(*answer); });
    };
  }
  ~RecordingResolve() { subtitle_http::resolveHost = saved_; }
  QStringList asked;

 private:
  subtitle_http::Resolve saved_;
};

enum class Kind { send, multipart, download };

// Starts one exchange of `kind` to `url` and waits for its answer.
subtitle_http::Answer exchange(Kind kind, const QUrl& url, QIODevice* sink = nullptr) {
  std::optional<subtitle_http::Answer> answer;
  auto done = [&](const subtitle_http::Answer& a) { answer = a; };
  switch (kind) {
    case Kind::send:
      subtitle_http::send(QNetworkRequest(url), "GET", QByteArray(), done);
      break;
    case Kind::multipart: {
      auto* parts = new QHttpMultiPart(QHttpMultiPart::FormDataType);
      QHttpPart part;
      part.setHeader(QNetworkRequest::ContentDispositionHeader, "form-data; name=\"a\"");
      part.setBody("b");
      parts->append(part);
      subtitle_http::sendMultipart(QNetworkRequest(url), parts, done);
      break;
    }
    case Kind::download:
      subtitle_http::download(url, sink, done);
      break;
  }
  EXPECT_FALSE(answer) << "answered inside the call";
  EXPECT_TRUE(waitFor([&] { return answer.has_value(); }));
  return answer.value_or(subtitle_http::Answer{});
}

// In a process of its own, so that no other test has loaded the backend:
// each kind of exchange to a host that is not found fails with the lookup's
// words, and Qt never loads its TLS backend for it.
TEST(SubtitleHttpDeathTest, HostNotFoundFailsBeforeQtLoadsItsTlsBackend) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (tlsBackendLoaded()) std::_Exit(10);
        RecordingResolve resolve(QStringLiteral("Host subtitles.invalid not found"));
        QTemporaryDir folder;
        QFile sink(folder.filePath("body"));
        if (!sink.open(QIODevice::WriteOnly)) std::_Exit(11);
        int kinds = 0;
        for (Kind kind : {Kind::send, Kind::multipart, Kind::download}) {
          const auto answer =
              exchange(kind, QUrl("https://subtitles.invalid/oracle/subtitle"), &sink);
          if (answer.transportOk || answer.error != "Host subtitles.invalid not found")
            std::_Exit(12 + kinds);
          ++kinds;
        }
        if (resolve.asked.size() != 3) std::_Exit(20);
        std::_Exit(tlsBackendLoaded() ? 21 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(SubtitleHttp, FoundNamesAndAddressesReachTheService) {
  FakeService service;
  QJsonArray records{recordJson("G", "one.srt", 1)};
  service.setMode(QJsonObject{{"records", records}});
  struct Case {
    QString host;
    std::optional<QString> lookup;  // the lookup's answer; none: the real one
    QStringList asked;              // one entry per exchange looked up
  };
  const Case cases[] = {
      // A name: looked up (by the machine's hosts file), then connected.
      {"localhost", std::nullopt, {"localhost", "localhost", "localhost"}},
      // An address: no lookup, even one that would fail.
      {"127.0.0.1", QStringLiteral("Host 127.0.0.1 not found"), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host.toStdString());
    RecordingResolve resolve(c.lookup);
    QTemporaryDir folder;
    QFile sink(folder.filePath("body"));
    ASSERT_TRUE(sink.open(QIODevice::WriteOnly));
    const QString origin = QStringLiteral("https://%1:%2").arg(c.host).arg(service.port);
    for (Kind kind : {Kind::send, Kind::multipart, Kind::download}) {
      const auto answer = exchange(kind, QUrl(origin + "/oracle/subtitle?gcid=G"), &sink);
      EXPECT_TRUE(answer.transportOk) << answer.error.toStdString();
      EXPECT_EQ(answer.status, 200);
    }
    EXPECT_EQ(resolve.asked, c.asked);
  }
  EXPECT_EQ(service.requestsTo("/oracle/subtitle").size(), 6u);
}

}  // namespace
