// The play history service against a host on the real bridge transport
// (the shell's bridge over the facade), a recording strip, and the main
// queue and timers on a virtual clock.
#include "Main/PlayHistoryService.h"

#include <gtest/gtest.h>

#include <future>

#include "Main/DrivespanHostBridge.h"
#include "Main/ShellTestSupport.h"
#include "Main/VipPrivilegeManager.h"
#include "bridge/Drivespan/FakeHost_test_util.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/testing/TestHome.h"

namespace {

namespace bridge = jv::bridge;
using bridge::testing::eventually;
using bridge::testing::FakeHost;
using bridge::testing::RecordedCall;

FileKind local(const QString& path) { return LocalFile{path}; }
FileKind cloud(std::optional<QString> id, std::optional<QString> folder,
               const QString& name = QString()) {
  DriveFileEntity file;
  file.id = std::move(id);
  file.parent_id = std::move(folder);
  if (!name.isEmpty()) file.name = name;
  return CloudFile{file, std::nullopt};
}

// An absent id reads "-": a cloud file "a1" without a folder gives "cloud:a1@-".
QString describe(const FileKind& kind) {
  if (const auto* l = std::get_if<LocalFile>(&kind)) return "local:" + l->path;
  const auto& file = std::get<CloudFile>(kind).file;
  return "cloud:" + file.id.value_or("-") + "@" + file.parent_id.value_or("-");
}

// The strip: what it lists, and every call the service makes, in order.
class RecordingStrip : public PlayHistoryStrip {
 public:
  // Leaves no trace in calls, so the expected lists hold only what the service tells the strip to
  // do.
  bool isEmpty() const override { return entries.empty(); }
  void showPlaylist() override { calls << "show"; }
  void select(const FileKind& kind) override { calls << "select " + describe(kind); }
  void updatePlaylistLayout() override { calls << "layout"; }
  void setPlaylist(const std::vector<FileKind>& files,
                   const std::optional<FileKind>& selected) override {
    // Keeping the list makes isEmpty false from here on, which sends a later request for the same
    // folder down the select path.
    entries = files;
    QStringList names;
    for (const FileKind& f : files) names << describe(f);
    calls << "set " + names.join(',') + " selected " +
                 (selected ? describe(*selected) : QString("none"));
  }
  std::vector<FileKind> entries;
  QStringList calls;
};

// The shell's bridge, counting the play-list answers it hands back.
class CountingHost : public HostBridge {
 public:
  explicit CountingHost(std::shared_ptr<HostBridge> inner) : inner_(std::move(inner)) {}
  void resolveFile(const QString& url) override { inner_->resolveFile(url); }
  void onPlayerEvent(PlayerEventType type) override { inner_->onPlayerEvent(type); }
  void playCloudFile(const QString& fileId, const QString& resId, PlayDone done) override {
    inner_->playCloudFile(fileId, resId, std::move(done));
  }
  void getPlaylist(const QString& fileId, PlaylistDone done) override {
    // Raised before the call is passed on, so settle can't find the two counts equal while a fetch
    // that has begun is unanswered.
    ++asked;
    inner_->getPlaylist(fileId, [this, done](std::optional<std::vector<DriveFileEntity>> files,
                                             const QString& error) {
      // Must come before the count: otherwise settle could see the counts equal and run the main
      // queue before the answer is in it.
      done(std::move(files), error);
      ++answered;  // after the answer went to the main queue
    });
  }
  // Atomic, so that an answer may be counted on another thread while settle polls.
  std::atomic<int> asked{0}, answered{0};

 private:
  std::shared_ptr<HostBridge> inner_;
};

class PlayHistoryServiceTest : public ::testing::Test {
 protected:
  PlayHistoryServiceTest() {
    bridge::DrivespanEnvironment env;
    env.channel.isHostRunning = [] { return true; };
    // Runs the bridge's jobs at once on the calling thread, so the one hop to the main queue is
    // the service's own.
    env.channel.postToMain = [](bridge::Job job) { job(); };
    env.notifications = &quietCenter();
    VipPrivilegeManager::Services s = VipPrivilegeManager::defaultServices();
    // The manager is given no bridge; the service gets its host from e.host below.
    s.makeBridge = [] { return nullptr; };
    manager_ = std::make_unique<VipPrivilegeManager>(s);
    auto delegate = std::make_shared<HostCommandDelegate>(
        [this]() -> VipPrivilegeManager& { return *manager_; },
        [] { return bridge::PlayerAppInfo("3.1", "31", "mjalrp_225", "zh", "en", "dark"); });
    hostBridge_ =
        std::make_shared<CountingHost>(std::make_shared<DrivespanHostBridge>(delegate, env));

    PlayHistoryService::Environment e;
    // Reads withStrip at each call, so a test can take the strip away after the fixture is built.
    e.strip = [this]() -> PlayHistoryStrip* { return withStrip ? &strip : nullptr; };
    e.currentFileKind = [this] { return current; };
    e.host = [this] { return std::static_pointer_cast<HostBridge>(hostBridge_); };
    // Printed lines share the strip's list, so one comparison covers both the output and the strip
    // calls.
    e.printLine = [this](const QString& line) { strip.calls << "stdout " + line; };
    // With the virtual clock the debounce fires only when a test advances it.
    e.scheduler = &main.clock;
    service_ = std::make_unique<PlayHistoryService>(std::move(e));
    // The host's play list of a file: the files of the folder its id names
    // ("a1" lies in folder "a").
    host.answer("getPlaylist", [](const RecordedCall& call) -> std::optional<bridge::Reply> {
      const std::string id = call.params["fileId"].asString();
      if (id == "fail1") return bridge::Reply::failure({"Drive", 7, "no list"});
      if (id == "none1") return bridge::Reply::ok("[]");
      // "b2" gives folder "b", and the answer then lists b1 and b2, both with parent_id "b".
      const std::string folder = id.substr(0, 1);
      return bridge::Reply::ok(R"([{"id":")" + folder + R"(1","parent_id":")" + folder +
                               R"("},{"id":")" + folder + R"(2","parent_id":")" + folder +
                               R"("}])");
    });
  }
  // strip is declared after service_ and would be destroyed first; the reset ends the service
  // while everything its environment points to still exists.
  ~PlayHistoryServiceTest() override { service_.reset(); }
  static jv::DistributedNotificationCenter& quietCenter() {
    // A QDBusConnection whose name was never opened is disconnected, which keeps the tests off the
    // session bus. Being static, the center outlives the fixtures that point to it.
    static jv::DistributedNotificationCenter center{QDBusConnection(QStringLiteral("none"))};
    return center;
  }
  // A host play request for `kind`, which becomes the playing file.
  void request(const FileKind& kind) {
    // Set first, because run looks at the playing file as well as at the request.
    current = kind;
    service_->reloadPlaylist.onNext(kind);
  }
  // Lets the requests settle, every answer come back and the main queue
  // run what they brought.
  void settle() {
    // The order matters: the advance fires the debounce and starts the fetch, the wait lets the
    // bridge answer in real time, and the advance by 0 runs the queued answer without moving the
    // clock.
    main.advance(PlayHistoryService::kSettleMs);
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(eventually([&] { return hostBridge_->answered == hostBridge_->asked; }));
    main.advance(0);
  }
  size_t fetches() { return host.callsOf("getPlaylist").size(); }

  jv::testing::TestHome home_;
  VirtualMainThread main;
  FakeHost host;
  std::unique_ptr<VipPrivilegeManager> manager_;
  std::shared_ptr<CountingHost> hostBridge_;
  std::unique_ptr<PlayHistoryService> service_;
  RecordingStrip strip;
  bool withStrip = true;
  std::optional<FileKind> current;
};

TEST_F(PlayHistoryServiceTest, ThreeRequestsWithinHalfASecondGiveOneTaskComparedWithTheSecond) {
  // A filled strip, so that the same folder leads to a selection and not to a fetch.
  strip.entries = {cloud("a1", "a")};
  request(cloud("b1", "b"));
  main.advance(200);
  request(cloud("a1", "a"));
  main.advance(200);
  request(cloud("a2", "a"));  // the same folder as the second
  main.advance(PlayHistoryService::kSettleMs - 1);
  // The requests came at 0, 200 and 400 ms and each one restarted the wait, so nothing has run at
  // 899 ms; the next step reaches 900.
  EXPECT_TRUE(strip.calls.isEmpty());
  main.advance(1);
  // a2 was compared with a1, which the debounce dropped but the scan had seen. Compared with b1 it
  // would have counted as another folder and been fetched.
  EXPECT_EQ(strip.calls, (QStringList{"show", "select cloud:a2@a"}));
  EXPECT_EQ(fetches(), 0u);
}

TEST_F(PlayHistoryServiceTest, SameFolderOnlySelectsAnotherFolderFetchesOnce) {
  // This is a change of folder too: last_ starts as a local file, which has no folder, and "a"
  // differs from none.
  request(cloud("a1", "a"));  // an empty strip: fetched
  settle();
  ASSERT_EQ(fetches(), 1u);
  EXPECT_EQ(host.callsOf("getPlaylist")[0].params["fileId"].asString(), "a1");
  EXPECT_EQ(strip.calls, (QStringList{"layout", "set cloud:a1@a,cloud:a2@a selected cloud:a1@a"}));

  strip.calls.clear();
  request(cloud("a2", "a"));
  settle();
  EXPECT_EQ(strip.calls, (QStringList{"show", "select cloud:a2@a"}));
  EXPECT_EQ(fetches(), 1u);

  strip.calls.clear();
  request(cloud("b2", "b"));
  settle();
  EXPECT_EQ(fetches(), 2u);
  EXPECT_EQ(strip.calls, (QStringList{"layout", "set cloud:b1@b,cloud:b2@b selected cloud:b2@b"}));
}

TEST_F(PlayHistoryServiceTest, AnEmptyOrFailedAnswerLeavesTheStrip) {
  strip.entries = {cloud("a1", "a")};
  // The answer "[]" is a success without files, so applyPlaylist returns before the layout call
  // and the calls stay empty.
  request(cloud("none1", "n"));
  settle();
  EXPECT_EQ(fetches(), 1u);
  EXPECT_TRUE(strip.calls.isEmpty());
  request(cloud("fail1", "f"));
  settle();
  EXPECT_EQ(fetches(), 2u);
  // The failure's domain, code and message arrive as one text, with no strip call beside it.
  EXPECT_EQ(strip.calls, (QStringList{"stdout error = Error Domain=Drive Code=7 \"no list\""}));
  ASSERT_EQ(strip.entries.size(), 1u);
  EXPECT_EQ(describe(strip.entries[0]), "cloud:a1@a");
}

TEST_F(PlayHistoryServiceTest, ALocalFileAfterACloudFileSelectsWithoutFetching) {
  strip.entries = {cloud("a1", "a")};
  request(cloud("a1", "a"));
  settle();
  strip.calls.clear();
  const size_t before = fetches();
  // No folder against "a" is a change of folder, so run gets past its first check and selects
  // because the playing file is not a cloud file.
  request(local("/m/film.mkv"));
  settle();
  EXPECT_EQ(strip.calls, (QStringList{"show", "select local:/m/film.mkv"}));
  EXPECT_EQ(fetches(), before);
}

TEST_F(PlayHistoryServiceTest, WithoutAStripNothingHappens) {
  withStrip = false;
  request(cloud("a1", "a"));
  // run returns before it asks the host, so both counts stay 0 and the wait ends at once.
  settle();
  EXPECT_EQ(fetches(), 0u);
  EXPECT_TRUE(strip.calls.isEmpty());
}

// A fetch that answers after a newer request has come in is dropped: the
// strip keeps what the newer request made of it.
TEST_F(PlayHistoryServiceTest, ALateAnswerIsDropped) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  host.answer("getPlaylist", [released](const RecordedCall&) -> std::optional<bridge::Reply> {
    // The wait has a limit, so the fake host isn't held for good if the test stops before the
    // release.
    released.wait_for(bridge::testing::kPatience);
    return bridge::Reply::ok(R"([{"id":"c1","parent_id":"c"}])");
  });
  request(cloud("c1", "c"));
  // settle can't be used here: it would wait for the very answer that is being held back.
  main.advance(PlayHistoryService::kSettleMs);
  ASSERT_TRUE(eventually([&] { return fetches() == 1; }));
  // Raises requests_ to 2 while the fetch under way carries number 1, which is what makes its
  // answer outdated.
  request(local("/m/film.mkv"));
  main.advance(PlayHistoryService::kSettleMs);
  EXPECT_EQ(strip.calls, (QStringList{"show", "select local:/m/film.mkv"}));
  release.set_value();
  // The answer comes back to the main queue and is dropped there.
  settle();
  EXPECT_EQ(strip.calls, (QStringList{"show", "select local:/m/film.mkv"}));
  EXPECT_TRUE(strip.entries.empty());
}

struct EqualityCase {
  const char* name;
  FileKind a, b;
  bool equal;
};

// Cloud files compare by id alone, so folder and name may differ and two absent ids are equal;
// local files compare by path. A local and a cloud file differ even when path and id are both "x".
TEST(FileKindEquality, Table) {
  const EqualityCase cases[] = {
      {"same path", local("/a"), local("/a"), true},
      {"other path", local("/a"), local("/b"), false},
      {"empty paths", local(""), local(""), true},
      {"same id, other folder and name", cloud("x", "p", "one"), cloud("x", "q", "two"), true},
      {"other id", cloud("x", "p"), cloud("y", "p"), false},
      {"both ids absent", cloud(std::nullopt, "p"), cloud(std::nullopt, "q"), true},
      {"one id absent", cloud(std::nullopt, "p"), cloud("x", "p"), false},
      {"local and cloud", local(""), cloud(std::nullopt, std::nullopt), false},
      {"local path and cloud id alike", local("x"), cloud("x", std::nullopt), false},
  };
  for (const EqualityCase& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << c.name;
    // The swapped order checks that the comparison is symmetric.
    EXPECT_EQ(c.b == c.a, c.equal) << c.name;
  }
}

}  // namespace
