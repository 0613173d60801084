// The online service protocol against the fake service: answers that decode
// or not, transport failures, the header set, the query, the upload's parts
// and the gates of vote and close.
#include "Subtitle/SubtitleService.h"

#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <QDateTime>
#include <QUrlQuery>

#include "JVLogger/GlobalLoggers.h"
#include "Subtitle/SubtitleTestSupport_test_util.h"

namespace {

using namespace subtitle_testing;

// Keeps the general logger's lines for the test.
class LogLines : public LogHandler {
 public:
  // Starts at trace level so that no line is dropped for its level before the tests can look at
  // it. The vector is shared with the fixture, which reads it while the logger holds this handler.
  explicit LogLines(std::shared_ptr<std::vector<std::pair<QString, QString>>> lines)
      : LogHandler(Logger::Level::trace), lines_(std::move(lines)) {}
  // The copy shares the pointer, not the lines: whichever clone a copied logger ends up writing
  // through, its lines land in the one vector the fixture searches.
  std::unique_ptr<LogHandler> clone() const override { return std::make_unique<LogLines>(*this); }
  void log(Logger::Level, const QString& message, const Logger::Metadata*, const QString&,
           const QString&, const QString& function, unsigned) const override {
    // This method is const, yet it can append because only the pointer is const, not the vector
    // behind it. The function name goes first and the message second, the order in which the tests
    // unpack each pair.
    lines_->emplace_back(function, message);
  }

 private:
  std::shared_ptr<std::vector<std::pair<QString, QString>>> lines_;
};

// Gives each test a fresh home, fake service and service object, and swaps the global logger for
// one that records. What outlives a test (the logger, the stall timeout, the static list flag) is
// put back in TearDown.
class SubtitleServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The copy must be taken before the next line overwrites the global logger, or TearDown would
    // have nothing to restore and later tests would keep logging into this test's vector.
    saved_ = std::make_unique<Logger>(logger());
    logger() = Logger(logger().label(), std::make_unique<LogLines>(lines));
    // Only the exchanges that are meant to stall may end by the timer.
    subtitle_http::stallTimeout = std::chrono::seconds(20);
  }
  void TearDown() override {
    logger() = *saved_;
    subtitle_http::stallTimeout = std::chrono::seconds(60);
    SubtitleService::subtitleListLoaded = false;
  }

  // Runs one search to its completion; counts completions.
  std::optional<SubtitleService::Records> search(int* completions = nullptr) {
    // Counted rather than flagged, so that a completion called twice shows up as 2 instead of
    // passing as done.
    int count = 0;
    std::optional<SubtitleService::Records> result;
    service.searchSubtitle("MEDIAGCID", "电影 Ünïcode.mkv", 61000,
                           [&](std::optional<SubtitleService::Records> r) {
                             ++count;
                             result = std::move(r);
                           });
    EXPECT_TRUE(waitFor([&] { return count > 0; }));
    QCoreApplication::processEvents();  // a second completion would run here
    if (completions) *completions = count;
    return result;
  }

  // Matches on the start of the message only, because error lines go on with details that vary.
  // The function name is not checked here.
  bool logged(const QString& prefix) const {
    for (auto& [function, message] : *lines) {
      if (message.startsWith(prefix)) return true;
    }
    return false;
  }

  // Members are destroyed in reverse order, so the service goes first, while the fake service and
  // the home directory still exist.
  jv::testing::TestHome home;
  FakeService fake;
  SubtitleService service;
  std::shared_ptr<std::vector<std::pair<QString, QString>>> lines =
      std::make_shared<std::vector<std::pair<QString, QString>>>();
  std::unique_ptr<Logger> saved_;
};

TEST_F(SubtitleServiceTest, SearchAnswersAsTable) {
  const QJsonArray records{recordJson("S1", "a.srt", 0), recordJson("S2", "b.srt", 1, "", {"eng"})};
  // `gives` tells whether the completion gets a value, and `log` is the start of the line expected
  // with it. An error status whose body decodes still gives records, so failure here means an
  // unreadable body or a broken exchange.
  struct Case {
    const char* mode;
    bool gives;
    const char* log;
  } cases[] = {
      {"ok", true, "search Subtitle success: 200"},
      {"error500", true, "search Subtitle success: 500"},  // any status is an answer
      {"nosource", false, "search Subtitle decode error: "},
      {"textsource", false, "search Subtitle decode error: "},
      {"notjson", false, "search Subtitle decode error: "},
      {"silent", false, "search Subtitle error: "},
      {"reset", false, "search Subtitle error: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // Several cases expect the same prefix, so a line left over from the case before could satisfy
    // the check below.
    lines->clear();
    fake.setMode({{"search", c.mode}, {"records", records}});
    // Only the silent case needs the timer to end it, hence 400 ms. The others keep 20 s, so they
    // end by their answer or by the reset.
    subtitle_http::stallTimeout =
        std::string(c.mode) == "silent" ? std::chrono::milliseconds(400) : std::chrono::seconds(20);
    int completions = 0;
    auto result = search(&completions);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(result.has_value(), c.gives);
    if (result) {
      ASSERT_EQ(result->size(), 2u);
      EXPECT_EQ((*result)[1].gcid, "S2");
      EXPECT_EQ((*result)[1].languages, QStringList{"eng"});
      EXPECT_EQ((*result)[0].idx, std::nullopt);
    }
    EXPECT_TRUE(logged(c.log)) << c.log;
    for (auto& [function, message] : *lines) {
      if (message.startsWith("search Subtitle")) {
        EXPECT_EQ(function, "searchSubtitle(with:_:_:completed:)");
      }
    }
  }
}

TEST_F(SubtitleServiceTest, EveryRequestCarriesTheHeaderSetAndTheSearchItsQuery) {
  fake.setMode({{"search", "ok"}});
  search();
  // Changed between the two searches, so got[0] was sent before the change and got[1] after it.
  Preference::set("changed-client", Preference::Key::clientId);
  search();
  auto got = fake.requestsTo("/oracle/subtitle");
  ASSERT_EQ(got.size(), 2u);
  const QJsonObject h = got[0]["headers"].toObject();
  // Qt leaves out a header whose value is empty (a machine without a model
  // name); every other one is there.
  for (const char* name :
       {"X-Client-Version-Code", "X-Device-Id", "X-Guid", "X-Peer-Id", "Version-Code",
        "X-Client-id", "Version-Name", "platform", "Device-Model", "App-Type", "Content-Type"}) {
    // A missing header reads as an empty string and so equals an empty expected value. The
    // contains check below then insists on presence wherever the expected value is not empty.
    EXPECT_EQ(h[name].toString(), BaseServer::headers().value(name)) << name;
    if (!BaseServer::headers().value(name).isEmpty()) {
      EXPECT_TRUE(h.contains(name)) << name;
    }
  }
  EXPECT_FALSE(h["X-Client-id"].toString().isEmpty());
  EXPECT_EQ(h["X-Guid"], h["X-Device-Id"]);
  EXPECT_EQ(h["Version-Code"], h["X-Client-Version-Code"]);
  EXPECT_EQ(h["App-Type"].toString(), "zarUR_EZErodar");
  EXPECT_EQ(h["platform"].toString(), "macOS");
  EXPECT_EQ(h["Content-Type"].toString(), "application/json");
  EXPECT_EQ(h["X-Device-Id"].toString().size(), 32);
  // Built once: a later change of the preference is not seen.
  EXPECT_EQ(got[1]["headers"].toObject()["X-Client-id"], h["X-Client-id"]);
  EXPECT_NE(h["X-Client-id"].toString(), "changed-client");

  QUrlQuery query(got[0]["query"].toString());
  // Fully decoded, so that the percent-escapes of the space and the non-ASCII letters in the name
  // are undone before comparing.
  EXPECT_EQ(query.queryItemValue("gcid", QUrl::FullyDecoded), "MEDIAGCID");
  EXPECT_EQ(query.queryItemValue("name", QUrl::FullyDecoded), "电影 Ünïcode.mkv");
  EXPECT_EQ(query.queryItemValue("duration", QUrl::FullyDecoded), "61000");
  EXPECT_EQ(got[0]["method"].toString(), "GET");
}

TEST_F(SubtitleServiceTest, AnEndpointThatIsNotHttpsSendsNothing) {
  // Only the scheme changes; the rest still points at the fake service, whose empty request list
  // is then checked.
  Preference::ud().set(QString::fromLatin1(SubtitleService::kEndpointKey),
                       fake.origin().replace("https", "http"));
  EXPECT_FALSE(search());
  EXPECT_TRUE(logged("search Subtitle error: "));
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(SubtitleServiceTest, UploadSendsItsPartsInOrderAndKeepsTheReturnedId) {
  struct Case {
    const char* file;
    const char* ext;
  } cases[] = {{"字幕 one.srt", "srt"}, {"noextension", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const QString path = home.root() + "/" + QString::fromUtf8(c.file);
    jv::testing::TestHome::writeFile(path, "1\n00:00:01,000 --> 00:00:02,000\nhi\n");
    std::optional<QString> id;
    bool done = false;
    service.uploadSubtitlePath(path, [&](std::optional<QString> r) {
      id = r;
      done = true;
    });
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_EQ(id, "UPLOADEDGCID0001");
    // Both passes post to the same path, so the last request is the one of this pass.
    const QJsonObject request = fake.requestsTo("/oracle/subtitle").back();
    EXPECT_EQ(request["method"].toString(), "POST");
    EXPECT_TRUE(request["headers"].toObject()["Content-Type"].toString().startsWith(
        "multipart/form-data; boundary="));
    const QJsonArray parts = request["parts"].toArray();
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(parts[0].toObject()["name"].toString(), "subtitle");
    EXPECT_EQ(parts[0].toObject()["filename"].toString(), QString::fromUtf8(c.file));
    EXPECT_TRUE(parts[0].toObject()["body"].toString().endsWith("hi\n"));
    EXPECT_EQ(parts[1].toObject()["name"].toString(), "ext");
    EXPECT_EQ(parts[1].toObject()["body"].toString(), c.ext);
    EXPECT_EQ(parts[2].toObject()["name"].toString(), "name");
    EXPECT_EQ(parts[2].toObject()["body"].toString(), QString::fromUtf8(c.file));
    // The id lands in the file's attribute, as python reads it.
    const QByteArray attribute =
        runOk("python3", {"-c",
                          "import os,sys; sys.stdout.buffer.write(os.getxattr(sys.argv[1], "
                          "'user.com.zubrek.extend'))",
                          path});
    // Compared as parsed objects, so key order and spacing in the stored text do not matter, but
    // an extra key would fail.
    EXPECT_EQ(QJsonDocument::fromJson(attribute).object(),
              (QJsonObject{{"checked", 0}, {"gcid", "UPLOADEDGCID0001"}}));
  }
  fake.setMode({{"upload", "notjson"}});
  bool done = false;
  // Starts with a value, so that ending empty proves the completion passed nothing. The upload
  // below reuses the file written by the last pass of the loop.
  std::optional<QString> id = "x";
  service.uploadSubtitlePath(home.root() + "/noextension", [&](std::optional<QString> r) {
    id = r;
    done = true;
  });
  ASSERT_TRUE(waitFor([&] { return done; }));
  EXPECT_EQ(id, std::nullopt);
  EXPECT_TRUE(logged("upload Subtitle decode error: "));
}

TEST_F(SubtitleServiceTest, VoteAndCloseSendOnlyPastTheirGates) {
  SubtitleResponse::Subtitle record;
  record.gcid = "SUBGCID";
  record.name = "online.srt";
  const Subtitle online = Subtitle::online("online.srt", "MEDIAGCID", record);
  const Subtitle local = Subtitle::plugIn("a.srt", "/a.srt");

  // A close before any vote, and votes that stop at each gate in turn.
  SubtitleService::subtitleListLoaded = true;
  // The list is loaded and the subtitle is online, so what holds this close back is that no vote
  // has yet set lastFileGCID.
  service.closeSubtitle(online);
  SubtitleService::subtitleListLoaded = false;
  // From here each vote has exactly one gate shut and the others open; a value cleared for one
  // vote is set again before the next. Otherwise a missing gate could hide behind another.
  service.fileGCID = "FILEGCID";
  service.fileName = "电影.mkv";
  service.voteSubtitle(online);  // list not loaded
  SubtitleService::subtitleListLoaded = true;
  service.fileGCID.reset();
  service.voteSubtitle(online);  // no fileGCID
  service.fileGCID = "FILEGCID";
  service.voteSubtitle(local);  // not online
  service.fileName.reset();
  service.voteSubtitle(online);  // no fileName
  EXPECT_EQ(service.lastFileGCID, std::nullopt);

  // The one vote that passes, then a close; a marker request proves that
  // the gated ones were never sent rather than still on their way.
  service.fileName = "电影.mkv";
  service.fileDuration = 61000;
  service.applySubtitleTimestamp = 0;  // never applied: the use time is "now"
  // Taken just before the vote, in milliseconds since 1970, as the lower bound for the
  // use_duration checked below.
  const qint64 before = QDateTime::currentMSecsSinceEpoch();
  service.voteSubtitle(online);
  // Checked before the event loop runs again: the vote records the id as it is sent, without
  // waiting for an answer.
  EXPECT_EQ(service.lastFileGCID, "FILEGCID");
  // The playing file changes after the vote, yet the close must still name FILEGCID, the file that
  // was voted for.
  service.fileGCID = "OTHER";
  service.closeSubtitle(local);  // not online
  service.closeSubtitle(online);
  // Vote and close are separate requests that may arrive in either order, so each is waited for on
  // its own.
  ASSERT_TRUE(waitFor([&] { return fake.requestsTo("/oracle/close").size() == 1; }));
  ASSERT_TRUE(waitFor([&] { return fake.requestsTo("/oracle/vote").size() == 1; }));
  search();
  EXPECT_EQ(fake.requestsTo("/oracle/vote").size(), 1u);
  EXPECT_EQ(fake.requestsTo("/oracle/close").size(), 1u);

  const QJsonObject vote =
      QJsonDocument::fromJson(fake.requestsTo("/oracle/vote")[0]["body"].toString().toUtf8())
          .object();
  EXPECT_EQ(vote["m_gcid"].toString(), "FILEGCID");
  EXPECT_EQ(vote["m_name"].toString(), "电影.mkv");
  EXPECT_EQ(vote["s_gcid"].toString(), "SUBGCID");
  EXPECT_EQ(vote["s_name"].toString(), "online.srt");
  EXPECT_EQ(vote["s_ext"].toString(), "online.srt");
  EXPECT_EQ(vote["m_duration"].toInteger(), 61000);
  EXPECT_GE(vote["use_duration"].toInteger(), before);
  const QJsonObject close =
      QJsonDocument::fromJson(fake.requestsTo("/oracle/close")[0]["body"].toString().toUtf8())
          .object();
  // Compares the whole object, so the body may hold these two ids and nothing else.
  EXPECT_EQ(close, (QJsonObject{{"m_gcid", "FILEGCID"}, {"s_gcid", "SUBGCID"}}));
  // Closing does not clear the remembered id.
  EXPECT_EQ(service.lastFileGCID, "FILEGCID");
}

}  // namespace
