#include "JVTrack/TrackEventHelper.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>

#include "platform/testing/TestHome.h"

namespace {

class TrackEventHelperTest : public ::testing::Test {
 protected:
  void SetUp() override { TrackEventHelper::resetShared(); }
  void TearDown() override { TrackEventHelper::resetShared(); }
  TrackEventHelper& tracker() { return TrackEventHelper::shared(); }
  jv::testing::TestHome home_;
};

TEST_F(TrackEventHelperTest, RecordsAreCheckedBeforeTheyAreKept) {
  struct Case {
    const char* what;
    QVariantMap record;
    bool kept;
  };
  const Case cases[] = {
      {"accepted", {{"QJTrackEventName", "revari_palyer"}, {"QJTrackEventAttribution", "a"}}, true},
      {"no name", {{"QJTrackEventAttribution", "a"}}, false},
      {"unknown name", {{"QJTrackEventName", "revari_player"}, {"QJTrackEventAttribution", "a"}}, false},
      {"name not text", {{"QJTrackEventName", 3}, {"QJTrackEventAttribution", "a"}}, false},
      {"no attribution", {{"QJTrackEventName", "revari_palyer"}}, false},
      {"extra not a dictionary",
       {{"QJTrackEventName", "revari_startup_exit"}, {"QJTrackEventAttribution", "a"}, {"QJTrackEventExtraData", 5}},
       true},
  };
  for (const Case& c : cases) {
    TrackEventHelper::resetShared();
    EXPECT_EQ(tracker().trackEvent(c.record), c.kept) << c.what;
    EXPECT_EQ(tracker().records().size(), c.kept ? 1u : 0u) << c.what;
  }
}

TEST_F(TrackEventHelperTest, ObserverSeesTextValuesBeforeIsEmbeddedIsAdded) {
  std::vector<std::optional<TrackEventHelper::TextMap>> seen;
  tracker().setEventObserver([&](TrackEvent::Name, const QString&, const std::optional<TrackEventHelper::TextMap>& d) {
    seen.push_back(d);
  });
  tracker().track(TrackEvent::Name::player, "a");
  tracker().track(TrackEvent::Name::player, "b", QVariantMap{{"flag", true}, {"n", 2}});
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_FALSE(seen[0]);
  EXPECT_EQ((*seen[1]), (TrackEventHelper::TextMap{{"flag", "true"}, {"n", "2"}}));
  EXPECT_EQ(tracker().records()[0].extraData, (QVariantMap{{"is_embedded", "1"}}));
  EXPECT_EQ(tracker().records()[1].extraData.value("is_embedded"), "1");
}

TEST_F(TrackEventHelperTest, KeepsRecordsInTheStatisticsFolder) {
  const QString folder = home_.root() + "/qjstat";
  tracker().prepare({{"pid", "p"}, {"version", "1"}, {"path", folder}, {"status", true}});
  EXPECT_TRUE(tracker().networkReachable());
  tracker().track(TrackEvent::Name::startupExit, "startup");
  QFile file(folder + "/events.jsonl");
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.readAll().contains("\"QJTrackEventAttribution\":\"startup\""));
  // What was watched is the user's alone, whatever the umask; a file an
  // older build left open to others is closed by the next record.
  struct stat info {};
  ASSERT_EQ(0, ::stat(QFile::encodeName(folder).constData(), &info));
  EXPECT_EQ(0700u, info.st_mode & 0777);
  ASSERT_EQ(0, ::stat(QFile::encodeName(file.fileName()).constData(), &info));
  EXPECT_EQ(0600u, info.st_mode & 0777);
  ::chmod(QFile::encodeName(file.fileName()).constData(), 0644);
  const mode_t oldMask = ::umask(0);
  tracker().track(TrackEvent::Name::startupExit, "again");
  ::umask(oldMask);
  ASSERT_EQ(0, ::stat(QFile::encodeName(file.fileName()).constData(), &info));
  EXPECT_EQ(0600u, info.st_mode & 0777);
  tracker().changeNetworkStatus(false);
  EXPECT_FALSE(tracker().networkReachable());
}

}  // namespace
