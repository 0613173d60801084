/*
 * Checks what the player does with actions sent by the host and with launch URLs. The fixture
 * scripts a fake host, then drives the facade directly, through performAction with a completion or
 * through resolveFile without one. Results are read in three places: the reply text, the plays and
 * events the delegate has recorded, and the calls the fake host has recorded. The URL parser is
 * also tested alone, from a table of texts.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include "bridge/Drivespan/DrivespanTestSupport_test_util.h"
#include "bridge/Drivespan/LaunchURL.h"

namespace jv::bridge {
namespace {

using namespace testing;

// The scripts are set before the facade is made, so whatever it asks from its first moment finds
// them. Together they describe a VIP user "u", a file named "movie" and an empty play record;
// tests replace single answers as they need.
class HostActions : public BridgeTest {
 protected:
  void SetUp() override {
    host.answerText("getUserInfo", R"({"userId":"u","isVip":true})");
    host.answerText("getFileEntity", R"({"id":"f","name":"movie"})");
    host.answerText("getPlayRecord", "{}");
    facade = makeFacade();
  }
  // Turns the callback into a plain return value. The parameters are JSON text and must parse,
  // since the result is dereferenced unchecked. A fresh Awaited is needed for each action because
  // it holds one answer.
  Result<std::string> perform(const std::string& target, const std::string& action,
                              const char* params = "{}") {
    Awaited<std::string> reply;
    facade->performAction(target, action, *parseJson(params), reply.completion());
    return reply.get();
  }

  // Declared before the facade, so it is destroyed after the fixture has let go of the facade.
  FakeHost host;
  std::shared_ptr<Drivespan> facade;
};

// An unknown target or action is a successful reply with the text "Not Support", not an error.
// Names are matched by exact case: "Player" and "PlayClose" are both refused.
TEST_F(HostActions, DispatchTable) {
  // With only version and theme set, the expected reply has just these two keys: absent fields are
  // left out, not sent as null. JsonCpp writes object keys in sorted order, hence "theme" before
  // "version".
  delegate->info =
      PlayerAppInfo("2.0", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "dark");
  struct Case {
    const char* target;
    const char* action;
    const char* params;
    const char* reply;
    // The running total after the row, not the row's own count: "playClose" raises it to 1, and
    // the two rows after it still expect 1.
    int closes;
  } cases[] = {
      {"drive", "playClose", "{}", "Not Support", 0},
      {"player", "PlayClose", "{}", "Not Support", 0},
      {"Player", "playClose", "{}", "Not Support", 0},
      {"player", "whatever", "{}", "Not Support", 0},
      {"player", "playClose", "{}", "", 1},
      {"player", "onDriveEvent", R"({"type":4,"value":"en"})", "", 1},
      {"player", "getPlayerAppInfo", "{}", R"({"theme":"dark","version":"2.0"})", 1},
  };
  for (const auto& c : cases) {
    auto r = perform(c.target, c.action, c.params);
    // Stops the test here, because the next line reads value(), which needs a successful result.
    ASSERT_TRUE(r.ok()) << c.action;
    EXPECT_EQ(r.value(), c.reply) << c.target << " " << c.action;
    EXPECT_EQ(delegate->closes.load(), c.closes) << c.target << " " << c.action;
  }
  // The refused rows have produced no event. The one that arrives has type 4 mapped to
  // changeLanguage and carries the whole parameter object, not just its "value".
  ASSERT_EQ(delegate->events.size(), 1u);
  EXPECT_EQ(delegate->events[0].first, DriveEventType::changeLanguage);
  EXPECT_EQ(delegate->events[0].second, *parseJson(R"({"type":4,"value":"en"})"));
  delegate->info = PlayerAppInfo();
  EXPECT_EQ(perform("player", "getPlayerAppInfo").value(), "{}");
  // The player answers all of these actions by itself, without a call to the host.
  EXPECT_TRUE(host.calls().empty());
}

// The request has no "resId", which reaches the delegate as empty text; a launch URL without one
// gives no value at all. The play record has no "play_seconds", which gives position -1.
TEST_F(HostActions, PlayCloudFileGathersTheFileItsRecordAndTheUser) {
  auto r = perform("player", "playCloudFile", R"({"fileId":"f"})");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), R"({"result":true})");
  auto plays = delegate->playsSoFar();
  ASSERT_EQ(plays.size(), 1u);
  ASSERT_TRUE(plays[0].kind.isCloud());
  EXPECT_EQ(plays[0].kind.asCloud().file.name, "movie");
  EXPECT_EQ(plays[0].kind.asCloud().resId, std::optional<std::string>(""));
  EXPECT_EQ(plays[0].position, -1);
  EXPECT_EQ(plays[0].user.userId, "u");
  EXPECT_EQ(host.callsOf("getPlayRecord")[0].params, *parseJson(R"({"fileId":"f"})"));

  // Without "fileId" the host is asked with empty text; a position of 0 stays 0.
  host.answerText("getPlayRecord", R"({"play_seconds":0})");
  // The delegate's refusal changes the reply to false, but the action still succeeds and the play
  // is still recorded.
  delegate->answer = false;
  EXPECT_EQ(perform("player", "playCloudFile", R"({"resId":"hd"})").value(), R"({"result":false})");
  plays = delegate->playsSoFar();
  ASSERT_EQ(plays.size(), 2u);
  EXPECT_EQ(plays[1].position, 0);
  EXPECT_EQ(plays[1].kind.asCloud().resId, "hd");
  // Index 1 is the second request of this test; the first one asked for "f".
  EXPECT_EQ(host.callsOf("getFileEntity")[1].params, *parseJson(R"({"fileId":""})"));
}

// The failure must come back unchanged in domain, code and text. The empty getUserInfo list fixes
// the order: the record is fetched first, and its failure ends the action before the user is
// requested or the delegate hears of a play.
TEST_F(HostActions, AFailedPlayRecordFailsTheActionBeforeTheUserIsAsked) {
  host.answer("getPlayRecord", [](const RecordedCall&) {
    return Reply::failure({"JivPlayerNode.NodeErrorType", 2003, "jsResultEmpty"});
  });
  auto r = perform("player", "playCloudFile", R"({"fileId":"f"})");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), (BridgeError{"JivPlayerNode.NodeErrorType", 2003, "jsResultEmpty"}));
  EXPECT_TRUE(host.callsOf("getUserInfo").empty());
  EXPECT_TRUE(delegate->playsSoFar().empty());
}

TEST_F(HostActions, PlayLocalFileTakesOnlyAnExistingRegularFile) {
  QTemporaryDir dir;
  // The blank, the plus sign and the accented letter show that a path in the parameters is used as
  // it stands, with no percent-decoding or plus handling.
  const QString spaced = dir.filePath("a b+c é.mkv");
  // Opening for writing creates an empty file, and the temporary closes it at once. The content
  // plays no part in this test.
  QFile(spaced).open(QIODevice::WriteOnly);
  QDir(dir.path()).mkdir("folder");
  QFile::link(spaced, dir.filePath("link.mkv"));
  // Links are judged by what they point to: this one leads to a folder and is refused despite its
  // .mkv name, while the link to the file plays.
  QFile::link(dir.filePath("folder"), dir.filePath("folderlink.mkv"));
  struct Case {
    std::string path;
    bool plays;
  } cases[] = {
      {"a.mkv", false},
      {"http://example.invalid/a.mkv", false},
      {"file://" + spaced.toStdString(), false},
      {"/dev/null", false},
      {dir.filePath("folder").toStdString(), false},
      {dir.filePath("folderlink.mkv").toStdString(), false},
      {dir.filePath("missing.mkv").toStdString(), false},
      {"", false},
      {dir.filePath("link.mkv").toStdString(), true},
      {spaced.toStdString(), true},
  };
  // The number of accepted rows so far. Plays and getUserInfo calls must both match it after each
  // row, so a refused path causes neither.
  std::size_t played = 0;
  for (const auto& c : cases) {
    Json::Value params;
    params["path"] = c.path;
    Awaited<std::string> reply;
    facade->performAction("player", "playLocalFile", params, reply.completion());
    auto r = reply.get();
    ASSERT_TRUE(r.ok()) << c.path;
    // A refused path is a successful reply with result false, not an error.
    EXPECT_EQ(r.value(), c.plays ? R"({"result":true})" : R"({"result":false})") << c.path;
    if (c.plays) ++played;
    auto plays = delegate->playsSoFar();
    ASSERT_EQ(plays.size(), played) << c.path;
    EXPECT_EQ(host.callsOf("getUserInfo").size(), played) << c.path;
    if (c.plays) {
      // The delegate receives the path as given: for link.mkv that is the link's own path, not its
      // target's.
      EXPECT_EQ(plays.back().kind, FileKind::local(c.path));
    }
  }
}

// The defaults let a refused row name just its URL and false. One column holds the file id or the
// path, depending on the kind.
struct UrlCase {
  const char* url;
  bool read;
  LaunchRequest::Kind kind = LaunchRequest::Kind::cloud;
  const char* fileIdOrPath = "";
  std::optional<std::string> resId = std::nullopt;
};

// The rows part absent from empty: "resId" without "=" gives no value, "resId=" gives empty text.
// For repeated names the first item counts even when it has no value, so "fileKind&fileKind=local"
// is refused. A "?" after "#" belongs to the fragment and starts no query.
TEST(LaunchURL, ReadsTheQueryAndIgnoresWhatDoesNotFit) {
  const UrlCase cases[] = {
      {"jivplayer://com.jivcloud.zubrek.mac.xpcservice?fileKind=cloud&fileId=abc&resId=hd", true,
       LaunchRequest::Kind::cloud, "abc", "hd"},
      {"jivplayer://s?fileKind=cloud&fileId=abc&fileId=xyz", true, LaunchRequest::Kind::cloud,
       "abc"},
      {"jivplayer://s?fileKind=cloud&fileId=abc&resId", true, LaunchRequest::Kind::cloud, "abc"},
      {"jivplayer://s?fileKind=cloud&fileId=abc&resId=", true, LaunchRequest::Kind::cloud, "abc",
       ""},
      {"jivplayer://s?fileKind=cloud&fileId=", true, LaunchRequest::Kind::cloud, ""},
      {"jivplayer://s?resId=r&fileId=abc&fileKind=cloud#frag", true, LaunchRequest::Kind::cloud,
       "abc", "r"},
      {"jivplayer://s?fileKind=local&path=%2FUsers%2Fa%20b.mkv", true, LaunchRequest::Kind::local,
       "/Users/a b.mkv"},
      {"jivplayer://s?fileKind=local&path=/a+b.mkv", true, LaunchRequest::Kind::local, "/a+b.mkv"},
      {"jivplayer://anything.at.all?fileKind=local&path=/a", true, LaunchRequest::Kind::local,
       "/a"},
      {"jivplayer:?fileKind=local&path=/a", true, LaunchRequest::Kind::local, "/a"},
      {"jivplayer://s?fileKind=local&path=%2Fa%3Db%26c", true, LaunchRequest::Kind::local,
       "/a=b&c"},
      {"jivplayer://s?fileKind=local", false},
      {"jivplayer://s?fileKind=local&path", false},
      {"jivplayer://s?fileKind=cloud&fileId", false},
      {"jivplayer://s", false},
      {"jivplayer://s#?fileKind=local&path=/a", false},
      {"JIVPLAYER://s?fileKind=local&path=/a", false},
      {"http://s?fileKind=local&path=/a", false},
      {"jivplayer://s?fileKind=Cloud&fileId=abc", false},
      {"jivplayer://s?fileKind=&fileId=abc", false},
      {"jivplayer://s?fileKind&fileKind=local&path=/a", false},
      {"jivplayer://s?fileKind=local&path=/a b", false},
      {"jivplayer://s?fileKind=local&path=%2", false},
      {"jivplayer://s?fileKind=local&path=%zz", false},
      {"", false},
      {"://x", false},
  };
  for (const auto& c : cases) {
    auto r = parseLaunchURL(c.url);
    ASSERT_EQ(r.has_value(), c.read) << c.url;
    // The check above has made sure that this refusal was expected; there are no fields to
    // compare.
    if (!r) continue;
    EXPECT_EQ(r->kind, c.kind) << c.url;
    if (c.kind == LaunchRequest::Kind::cloud) {
      EXPECT_EQ(r->fileId, c.fileIdOrPath) << c.url;
      EXPECT_EQ(r->resId, c.resId) << c.url;
    } else {
      EXPECT_EQ(r->path, c.fileIdOrPath) << c.url;
    }
  }
}

TEST_F(HostActions, ALaunchURLWithoutResIdPlaysTheCloudFileWithNoResId) {
  facade->resolveFile("jivplayer://s?fileKind=cloud&fileId=abc");
  // resolveFile reports nothing back, so the test polls the delegate until the play shows up.
  ASSERT_TRUE(eventually([&] { return delegate->playsSoFar().size() == 1; }));
  EXPECT_EQ(delegate->playsSoFar()[0].kind.asCloud().resId, std::nullopt);
  EXPECT_EQ(host.callsOf("getFileEntity")[0].params, *parseJson(R"({"fileId":"abc"})"));
  // A device node by launch URL never reaches anybody.
  facade->resolveFile("jivplayer://s?fileKind=local&path=%2Fdev%2Fzero");
  // An absence cannot be waited for, so a wrong play gets 50 ms to appear. Both counts then still
  // stand at 1 from the cloud file.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(delegate->playsSoFar().size(), 1u);
  EXPECT_EQ(host.callsOf("getUserInfo").size(), 1u);
}

// A local file's launch URL plays with the host's user when the host
// answers and with no user when it does not run; a path that names nothing
// or a folder goes to the window, which tells why it cannot play; device
// nodes and anything that is not an absolute path reach nobody.
TEST_F(HostActions, ALaunchURLPlaysALocalFileAlsoWithoutAHost) {
  QTemporaryDir dir;
  const QString clip = dir.filePath("a b.mkv");
  QFile(clip).open(QIODevice::WriteOnly);
  QDir(dir.path()).mkdir("folder");
  // Escapes the path but leaves "/" as it is: "a b.mkv" goes into the URL as "a%20b.mkv".
  const auto link = [](const QString& path) {
    return "jivplayer://open?fileKind=local&path=" +
           QUrl::toPercentEncoding(path, "/").toStdString();
  };
  struct Case {
    bool hostRuns;
    std::string url;
    bool reaches;
    std::string path;
    std::optional<std::string> userId;
  };
  const Case cases[] = {
      {true, link(clip), true, clip.toStdString(), "u"},
      {false, link(clip), true, clip.toStdString(), std::nullopt},
      {false, link(dir.filePath("missing.mkv")), true, dir.filePath("missing.mkv").toStdString(),
       std::nullopt},
      {false, link(dir.filePath("folder")), true, dir.filePath("folder").toStdString(),
       std::nullopt},
      {false, link("/dev/zero"), false, "", std::nullopt},
      {false, "jivplayer://open?fileKind=local&path=a.mkv", false, "", std::nullopt},
      {false, "jivplayer://open?fileKind=local&path=http%3A%2F%2Fexample.invalid%2Fa.mkv", false,
       "", std::nullopt},
  };
  // Counts the rows that should have reached the delegate, as its list of plays grows over the
  // whole test.
  std::size_t reached = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    hostRunning = c.hostRuns;
    facade->resolveFile(c.url);
    if (c.reaches) {
      ++reached;
      ASSERT_TRUE(eventually([&] { return delegate->playsSoFar().size() == reached; }));
      const PlayRequest play = delegate->playsSoFar().back();
      EXPECT_EQ(play.kind, FileKind::local(c.path));
      // A launch URL carries no position, so the play gets -1, as a cloud file without a recorded
      // position does.
      EXPECT_EQ(play.position, -1);
      EXPECT_EQ(play.user.userId, c.userId);
    } else {
      std::this_thread::sleep_for(50ms);
      EXPECT_EQ(delegate->playsSoFar().size(), reached);
    }
  }
  // The one call comes from the first row. The fake host object still exists during the others, so
  // this also shows that it was not asked while hostRunning was false.
  EXPECT_EQ(host.callsOf("getUserInfo").size(), 1u);
}

}  // namespace
}  // namespace jv::bridge
