/*
 * Runs the shared tracker against a statistics channel that writes into a test home folder, and
 * reads back what it stored and what it sent. The fixture tests call prepare() with or without a
 * reachable network, track events, then count the waiting records with stored() or decode the
 * outbox packets with sent(). Sending may finish after track() has returned, so a test waits with
 * waitStored(0) before it looks at the packets. The last test checks TrackEventWrapper and
 * textOf() directly.
 */
#include "JVTrack/TrackEventHelper.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <thread>

#include "platform/testing/TestHome.h"
#include "qj_stat/stat_channel_test_util.h"
#include "qj_stat/statistic_manager.h"

namespace {

class TrackEventHelperTest : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = home_.root() + "/support/qjstat"; }
  // The tracker is shared by the whole process; without this a later test would start with the
  // open channel, the event count and perhaps the observer of an earlier one.
  void TearDown() override { TrackEventHelper::resetShared(); }
  TrackEventHelper& tracker() { return TrackEventHelper::shared(); }
  void prepare(bool reachable, const QString& version = "2.1.0.15") {
    tracker().prepare(
        {{"pid", "PEER42"}, {"version", version}, {"path", folder_}, {"status", reachable}});
  }
  // Records the channel holds and has not had confirmed.
  size_t stored() {
    // Gives 0 also when the handle has no channel, so waitStored(0) by itself does not prove that
    // anything was sent; a look at the packets shows that.
    auto channel = StatisticManager::instance().get_statistic(tracker().stateTracker().handle());
    return channel ? channel->get_report_manager().storage().size() : 0;
  }
  // Polls every 5 ms and gives up after 30 s, so a channel that does not send fails the test
  // instead of hanging it.
  bool waitStored(size_t n) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (stored() != n) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  // The packets the channel sent, decoded by the collector (no report host
  // is configured, so they are in the outbox beside the store).
  std::vector<Json::Value> sent() {
    return qjstat_test::DecodeOutbox((folder_ + "/jivplayer_stat.xml.outbox").toStdString());
  }
  static std::string extOf(const Json::Value& event) { return event["ext"].asString(); }

  jv::testing::TestHome home_;
  QString folder_;
};

TEST_F(TrackEventHelperTest, FirstEventGoesAtOnceAndTheSixthBringsTheWaitingOnes) {
  prepare(true);
  EXPECT_TRUE(tracker().track(TrackEvent::Name::player, "play_start", QVariantMap{{"n", 1}}));
  ASSERT_TRUE(waitStored(0));
  std::vector<Json::Value> packets = sent();
  ASSERT_EQ(packets.size(), 1u);
  const Json::Value& first = packets[0]["events"][0];
  EXPECT_EQ(first["index"].asInt(), 5181);
  EXPECT_EQ(first["attribute1"].asString(), "play_start");
  // Keys come out in order, with the added "is_embed" before "n".
  EXPECT_EQ(extOf(first), "is_embed=1,n=1");
  EXPECT_EQ(packets[0]["product_version"].asString(), "2.1.0.15");
  EXPECT_EQ(packets[0]["service_version"].asString(), "2.1");
  EXPECT_EQ(packets[0]["peer_id"].asString(), "PEER42");

  // The kit's first timed report (2 s after start) has passed too. The
  // tracker gives its two minutes in seconds, as the framework's record
  // counts them.
  auto channel = StatisticManager::instance().get_statistic(tracker().stateTracker().handle());
  ASSERT_NE(channel, nullptr);
  EXPECT_EQ(channel->report_interval(), 120000u);
  EXPECT_EQ(channel->report_delay(), 2000u);
  // Waits for that first expiry so that the timed report cannot send events 2 to 5 in the middle
  // of the count below; the next one is two minutes away.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (channel->report_timer_expiries() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(channel->report_timer_expiries(), 1u);
  // Only an event that finds a count divisible by 5 asks for an upload: events 2 to 5 find 1 to 4,
  // event 6 finds 5 and takes the waiting ones along.
  for (int i = 2; i <= 5; ++i)
    EXPECT_TRUE(tracker().track(TrackEvent::Name::player, "p", QVariantMap{{"n", i}}));
  EXPECT_EQ(stored(), 4u);  // no upload was asked for: they wait
  EXPECT_TRUE(tracker().track(TrackEvent::Name::startupExit, "p", QVariantMap{{"n", 6}}));
  ASSERT_TRUE(waitStored(0));
  packets = sent();
  ASSERT_EQ(packets.size(), 2u);
  std::vector<std::string> exts;
  for (const Json::Value& e : packets[1]["events"]) exts.push_back(extOf(e));
  // Within a packet the newest event comes first.
  EXPECT_EQ(exts, (std::vector<std::string>{"is_embed=1,n=6", "is_embed=1,n=5", "is_embed=1,n=4",
                                            "is_embed=1,n=3", "is_embed=1,n=2"}));
  EXPECT_EQ(packets[1]["events"][0]["index"].asInt(), 5180);
  EXPECT_EQ(tracker().stateTracker().trackCount(), 6u);
}

TEST_F(TrackEventHelperTest, NothingGoesOutWhileUnreachable) {
  prepare(false, "2.1.0");
  EXPECT_FALSE(tracker().networkReachable());
  // The first event finds count 0 and would ask for an upload, but the wrapper skips it while the
  // network is unreachable.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(tracker().track(TrackEvent::Name::player, "p"));
  EXPECT_EQ(stored(), 3u);
  EXPECT_FALSE(QFile::exists(folder_ + "/jivplayer_stat.xml.outbox"));
  tracker().changeNetworkStatus(true);
  EXPECT_TRUE(tracker().networkReachable());
  ASSERT_TRUE(waitStored(0));
  const std::vector<Json::Value> packets = sent();
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0]["events"].size(), 3u);
  // "2.1.0" has three parts, not four, so no service version is derived from it.
  EXPECT_EQ(packets[0]["service_version"].asString(), "x.x.x");
  EXPECT_EQ(extOf(packets[0]["events"][0]), "is_embed=1");
}

TEST_F(TrackEventHelperTest, RecordsAreCheckedBeforeTheyAreTracked) {
  // Before prepare() nothing is tracked, and nothing is counted.
  EXPECT_FALSE(tracker().track(TrackEvent::Name::player, "a"));
  tracker().prepare({{"pid", "p"}, {"version", "1"}, {"status", true}});  // no path: not prepared
  EXPECT_FALSE(tracker().track(TrackEvent::Name::player, "a"));
  EXPECT_EQ(tracker().stateTracker().trackCount(), 0u);
  EXPECT_TRUE(tracker().preparedSettings().isEmpty());
  // Prepared as unreachable, so accepted events stay in the store and stored() can be compared
  // exactly after each record.
  prepare(false);
  struct Case {
    const char* what;
    QVariantMap record;
    bool tracked;
  };
  // "revari_player" is refused because the accepted raw value is spelt "revari_palyer". Extra data
  // that is no map is left out and the event still counts as tracked.
  const Case cases[] = {
      {"accepted", {{"QJTrackEventName", "revari_palyer"}, {"QJTrackEventAttribution", "a"}}, true},
      {"no name", {{"QJTrackEventAttribution", "a"}}, false},
      {"unknown name",
       {{"QJTrackEventName", "revari_player"}, {"QJTrackEventAttribution", "a"}},
       false},
      {"name not text", {{"QJTrackEventName", 3}, {"QJTrackEventAttribution", "a"}}, false},
      {"no attribution", {{"QJTrackEventName", "revari_palyer"}}, false},
      {"extra not a dictionary",
       {{"QJTrackEventName", "revari_startup_exit"},
        {"QJTrackEventAttribution", "a"},
        {"QJTrackEventExtraData", 5}},
       true},
  };
  size_t expected = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(tracker().trackEvent(c.record), c.tracked) << c.what;
    if (c.tracked) ++expected;
    EXPECT_EQ(stored(), expected) << c.what;
  }
}

TEST_F(TrackEventHelperTest, ObserverSeesTheCallersValuesWithoutIsEmbed) {
  prepare(false);
  std::vector<std::optional<TrackEventHelper::TextMap>> seen;
  // `seen` is captured by reference and ends with the test body, before TearDown drops the
  // observer; nothing may be tracked in between.
  tracker().setEventObserver(
      [&](TrackEvent::Name, const QString&, const std::optional<TrackEventHelper::TextMap>& d) {
        seen.push_back(d);
      });
  tracker().track(TrackEvent::Name::player, "a");
  tracker().track(TrackEvent::Name::player, "b", QVariantMap{{"flag", true}, {"n", 2}});
  ASSERT_EQ(seen.size(), 2u);
  // An event without extra data reaches the observer as no map at all, not as an empty one.
  EXPECT_FALSE(seen[0]);
  EXPECT_EQ((*seen[1]), (TrackEventHelper::TextMap{{"flag", "true"}, {"n", "2"}}));
}

TEST_F(TrackEventHelperTest, StatisticsFilesLieInThePrivateFolder) {
  prepare(true);
  tracker().track(TrackEvent::Name::startupExit, "startup");
  ASSERT_TRUE(waitStored(0));
  TrackEventHelper::resetShared();  // ends the channel: store and sequence id are written
  EXPECT_TRUE(QFileInfo(folder_ + "/jivplayer_stat.xml").isFile());
  EXPECT_EQ(QFileInfo(folder_ + "/mac_seq_id").size(), 4);
  struct stat info {};
  ASSERT_EQ(0, ::stat(QFile::encodeName(folder_).constData(), &info));
  // The mask keeps the permission bits and drops the file type: read, write and search for the
  // owner, nothing for anyone else.
  EXPECT_EQ(0700u, info.st_mode & 0777);
}

// There is no fixture here, so the test drops the shared tracker itself in its last line.
TEST(TrackEventWrapper, VersionsAndExtraTexts) {
  const std::pair<const char*, const char*> versions[] = {{"2.1.0.15", "2.1"},
                                                          {"2.1.0", "x.x.x"},
                                                          {"2.1", "x.x.x"},
                                                          {"", "x.x.x"},
                                                          {"1.2.3.4.5", "x.x.x"}};
  for (const auto& [in, out] : versions)
    EXPECT_EQ(TrackEventWrapper::serviceVersion(in), out) << in;
  EXPECT_EQ(TrackEventWrapper::extraText({}), "");
  EXPECT_EQ(TrackEventWrapper::extraText({{"b", 2}, {"a", "x"}, {"c", 1.5}, {"d", true}}),
            "a=x,b=2,c=1.5,d=true");
  // Fractions in the shortest text that reads back as the same number.
  struct Row {
    QVariant value;
    const char* text;
  } rows[] = {{0.1, "0.1"},
              {1.0 / 3, "0.3333333333333333"},
              {2.5e-7, "2.5e-07"},
              {1e21, "1e+21"},
              {QVariant::fromValue(0.1f), "0.1"},
              {-0.0, "-0"},
              {123456789.125, "123456789.125"}};
  for (const Row& r : rows) {
    const QString text = TrackEventHelper::textOf(r.value);
    EXPECT_EQ(text.toStdString(), r.text);
    // Left out for the float: 0.1 read back as a double is not the double that 0.1f widens to. For
    // -0.0 this comparison holds with either sign, so only the text check above shows the minus.
    if (r.value.typeId() == QMetaType::Double) {
      EXPECT_EQ(text.toDouble(), r.value.toDouble());
    }
  }
  // The built-in app key carries the name it goes with.
  TrackEventWrapper w(TrackEventHelper::shared().stateTracker().appKey(), "revari",
                      TrackEventHelper::shared().stateTracker().productKey(), "revari");
  jv::testing::TestHome home;
  EXPECT_TRUE(w.prepareState("p", "1.0.0.1", home.root() + "/s", false));
  TrackEventWrapper wrong(TrackEventHelper::shared().stateTracker().appKey(), "other", "k",
                          "revari");
  // The same app key with another name opens no channel, and trackEvent() then returns before it
  // counts, so the count stays 0.
  EXPECT_FALSE(wrong.prepareState("p", "1.0.0.1", home.root() + "/s2", false));
  EXPECT_FALSE(wrong.trackEvent("revari_palyer", "a", std::nullopt));
  EXPECT_EQ(wrong.trackCount(), 0u);
  TrackEventHelper::resetShared();
}

}  // namespace
