// The gatherings and the view model with a recording engine, the fake host
// on the bridge transport and the fake subtitle service.
#include "Subtitle/SubtitleVM.h"

#include <gtest/gtest.h>

#include <set>

#include "Subtitle/SubtitleTestSupport_test_util.h"
#include "bridge/Drivespan/DrivespanTestSupport_test_util.h"

namespace {

using namespace subtitle_testing;
using jv::bridge::FileKind;
using jv::bridge::testing::FakeHost;

// An entity without a hash lets a test reach the path where the gcid has to come from the open
// source.
jv::bridge::DriveFileEntity cloudFile(std::optional<std::string> hash) {
  jv::bridge::DriveFileEntity e;
  e.id = "FILEID";
  e.name = "电影.mkv";
  e.hash = std::move(hash);
  return e;
}

// The view model is declared last and so destroyed first, while the engine, the host and the
// service still exist. The installed engine reads `kind` and `facade` on each call, so a test can
// switch the open media by assigning `kind`.
class SubtitleVMTest : public jv::bridge::testing::BridgeTest {
 protected:
  void SetUp() override {
    subtitle_http::stallTimeout = std::chrono::seconds(20);
    facade = makeFacade();
    engine.install([this] { return kind; }, [this] { return facade; });
    PlayInfo::fileName = "电影.mkv";
    PlayInfo::duration = 61.7;
    PlayInfo::urlFrom = URLOpenFrom::cloudFile;
    PlayInfo::gcid = "MEDIAHASH";
    // An empty cloud list is the default, so a test sees cloud entries only when it sets them.
    host.answerText("getCloudSubtitles", "[]");
  }
  void TearDown() override {
    // Replaces callbacks that point into this fixture. The other resets matter too, because the
    // loaded flag and PlayInfo are static and would carry over into the next test.
    SubtitleEnvironment::install(SubtitleEnvironment::standard());
    subtitle_http::stallTimeout = std::chrono::seconds(60);
    SubtitleService::subtitleListLoaded = false;
    PlayInfo::fileName.reset();
    PlayInfo::filePath.reset();
    PlayInfo::gcid.clear();
    PlayInfo::urlFrom = URLOpenFrom::local;
  }

  // Turns one asynchronous list call of the service into a synchronous result. The callback writes
  // to locals by reference, so it must have run before this returns.
  std::vector<Subtitle> gather(
      std::function<void(SubtitleService&, SubtitleService::ListCompletion)> run) {
    bool done = false;
    std::vector<Subtitle> out;
    run(vm.subtitleService, [&](std::vector<Subtitle> list) {
      out = std::move(list);
      done = true;
    });
    EXPECT_TRUE(waitFor([&] { return done; }));
    return out;
  }

  // Loads the list and waits until it is marked loaded.
  std::vector<Subtitle> load() {
    // loadSubtitles clears the flag first, so the wait cannot be satisfied by an earlier load. It
    // needs an open media: without a `kind` the flag is never set and the wait runs out.
    vm.loadSubtitles();
    EXPECT_TRUE(waitFor([] { return SubtitleService::subtitleListLoaded; }));
    return vm.subtitles.value();
  }

  bool apply(const Subtitle& s) {
    // The optional tells "no answer yet" from an answer of false. Completion and recording happen
    // in the same step, so the service's fields are already updated when the wait ends. Close
    // never answers and cannot go through this helper.
    std::optional<bool> result;
    vm.apply(s, [&](bool ok) { result = ok; });
    EXPECT_TRUE(waitFor([&] { return result.has_value(); }));
    return result.value_or(false);
  }

  jv::testing::TestHome home;
  FakeService fake;
  FakeHost host;
  std::shared_ptr<jv::bridge::Drivespan> facade;
  RecordingEngine engine;
  std::optional<FileKind> kind = FileKind::cloud(cloudFile("MEDIAHASH"), std::nullopt);
  SubtitleVM vm;
};

TEST_F(SubtitleVMTest, EmbeddedTrackNamesDropPathPieces) {
  // Indexes count only the tracks that are kept: in "/Users/me/a.srt;English" the path is dropped
  // and English gets 0, not 1. Empty pieces are dropped as well, so ";;;" gives no tracks.
  const struct {
    const char* list;
    std::vector<Subtitle> tracks;
  } cases[] = {
      {"Chinese;English;/Users/me/a.srt",
       {Subtitle::builtIn("Chinese", 0), Subtitle::builtIn("English", 1)}},
      {"/Users/me/a.srt;English", {Subtitle::builtIn("English", 0)}},
      {"", {}},
      {";;;", {}},
  };
  for (const auto& c : cases) {
    engine.builtInList = c.list;
    EXPECT_EQ(vm.subtitleService.builtInSubtitles(), c.tracks) << c.list;
  }
}

TEST_F(SubtitleVMTest, FilesBesideALocalMediaWithExactExtensions) {
  const QString folder = home.root() + "/media";
  // Only the exact lower-case extensions "srt" and "ass" are expected back; the media file itself,
  // "movie.SRT" and the text file must not appear.
  for (const char* name : {"movie.mkv", "movie.srt", "movie.SRT", "notes.txt", "字幕.ass"}) {
    jv::testing::TestHome::writeFile(folder + "/" + name, "x");
  }
  const auto local = FileKind::local((folder + "/movie.mkv").toStdString());
  auto list = gather([&](SubtitleService& s, auto done) { s.localSubtitles(local, done); });
  // Collected in a set, so the test does not depend on the order in which the folder is listed.
  std::set<std::pair<QString, QString>> got;
  for (auto& e : list) got.emplace(e.as<Subtitle::PlugIn>().name, e.as<Subtitle::PlugIn>().path);
  EXPECT_EQ(got, (std::set<std::pair<QString, QString>>{{"movie.srt", folder + "/movie.srt"},
                                                        {"字幕.ass", folder + "/字幕.ass"}}));
  EXPECT_TRUE(gather([&](SubtitleService& s, auto done) { s.localSubtitles(kind, done); }).empty());
  EXPECT_TRUE(
      gather([&](SubtitleService& s, auto done) { s.localSubtitles(std::nullopt, done); }).empty());
}

TEST_F(SubtitleVMTest, CloudListKeepsEntriesWithIdAndSubtitleExtension) {
  // Two of the five entries survive. The others lack an id, have an extension that is not a
  // subtitle's, or have no name. Entry 4 shows that a missing parent and hash become empty
  // strings.
  host.answerText(
      "getCloudSubtitles",
      R"([{"id":"1","name":"a.srt","parent_id":"p","file_hash":"h"},{"name":"noid.srt"},)"
      R"({"id":"3","name":"x.txt"},{"id":"4","name":"np.ass"},{"id":"5"}])");
  auto list = gather([&](SubtitleService& s, auto done) { s.cloudSubtitles(kind, done); });
  EXPECT_EQ(list, (std::vector<Subtitle>{Subtitle::cloud("a.srt", "p", "1", "h"),
                                         Subtitle::cloud("np.ass", "", "4", "")}));
  EXPECT_EQ(list[0].as<Subtitle::Cloud>().fileHash, "h");
  EXPECT_EQ(host.callsOf("getCloudSubtitles").back().params["fileId"].asString(), "FILEID");
  // An answer that cannot be parsed still has to complete with an empty list, since a load waits
  // for every source.
  host.answerText("getCloudSubtitles", "not json");
  EXPECT_TRUE(gather([&](SubtitleService& s, auto done) { s.cloudSubtitles(kind, done); }).empty());
}

TEST_F(SubtitleVMTest, OnlineTracksOfTheMediaAreNumberedAndListedFirst) {
  // Served as A, B, C, D with sources 0, 1, 0, 1. The source 1 records move to the front and each
  // group keeps its served order, giving B, D, A, C. Only the front group is numbered, B as 0 and
  // D as 1.
  fake.setMode({{"records", QJsonArray{recordJson("A", "a.srt", 0), recordJson("B", "b.srt", 1),
                                       recordJson("C", "c.srt", 0), recordJson("D", "d.srt", 1)}}});
  auto list = gather([&](SubtitleService& s, auto done) { s.getOnlineSubtitles(kind, done); });
  ASSERT_EQ(list.size(), 4u);
  QStringList order;
  for (auto& e : list) order << e.onlineRecord()->gcid;
  EXPECT_EQ(order, (QStringList{"B", "D", "A", "C"}));
  EXPECT_EQ(list[0].onlineRecord()->idx, 0);
  EXPECT_EQ(list[1].onlineRecord()->idx, 1);
  EXPECT_EQ(list[2].onlineRecord()->idx, std::nullopt);
  EXPECT_EQ(list[0].as<Subtitle::Online>().mediaGCID, "MEDIAHASH");
  QUrlQuery query(fake.requestsTo("/oracle/subtitle").back()["query"].toString());
  // Comes from PlayInfo::duration: 61.7 seconds is cut to 61 and sent as 61000 milliseconds. The
  // recording engine's own duration is 0 here.
  EXPECT_EQ(query.queryItemValue("duration"), "61000");
  EXPECT_EQ(query.queryItemValue("gcid"), "MEDIAHASH");

  // Without a hash the lookup answers for the open source; a stream has none.
  kind = FileKind::cloud(cloudFile(std::nullopt), std::nullopt);
  PlayInfo::urlFrom = URLOpenFrom::onlineSite;
  // Comparing the counts before and after shows that no request at all was sent, not merely that
  // the result was empty.
  const size_t before = fake.requests().size();
  EXPECT_TRUE(
      gather([&](SubtitleService& s, auto done) { s.getOnlineSubtitles(kind, done); }).empty());
  EXPECT_EQ(fake.requests().size(), before);
}

TEST_F(SubtitleVMTest, MergeOrderAsTable) {
  // Sources 1, 0 and 2 in one answer: S1 depends on the embedded tracks, S0 is always listed last,
  // and S2 appears in neither expected list.
  const QJsonArray online{recordJson("S1", "one.srt", 1), recordJson("S0", "zero.srt", 0),
                          recordJson("S2", "two.srt", 2)};
  fake.setMode({{"records", online}});
  host.answerText("getCloudSubtitles", R"([{"id":"c1","name":"cloud.srt"}])");
  // The expected record carries just a gcid, while the service also sends fields such as cid, ext
  // and duration. The comparison therefore relies on an equality that does not look at those.
  const auto s1 = [] {
    auto r = SubtitleResponse::Subtitle();
    r.gcid = "S1";
    return Subtitle::online("one.srt", "MEDIAHASH", r);
  }();
  const auto s0 = [] {
    auto r = SubtitleResponse::Subtitle();
    r.gcid = "S0";
    return Subtitle::online("zero.srt", "MEDIAHASH", r);
  }();
  const auto cloud = Subtitle::cloud("cloud.srt", "", "c1", "");

  int updates = 0;
  vm.updateIndexBlock = [&] {
    ++updates;
    EXPECT_FALSE(SubtitleService::subtitleListLoaded);  // its own choice sends no vote
    EXPECT_FALSE(vm.subtitles.value().empty());
  };
  // With two embedded tracks S1 is left out; with an empty track list below, it takes their place
  // right after the close entry.
  engine.builtInList = "English;Chinese";
  EXPECT_EQ(load(), (std::vector<Subtitle>{Subtitle::close(), Subtitle::builtIn("English", 0),
                                           Subtitle::builtIn("Chinese", 1), cloud, s0}));
  engine.builtInList = "";
  EXPECT_EQ(load(), (std::vector<Subtitle>{Subtitle::close(), s1, cloud, s0}));
  EXPECT_EQ(updates, 2);

  // With no open media the load publishes an empty list and stops, so the update count stays at 2
  // and the list is not marked loaded.
  kind.reset();
  vm.loadSubtitles();
  QCoreApplication::processEvents();
  EXPECT_TRUE(vm.subtitles.value().empty());
  EXPECT_FALSE(SubtitleService::subtitleListLoaded);
  EXPECT_EQ(updates, 2);
}

TEST_F(SubtitleVMTest, ApplyEachKind) {
  // Not a whole number of seconds, so the recorded 61000 shows the rounding down.
  engine.duration = 61789;
  // Embedded: 506 with its index; the fields name its place in the list.
  engine.builtInList = "English;Chinese";
  EXPECT_TRUE(apply(Subtitle::builtIn("Chinese", 1)));
  EXPECT_EQ(engine.configs.back(), (std::pair<qint64, QString>{506, "1"}));
  EXPECT_EQ(vm.subtitleService.builtInIndex, "1");
  EXPECT_EQ(vm.subtitleService.fileGCID, "MEDIAHASH");
  EXPECT_EQ(vm.subtitleService.fileDuration, 61000);
  EXPECT_EQ(vm.subtitleService.fileName, "电影.mkv");
  EXPECT_EQ(vm.subtitleService.subtitleName, "Chinese");
  EXPECT_GT(vm.subtitleService.applySubtitleTimestamp, 0);
  // The engine no longer lists a track called "Chinese", so the recorded index falls back to "0"
  // even though the entry itself carries 1.
  engine.builtInList = "Other";
  EXPECT_TRUE(apply(Subtitle::builtIn("Chinese", 1)));
  EXPECT_EQ(vm.subtitleService.builtInIndex, "0");

  // A file the engine refuses: false, yet the fields and the upload.
  const QString file = home.root() + "/mine.srt";
  jv::testing::TestHome::writeFile(file, "1\n00:00:01,000 --> 00:00:02,000\nx\n");
  // The refusal reaches the caller as false, but the config is still captured and the recording
  // step still runs, including the upload.
  engine.answer = -1;
  EXPECT_FALSE(apply(Subtitle::plugIn("mine.srt", file)));
  engine.answer = 0;
  EXPECT_EQ(engine.configs.back(), (std::pair<qint64, QString>{503, file}));
  EXPECT_EQ(vm.subtitleService.builtInIndex, "-1");
  EXPECT_EQ(vm.subtitleService.subtitleName, "mine.srt");
  // The upload answers from the event loop after apply has returned, so its id has to be waited
  // for.
  ASSERT_TRUE(waitFor([&] { return vm.subtitleService.subGCID == "UPLOADEDGCID0001"; }));

  // Cloud: the entity's link, saved under hash, else id, else nothing.
  const struct {
    const char* entity;
    QString saveName;
  } clouds[] = {
      {R"({"id":"E1","hash":"HASH1","web_content_link":"%1"})", "HASH1/c.srt"},
      {R"({"id":"E2","web_content_link":"%1"})", "E2/c.srt"},
      {R"({"web_content_link":"%1"})", "/c.srt"},
  };
  int n = 0;
  for (const auto& c : clouds) {
    SCOPED_TRACE(c.saveName.toStdString());
    // Each case gets its own cache key, CID0 to CID2, so a file saved by an earlier case cannot
    // satisfy the file check of a later one.
    const QString folderKey = QStringLiteral("CID%1").arg(n++);
    host.answerText("getFileEntity",
                    QString::fromLatin1(c.entity).arg(fake.fileUrl("movie.srt")).toStdString());
    EXPECT_TRUE(apply(Subtitle::cloud("c.srt", "p", folderKey, "FH")));
    const QString path = SubtitleService::subtitleCachePath(folderKey) + "/" + c.saveName;
    EXPECT_EQ(engine.configs.back(), (std::pair<qint64, QString>{503, path}));
    EXPECT_TRUE(QFileInfo(path).isFile());
    EXPECT_EQ(host.callsOf("getFileEntity").back().params["fileId"].asString(),
              folderKey.toStdString());
    // The recorded id is the file hash of the list entry, not the hash of the fetched entity, so
    // it stays "FH" in all three cases.
    EXPECT_EQ(vm.subtitleService.subGCID, "FH");
    EXPECT_EQ(vm.subtitleService.builtInIndex, "");
  }
  // A failed entity request ends the apply with false before any address is known to fetch from.
  host.answer("getFileEntity", [](const jv::bridge::testing::RecordedCall&) {
    return std::optional<jv::bridge::Reply>(
        jv::bridge::Reply::failure({"Host", 1, "no such file"}));
  });
  EXPECT_FALSE(apply(Subtitle::cloud("c.srt", "p", "CIDX", "FH")));

  // Online: fetched from the record's address; the id lands on the file.
  auto record = SubtitleResponse::Subtitle();
  record.gcid = "SUBG";
  record.url = fake.fileUrl("movie.ass");
  EXPECT_TRUE(apply(Subtitle::online("o.ass", "MEDIAHASH", record)));
  const QString onlinePath = SubtitleService::subtitleCachePath("MEDIAHASH") + "/SUBG/o.ass";
  EXPECT_EQ(engine.configs.back(), (std::pair<qint64, QString>{503, onlinePath}));
  // The id is written to the file only after the engine has accepted it, so reading it back
  // confirms that step as well.
  EXPECT_EQ(FileExtendAttribute::read(onlinePath)->gcid, "SUBG");
  EXPECT_EQ(vm.subtitleService.subGCID, "SUBG");
  record.url = fake.fileUrl("missing");
  // The count is taken before the failing fetch, to show that no config reaches the engine when
  // there is no file.
  const size_t configs = engine.configs.size();
  EXPECT_FALSE(apply(Subtitle::online("gone.srt", "MEDIAHASH", record)));
  EXPECT_EQ(engine.configs.size(), configs);

  // Off: nothing is called.
  bool called = false;
  // Calls the model directly, because the helper would wait for a completion that never comes.
  // Running the event loop once gives a stray callback the chance to show itself.
  vm.apply(Subtitle::close(), [&](bool) { called = true; });
  QCoreApplication::processEvents();
  EXPECT_FALSE(called);
  EXPECT_EQ(engine.configs.size(), configs);
}

TEST_F(SubtitleVMTest, AFileAddedTwiceIsListedTwice) {
  std::vector<std::vector<Subtitle>> chosen;
  auto subscription =
      vm.choseLastIndex.subscribe([&](const std::vector<Subtitle>& l) { chosen.push_back(l); });
  // The path need not exist, and the return value is the new length of the list, so the second
  // call gives 2.
  EXPECT_EQ(vm.addLocalSubtitle("/nowhere/a.srt"), 1);
  EXPECT_EQ(vm.addLocalSubtitle("/nowhere/a.srt"), 2);
  const auto entry = Subtitle::plugIn("a.srt", "/nowhere/a.srt");
  EXPECT_EQ(vm.subtitles.value(), (std::vector<Subtitle>{entry, entry}));
  ASSERT_EQ(chosen.size(), 2u);
  EXPECT_EQ(chosen.back(), vm.subtitles.value());
}

}  // namespace
