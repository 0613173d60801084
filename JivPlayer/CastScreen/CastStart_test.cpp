/*
 * Checks how a cast address is chosen and how a cast runs from the click to the recorded result.
 * The first test feeds a table to the address functions alone. The others drive a real CastStart
 * through fake ports, wait for its queue with waitForSends(), and compare the recorded calls. The
 * fixture's handler plays the main window: it supplies the pending URL during clickCastDevice(),
 * so a test picks the media by setting pending_ before it casts.
 */
#include "CastScreen/CastStart.h"

#include <gtest/gtest.h>

#include "CastScreen/CastTestSupport.h"
#include "CastScreen/CastTrengthenModel.h"
#include "JVBasicService/LocalizableManager.h"
#include "platform/DefaultsStore.h"
#include "platform/MainQueue.h"
#include "platform/testing/TestHome.h"

namespace {

using namespace cast_testing;
using Call = CastAddressChoice::Call;
using Kind = CastPlayUrl::Kind;

TEST(CastAddressTest, ChoiceTable) {
  const QString loop = QStringLiteral("http://127.0.0.1:9000/play/1");
  // A web address off the loopback goes out by URL and counts as enhanced even with no link and
  // the choice off, as the fifth case shows.
  const QString web = QStringLiteral("https://cdn.example/v.mp4");
  // Holds characters the encoder changes: for the TV application '-', '?' and '%' become %2D, %3F
  // and %25 while '/' stays. Another device gets the path as it is.
  const QString path = QStringLiteral("/v/a-b?c%d.mp4");
  const QString link = QStringLiteral("https://enh/x&");
  struct Case {
    Kind kind;
    QString url;
    bool qjtv;
    bool chosen;
    QString link;
    Call call;
    bool enhanced;
    QString address;
    // std::nullopt means that no line is reported.
    std::optional<QString> report;
  };
  const BrenoxTVCastMediaType localType = BrenoxTVCastMediaType::localFile;
  const Case cases[] = {
      {Kind::web, loop, true, true, link, Call::byUrl, true, "https://enh/x",
       "[增强] [cast url]: https://enh/x"},
      {Kind::web, loop, true, false, link, Call::byLocalPath, false, loop,
       "[普通][cast url]: " + loop},
      {Kind::web, loop, true, true, "", Call::byLocalPath, false, loop,
       "[普通][cast url]: " + loop},
      {Kind::web, loop, false, true, link, Call::byLocalPath, false, loop,
       "[普通][cast url]: " + loop},
      {Kind::web, web, false, false, "", Call::byUrl, true, web, std::nullopt},
      {Kind::web, web, true, true, link, Call::byUrl, true, "https://enh/x", std::nullopt},
      {Kind::local, path, true, true, link, Call::byUrl, true, "https://enh/x",
       "[增强][cast url]: https://enh/x"},
      {Kind::local, path, true, false, link, Call::byLocalPath, false, "/v/a%2Db%3Fc%25d.mp4",
       "[普通][cast url]: /v/a%2Db%3Fc%25d.mp4"},
      {Kind::local, path, false, true, link, Call::byLocalPath, false, path,
       "[普通][cast url]: " + path},
      {Kind::cloud, web, true, true, link, Call::none, false, "", std::nullopt},
      {Kind::none, "", false, true, "", Call::none, false, "", std::nullopt},
  };
  int i = 0;
  for (const Case& c : cases) {
    // Prints the case's index when a check fails, since the cases have no names.
    SCOPED_TRACE(i++);
    const CastAddressChoice choice =
        cast_address::choose({c.kind, c.url}, c.qjtv, localType, c.link, c.chosen);
    EXPECT_EQ(choice.call, c.call);
    EXPECT_EQ(choice.enhanced, c.enhanced);
    // The choice is stored in just the cases that end up enhanced, so one column serves both
    // checks.
    EXPECT_EQ(choice.storesChoice, c.enhanced);
    EXPECT_EQ(choice.address, c.address);
    EXPECT_EQ(choice.reportLine, c.report);
  }
  // The TV application's media types: no file sends the URL unchanged; the
  // kinds without an address of their own send the play URL.
  EXPECT_EQ(cast_address::castAddress(QStringLiteral("u&"), true, BrenoxTVCastMediaType::default_,
                                      link, true),
            QStringLiteral("u&"));
  EXPECT_EQ(cast_address::castAddress(QStringLiteral("u&"), true, BrenoxTVCastMediaType::tvVORL,
                                      link, true),
            QStringLiteral("u"));
  EXPECT_EQ(cast_address::encodeLocalPath(QStringLiteral("a b#~_.!")),
            QStringLiteral("a%20b%23~_.!"));
}

// A CastStart attached to the fixture's list and fakes. link_ and pending_ are read at cast time,
// so a test may change them between two casts.
class CastStartTest : public CastStartFixture {
 protected:
  void SetUp() override {
    CastStartFixture::SetUp();
    CastStart::Ports ports = fakePorts();
    ports.mediaType = [](qint64) { return BrenoxTVCastMediaType::localFile; };
    ports.playName = [] { return QStringLiteral("clip"); };
    ports.trengthenChosen = [] { return cast_trengthen::isTrengthenCastChosen(); };
    ports.trengthenCastInfo = [this] { return link_; };
    start_ = std::make_shared<CastStart>(ports, list_);
    start_->attach();
    // CastStart keeps just a weak pointer to the handler, so handler_ must own it for the length
    // of the test.
    handler_ = std::make_shared<Handler>(*this);
    start_->businessNeedPlayerHandler = handler_;
  }
  struct Handler : CastPlayerHandler {
    explicit Handler(CastStartTest& t) : t(t) {}
    void clickCastDevice() override {
      t.player_.note(QStringLiteral("clickCastDevice"));
      // sendCast() reads the play URL after this call, so the cast under way already uses
      // pending_.
      t.start_->setPlayUrl(t.pending_);
    }
    void currentCastStateChanged(qint64 s) override { states.push_back(s); }
    CastStartTest& t;
    std::vector<qint64> states;
  };

  // Empty by default, which stands for a user without an enhanced link.
  std::pair<QString, QString> link_;
  CastPlayUrl pending_{Kind::local, QStringLiteral("/v/clip.mp4")};
  std::shared_ptr<Handler> handler_;
};

TEST_F(CastStartTest, AClickCastsFromTheLaterPositionAndRecordsTheResultFiveSecondsLater) {
  auto tv = makeDevice("TV", "1");
  auto row = cast_rows::otherDevice(tv);
  // 20500 ms is second 20 and the last cast ended at 30.9, so the expected seek is to 30, below
  // the duration of 100 seconds.
  playMs_ = 20'500;
  dlna_.lastEnd = 30.9;
  player_.positionMs = 20'500;
  player_.durationMs = 100'000;
  start_->deviceRowClicked(row, false);
  start_->waitForSends();
  // The order matters: the window must refresh its URL after the pause and before the position is
  // read.
  EXPECT_EQ(player_.calls(), (QStringList{"pause", "clickCastDevice", "position", "duration"}));
  EXPECT_EQ(dlna_.calls(), (QStringList{"local:TV|/v/clip.mp4|clip", "seekAfter:30"}));
  EXPECT_TRUE(row->isSelected);
  EXPECT_EQ(tv->state(), 10000);
  EXPECT_EQ(events_->calls(), QStringList{"click:0:0"});
  // Set after the cast, because the delayed check looks at the state at its own time; 10001 counts
  // as a live link.
  dlna_.state = 10001;
  // One millisecond short of the five seconds, the click is still the one event recorded. The next
  // millisecond brings the result: not the TV application, linked, not enhanced.
  clock_.advanceBy(4999);
  EXPECT_EQ(events_->calls().size(), 1);
  clock_.advanceBy(1);
  EXPECT_EQ(events_->calls().last(), QStringLiteral("link:0:1:0"));
}

TEST_F(CastStartTest, SeekOnlyFromSixSecondsAndBelowTheDuration) {
  struct Case {
    double playMs;
    double trackDuration;
    qint64 localDurationMs;
    bool seeks;
  };
  // In order: 5999 ms is cut to second 5, below the minimum; 6 is below 100; with no track
  // duration the local 7 seconds serve as the limit; 6 is not below 6; and with both durations at
  // 0 not even second 50 is sought.
  const Case cases[] = {{5'999, 100, 0, false},
                        {6'000, 100, 0, true},
                        {6'000, 0, 7'000, true},
                        {6'000, 6, 6'000, false},
                        {50'000, 0, 0, false}};
  for (const Case& c : cases) {
    // Clears the calls of the case before, so the count below covers one cast.
    dlna_.clear();
    playMs_ = c.playMs;
    dlna_.trackDuration = c.trackDuration;
    player_.durationMs = c.localDurationMs;
    start_->beginCast(cast_rows::otherDevice(makeDevice("R", "r")));
    start_->waitForSends();
    EXPECT_EQ(dlna_.calls().filter("seekAfter").size(), c.seeks ? 1 : 0)
        << c.playMs << " " << c.trackDuration;
  }
}

TEST_F(CastStartTest, ANewDeviceResetsTheOldRowAndReCastsGoToTheLastRow) {
  start_->reStartCast();
  start_->waitForSends();
  EXPECT_TRUE(dlna_.calls().isEmpty()) << "no device chosen yet";
  auto first = cast_rows::otherDevice(makeDevice("A", "1"));
  auto second = cast_rows::otherDevice(makeDevice("B", "2"));
  start_->beginCast(first);
  start_->waitForSends();
  start_->beginCast(second);
  start_->waitForSends();
  // The second cast deselected the first row and set its device back to 0 before marking its own
  // row with 10000.
  EXPECT_FALSE(first->isSelected);
  EXPECT_EQ(first->deviceInfo->state(), 0);
  EXPECT_EQ(second->deviceInfo->state(), 10000);
  dlna_.clear();
  start_->startCastWhenNewVideoPlayer();
  start_->waitForSends();
  EXPECT_TRUE(dlna_.calls().isEmpty()) << "not casting";
  dlna_.castting = true;
  // The handler hands over this URL during the next cast, so the re-cast sends the new media to
  // device B without a new click.
  pending_ = {Kind::web, QStringLiteral("https://cdn/v.mp4")};
  start_->startCastWhenNewVideoPlayer();
  start_->waitForSends();
  EXPECT_EQ(dlna_.calls(), QStringList{"url:B|https://cdn/v.mp4|clip"});
  // link_ is empty here: the plain web address alone switches the enhanced flag on and stores the
  // choice "1".
  EXPECT_TRUE(dlna_.trengthen);
  EXPECT_EQ(jv::DefaultsStore::standard().string(QStringLiteral("castTrengthEnable")),
            QStringLiteral("1"));
  // State changes reach the last row and the main window.
  start_->currentCastStateChanged(30001);
  EXPECT_EQ(second->deviceInfo->state(), 30001);
  EXPECT_EQ(handler_->states, std::vector<qint64>{30001});
}

TEST_F(CastStartTest, EnhancedLinkToTheTVApplication) {
  link_ = {QStringLiteral("https://enh/x"), QStringLiteral("tok")};
  auto row = cast_rows::qjtvDevice(makeDevice("QJ", "q", true));
  start_->beginCast(row);
  start_->waitForSends();
  EXPECT_EQ(dlna_.calls(), QStringList{"url:QJ|https://enh/x|clip"});
  EXPECT_TRUE(dlna_.hadCollection);
  // The cast above went out enhanced with the choice on. With "2" stored the choice counts as off,
  // so the same row now gets the local path though the link is still there.
  jv::DefaultsStore::standard().set(QStringLiteral("castTrengthEnable"), QStringLiteral("2"));
  dlna_.clear();
  start_->beginCast(row);
  start_->waitForSends();
  // replaceInStrings() turns the %2F in the literal into '/', so the expected path is /v/clip.mp4:
  // the encoder leaves slashes, letters and the dot alone.
  EXPECT_EQ(dlna_.calls(),
            QStringList{"local:QJ|%2Fv%2Fclip.mp4|clip"}.replaceInStrings("%2F", "/"));
  EXPECT_FALSE(dlna_.trengthen);
}

}  // namespace
