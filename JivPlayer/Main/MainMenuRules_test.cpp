/*
 * Checks the menu decisions with plain values: the tests build inputs, call the rule functions
 * directly and compare the returned structs, so no menu bar, window or engine is needed. The
 * helpers S and facts build stored values and a player state, and single fields are then changed
 * to reach a special case. Larger sets of cases sit in tables of inputs beside expected results,
 * with the failing input streamed into the message. The tests share no state and can run in any
 * order. The speed and audio offset tests feed each result back in as the next input, which shows
 * where repeated steps stop.
 */
#include "Main/MainMenuRules.h"

#include <gtest/gtest.h>

using namespace main_menu;

namespace {
// A null pointer becomes an empty optional, meaning the key was never stored; an empty string
// would count as a stored value.
std::optional<QString> S(const char* s) {
  return s ? std::optional<QString>(QString::fromUtf8(s)) : std::nullopt;
}
// Gives a windowed, non-live player with a 1280 by 720 picture, so a test only has to set the
// field it is about.
PlayerFacts facts(qint64 state, const char* speed = "100") {
  PlayerFacts f;
  f.state = state;
  f.speedText = QString::fromLatin1(speed);
  f.videoWidth = 1280;
  f.videoHeight = 720;
  return f;
}
}  // namespace

// For "10.9" against "10.15" the first parts tie and 9 is below 15, so it is an upgrade; compared
// as text, "10.15" would sort first. Equal versions and a missing stored version are no upgrade.
TEST(MainMenuRulesTest, UpgradeComparesVersionPartsAsNumbers) {
  struct Case {
    const char* stored;
    const char* current;
    bool upgrade;
  } cases[] = {{nullptr, "14.0", false}, {"13.6", "14.0", true},  {"10.9", "10.15", true},
               {"10.15", "10.9", false}, {"14.2", "14.2", false}, {"6.1", "6.10", true}};
  for (const Case& c : cases) {
    const auto r = appearanceAfterUpgrade(S(c.stored), QString::fromLatin1(c.current));
    EXPECT_EQ(r.has_value(), c.upgrade) << (c.stored ? c.stored : "none") << " -> " << c.current;
    if (r) {
      EXPECT_TRUE(r->dark && !r->light && !r->system && r->showSystem);
      // The dark choice is handed back for writing as well, so a later restore from the same key
      // finds it.
      EXPECT_EQ(r->store, S("darkappearance"));
    }
  }
}

// A missing key and an unknown value differ: the first selects dark and asks for it to be stored,
// the second returns none and leaves the ticks alone.
TEST(MainMenuRulesTest, AppearanceRestoredFromTheStoredKey) {
  struct Case {
    const char* value;
    bool known, system, light, dark, stores;
  } cases[] = {{nullptr, true, false, false, true, true},
               {"systemappearance", true, true, false, false, false},
               {"lightappearance", true, false, true, false, false},
               {"darkappearance", true, false, false, true, false},
               {"bogus", false, false, false, false, false}};
  for (const Case& c : cases) {
    const auto r = appearanceFromStored(S(c.value));
    // The assertion ends the test on a mismatch, so below the continue the optional is known to
    // hold a value.
    ASSERT_EQ(r.has_value(), c.known) << (c.value ? c.value : "absent");
    if (!r) continue;
    EXPECT_EQ(r->system, c.system);
    EXPECT_EQ(r->light, c.light);
    EXPECT_EQ(r->dark, c.dark);
    EXPECT_EQ(r->store.has_value(), c.stores);
  }
}

TEST(MainMenuRulesTest, CaptureFormatAndTitleLists) {
  EXPECT_TRUE(captureFormatFromStored(std::nullopt).gif);
  EXPECT_TRUE(captureFormatFromStored(std::nullopt).storeGif);
  EXPECT_TRUE(captureFormatFromStored(S("gif")).gif);
  EXPECT_FALSE(captureFormatFromStored(S("apng")).gif);
  // A stored value other than "gif" ticks apng, even an unknown one; the default is written just
  // when nothing is stored.
  EXPECT_FALSE(captureFormatFromStored(S("webp")).gif);
  EXPECT_FALSE(captureFormatFromStored(S("apng")).storeGif);
  EXPECT_TRUE(titlesApply(3, 3));
  EXPECT_FALSE(titlesApply(2, 3));
  // Zero items do satisfy "at least as many as zero titles", so this case needs the separate rule
  // of at least one item.
  EXPECT_FALSE(titlesApply(0, 0));
}

TEST(MainMenuRulesTest, PlayMenuByStateModeAndStoredSeekMode) {
  struct Case {
    qint64 state;
    bool enabled;
    const char* title;
  } cases[] = {{0, false, nullptr},
               {1, false, nullptr},
               {2, true, "menu_item_title_play"},
               {3, true, "menu_item_title_play"},
               {4, true, "menu_item_title_pause"},
               {5, true, "menu_item_title_pause"},
               {6, false, nullptr},
               {100, false, nullptr}};
  for (const Case& c : cases) {
    const PlayMenu m = playMenu(facts(c.state), S("accurateSeekID"));
    EXPECT_EQ(m.playEnabled, c.enabled) << c.state;
    // EXPECT_STREQ treats two null pointers as equal, so the rows without a title check that the
    // key stays null.
    EXPECT_STREQ(m.playTitleKey, c.title) << c.state;
    // Compared with isIdle rather than a column of the table, which ties the step items to the
    // same idle states.
    EXPECT_EQ(m.stepsEnabled, !isIdle(c.state)) << c.state;
    EXPECT_EQ(m.seekTick, SeekMode::accurate);
  }
  // Round 0 sets capture mode and round 1 cover mode. The stored seek mode is a valid one, so an
  // empty seekTick shows that the mode check wins before the stored value is used.
  for (int mode = 0; mode < 2; ++mode) {
    PlayerFacts f = facts(4);
    (mode ? f.coverMode : f.gifMode) = true;
    const PlayMenu m = playMenu(f, S("keyFrameSeekID"));
    EXPECT_TRUE(m.groupDisabled);
    EXPECT_FALSE(m.playEnabled || m.stepsEnabled || m.seekTick || m.checkSpeed);
  }
  // With nothing stored, key frame is ticked and must be written, and the speed check is left out.
  // An unknown stored value ticks nothing, yet both later checks run.
  const PlayMenu absent = playMenu(facts(4), std::nullopt);
  EXPECT_EQ(absent.seekTick, SeekMode::keyFrame);
  EXPECT_TRUE(absent.storeKeyFrame);
  EXPECT_FALSE(absent.checkSpeed);
  const PlayMenu other = playMenu(facts(4), S("bogus"));
  EXPECT_FALSE(other.seekTick.has_value());
  EXPECT_TRUE(other.checkSpeed && other.checkLive);
}

// The faster item goes off from 200 percent, although the step rule tested below reaches 300. The
// slower item goes off at 50. A factor of 2.00 is shown as "2", while 1.50 keeps both decimals.
TEST(MainMenuRulesTest, SpeedTitleAndLimits) {
  struct Case {
    const char* speed;
    const char* title;
    bool faster, slower;
  } cases[] = {{"100", "1", true, true},  {"150", "1.50", true, true},
               {"200", "2", false, true}, {"50", "0.50", true, false},
               {"300", "3", false, true}, {"110", "1.10", true, true}};
  for (const Case& c : cases) {
    const SpeedItems s = speedItems(facts(4, c.speed));
    EXPECT_EQ(s.titleArgument, QString::fromLatin1(c.title)) << c.speed;
    EXPECT_EQ(s.faster, c.faster) << c.speed;
    EXPECT_EQ(s.slower, c.slower) << c.speed;
    EXPECT_TRUE(s.reset);
  }
  const SpeedItems idle = speedItems(facts(0, "150"));
  EXPECT_FALSE(idle.faster || idle.slower || idle.reset);
  EXPECT_TRUE(idle.titleArgument.isEmpty());
}

TEST(MainMenuRulesTest, SpeedStepsMoveByTenPercentBetweenFiftyAndThreeHundred) {
  // The running speed is passed both as the speed text and as the engine's own speed, so the two
  // agree at every press.
  auto press = [](int from, SpeedStep step, int times) {
    int speed = from;
    for (int i = 0; i < times; ++i)
      speed = nextSpeedPercent(QString::number(speed), step, QString::number(speed));
    return speed;
  };
  EXPECT_EQ(press(100, SpeedStep::faster, 5), 150);
  EXPECT_EQ(press(100, SpeedStep::faster, 10), 200);
  // Thirty steps of 10 from 100 would reach 400, and the upper limit holds the result at 300.
  EXPECT_EQ(press(100, SpeedStep::faster, 30), 300);
  EXPECT_EQ(press(100, SpeedStep::slower, 5), 50);
  // Nine steps down would reach 10; the lower limit holds it at 50.
  EXPECT_EQ(press(100, SpeedStep::slower, 9), 50);
  EXPECT_EQ(press(150, SpeedStep::reset, 1), 100);
  EXPECT_EQ(press(120, SpeedStep::other, 1), 120);
  EXPECT_EQ(nextSpeedPercent("", SpeedStep::faster, ""), 50);
}

TEST(MainMenuRulesTest, SeekModeChoicesAndAccurateSeekByEventKind) {
  EXPECT_EQ(seekChoice(SeekMode::accurate, S("accurateSeekID")), SeekChoice::nothing);
  EXPECT_EQ(seekChoice(SeekMode::accurate, S("keyFrameSeekID")), SeekChoice::confirm);
  EXPECT_EQ(seekChoice(SeekMode::accurate, std::nullopt), SeekChoice::confirm);
  EXPECT_EQ(seekChoice(SeekMode::shortcut, S("shortcutSeekID")), SeekChoice::nothing);
  EXPECT_EQ(seekChoice(SeekMode::shortcut, S("accurateSeekID")), SeekChoice::confirm);
  // Choosing the key-frame mode again still applies it, unlike the other two modes, which do
  // nothing when already stored.
  EXPECT_EQ(seekChoice(SeekMode::keyFrame, S("keyFrameSeekID")), SeekChoice::apply);

  const std::optional<SeekMode> modes[] = {std::nullopt, SeekMode::keyFrame, SeekMode::accurate,
                                           SeekMode::shortcut};
  const EventKind kinds[] = {EventKind::keyDown, EventKind::keyUp, EventKind::mouse,
                             EventKind::other};
  // Rows: the ticked mode; columns: the event kind.
  const bool expected[4][4] = {{false, false, false, false},
                               {false, false, false, false},
                               {true, true, true, true},
                               {false, false, true, true}};
  // No tick behaves like key frame. In shortcut mode both key events seek to key frames, while the
  // mouse and other events seek accurately.
  for (int m = 0; m < 4; ++m)
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(isAccurateSeek(modes[m], kinds[k]), expected[m][k]) << m << "," << k;
}

// The duration itself is still a valid target; one millisecond beyond it closes the media. Zero is
// a real position, not a missing answer.
TEST(MainMenuRulesTest, JumpAnswers) {
  EXPECT_EQ(jumpOutcome(-1, 10000), JumpOutcome::nothing);
  EXPECT_EQ(jumpOutcome(10001, 10000), JumpOutcome::closeMedia);
  EXPECT_EQ(jumpOutcome(10000, 10000), JumpOutcome::seekPrecisely);
  EXPECT_EQ(jumpOutcome(0, 10000), JumpOutcome::seekPrecisely);
}

TEST(MainMenuRulesTest, WindowVideoAndCaptureMenus) {
  PlayerFacts f = facts(4);
  EXPECT_TRUE(windowMenu(f).sizesEnabled && windowMenu(f).doubleEnabled);
  f.fullScreen = true;
  // Full screen takes away doubling alone; the other size items stay enabled.
  EXPECT_TRUE(windowMenu(f).sizesEnabled);
  EXPECT_FALSE(windowMenu(f).doubleEnabled);
  EXPECT_STREQ(windowMenu(f).fullScreenTitleKey, "menu_item_title_exit_full");
  EXPECT_FALSE(windowMenu(facts(0)).fullScreenEnabled);
  EXPECT_STREQ(windowMenu(facts(0)).fullScreenTitleKey, "menu_item_title_full");

  f = facts(4);
  EXPECT_TRUE(liveGroupEnabled(f));
  f.liveStream = true;
  EXPECT_FALSE(liveGroupEnabled(f));

  f = facts(4);
  EXPECT_TRUE(videoMenu(f).pictureEnabled && videoMenu(f).coverEnabled);
  f.miniMode = true;
  EXPECT_TRUE(videoMenu(f).pictureEnabled);
  // Mini mode disables just the cover item and leaves rotation, flips and aspect ratio usable.
  EXPECT_FALSE(videoMenu(f).coverEnabled);
  f = facts(4);
  f.audioOnly = true;
  EXPECT_FALSE(videoMenu(f).pictureEnabled);

  f = facts(4);
  EXPECT_TRUE(captureMenu(f).captureItems && captureMenu(f).fileItems);
  f.gifMode = true;
  EXPECT_FALSE(captureMenu(f).captureItems);
  // Capture mode blocks starting another capture, but subtitles and media info stay available.
  EXPECT_TRUE(captureMenu(f).fileItems);
  f = facts(4);
  // The height is still 720 here, so a zero width alone is enough to count as having no picture.
  f.videoWidth = 0;  // audio only
  EXPECT_FALSE(captureMenu(f).captureItems || captureMenu(f).fileItems);
  EXPECT_FALSE(hasMedia(facts(0)));
  EXPECT_TRUE(hasMedia(facts(2)));
}

// Lower levels are better quality: the highest is 0 and the low one, at 0.33 s between frames, is
// 3. The ids are Chinese text, so this source must stay UTF-8 for them to match.
TEST(MainMenuRulesTest, QualityTable) {
  EXPECT_EQ(qualityFor("低").level, 3);
  EXPECT_DOUBLE_EQ(qualityFor("低").frameInterval, 0.33);
  EXPECT_EQ(qualityFor("最高").level, 0);
  EXPECT_EQ(qualityFor("unknown").level, 1);
  EXPECT_DOUBLE_EQ(qualityFor("unknown").frameInterval, 0.1);
  EXPECT_DOUBLE_EQ(frameIntervalFor(std::nullopt), 0.1);
  EXPECT_EQ(qualityIdForLevel(2), QString::fromUtf8("中"));
  EXPECT_FALSE(qualityIdForLevel(4).has_value());
}

TEST(MainMenuRulesTest, LongSideAndRatio) {
  const QSizeF a = longSideProposal({1280, 720}, 1.5);
  EXPECT_DOUBLE_EQ(a.width(), 1280);
  EXPECT_NEAR(a.height(), 853.33, 0.01);
  const QSizeF b = longSideProposal({600, 900}, 0.5);
  EXPECT_DOUBLE_EQ(b.width(), 450);
  EXPECT_DOUBLE_EQ(b.height(), 900);
  // "inf" and "nan" do parse as numbers, so a successful conversion is not enough to accept a
  // ratio.
  for (const char* bad : {"", "0", "-1.5", "inf", "nan", "abc"})
    EXPECT_FALSE(aspectRatio(bad)) << bad;
  EXPECT_NEAR(*aspectRatio("1.777778"), 1.777778, 1e-6);
}

TEST(MainMenuRulesTest, FitWindowSize) {
  const Screen screen{1920, 1080};
  // The limits can override the ratio and each other. With an allowance of 88, a 1000 by 100
  // proposal rises to 235 + 88 = 323 high; the ratio 10 would need 3230 across, so the width stops
  // at 1920. For the tall picture, (1080 - 88) * 0.5 gives 496, below the minimum width, because
  // the screen wins.
  struct Case {
    double w, h, r, mw, p;
    double ew, eh;
  } cases[] = {
      {1280, 720, 16.0 / 9, 600, 0, 1280, 720},   // fits as it is
      {400, 225, 16.0 / 9, 600, 0, 600, 337.5},   // at least the minimum width
      {400, 225, 16.0 / 9, 980, 0, 980, 551.25},  // no media: 980
      {1000, 100, 10, 600, 0, 1920, 235},         // very wide: at least 235 high, within SW
      {1000, 100, 10, 600, 88, 1920, 323},        // plus the playlist allowance
      {800, 1600, 0.5, 600, 0, 540, 1080},        // tall: at most SH, width from SH
      {800, 1600, 0.5, 600, 88, 496, 1080},
      {3000, 1000, 3, 600, 0, 1920, 640},  // wider than the screen
  };
  for (const Case& c : cases) {
    const QSizeF s = fitWindowSize(c.w, c.h, c.r, c.mw, screen, c.p);
    EXPECT_NEAR(s.width(), c.ew, 0.01) << c.w << "x" << c.h;
    EXPECT_NEAR(s.height(), c.eh, 0.01) << c.w << "x" << c.h;
  }
  EXPECT_EQ(minimumWindowWidth(0, false), 980);
  EXPECT_EQ(minimumWindowWidth(6, false), 980);
  EXPECT_EQ(minimumWindowWidth(4, true), 980);
  EXPECT_EQ(minimumWindowWidth(4, false), 600);
}

TEST(MainMenuRulesTest, SizeRoutinesAndResizeAboutTheCentre) {
  const Screen screen{1920, 1080};
  PlayerFacts f = facts(4);
  f.fullScreen = true;
  EXPECT_FALSE(sizeRoutineProposal(SizeRoutine::defaultSize, f, 16.0 / 9, 800, screen));
  EXPECT_FALSE(sizeRoutineProposal(SizeRoutine::width, f, 16.0 / 9, 800, screen));
  // Half size still answers in full screen: 1280 / 2 is 640, and 640 over the ratio is 360.
  const auto half = sizeRoutineProposal(SizeRoutine::half, f, 16.0 / 9, 800, screen);
  ASSERT_TRUE(half);
  EXPECT_DOUBLE_EQ(half->width(), 640);
  EXPECT_DOUBLE_EQ(half->height(), 360);
  f.fullScreen = false;
  // The proposal is 2560 on a 1920 screen because fitting is a later step.
  EXPECT_DOUBLE_EQ(sizeRoutineProposal(SizeRoutine::twice, f, 16.0 / 9, 800, screen)->width(),
                   2560);
  EXPECT_FALSE(sizeRoutineProposal(SizeRoutine::origin, f, 0, 800, screen));
  f.videoWidth = 0;
  EXPECT_FALSE(sizeRoutineProposal(SizeRoutine::origin, f, 1.5, 800, screen));

  // The old centre is (500, 325), so the new corner is 500 - 320 = 180 and 325 - 180 = 145.
  const QRect r = resizeAboutCentre(QRectF(100, 100, 800, 450), QSizeF(640, 360));
  EXPECT_EQ(r, QRect(180, 145, 640, 360));
  EXPECT_EQ(r.center(), QRect(100, 100, 800, 450).center());
}

TEST(MainMenuRulesTest, WindowFront) {
  EXPECT_EQ(windowFrontFromStored(0), 0);
  EXPECT_EQ(windowFrontFromStored(1), 1);
  EXPECT_EQ(windowFrontFromStored(2), 2);
  EXPECT_EQ(windowFrontFromStored(7), 0);
}

TEST(MainMenuRulesTest, AudioTracks) {
  const std::vector<Track> tracks{{1, "English"}, {2, "Chinese"}};
  const auto items = trackItems(tracks, "2");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_FALSE(items[0].checked);
  EXPECT_TRUE(items[1].checked);
  EXPECT_EQ(items[1].title, "Chinese");
  // Without tracks the list holds one disabled item instead of being empty.
  const auto none = trackItems({}, "");
  ASSERT_EQ(none.size(), 1u);
  EXPECT_FALSE(none[0].enabled);
  EXPECT_EQ(chosenTrack(true, 2, tracks), -1);  // the ticked track clicked clears it
  EXPECT_EQ(chosenTrack(false, 1, tracks), 1);
  EXPECT_EQ(chosenTrack(false, 9, tracks), -1);
  EXPECT_TRUE(offsetItemsEnabled(tracks, "1"));
  EXPECT_FALSE(offsetItemsEnabled(tracks, "-1"));
  EXPECT_FALSE(offsetItemsEnabled(tracks, ""));
  // A listed track with id -1 does not count as known, even when the current text matches it.
  EXPECT_FALSE(offsetItemsEnabled({{-1, "none"}}, "-1"));
}

TEST(MainMenuRulesTest, AudioOffsetStaysWithinTenSeconds) {
  double offset = 0;
  EXPECT_EQ(audioOffsetTitleArgument(offset), "0");
  for (int i = 0; i < 3; ++i) offset = nextAudioOffset(offset, OffsetStep::increase);
  EXPECT_EQ(audioOffsetTitleArgument(offset), "1.5");
  EXPECT_EQ(audioOffsetConfig(offset), "1500");
  // Forty more half-second steps from 1.5 would give 21.5, so this checks the upper limit. Halves
  // are exact in single precision, so the results compare without drift.
  for (int i = 0; i < 40; ++i) offset = nextAudioOffset(offset, OffsetStep::increase);
  EXPECT_DOUBLE_EQ(offset, 10);
  for (int i = 0; i < 60; ++i) offset = nextAudioOffset(offset, OffsetStep::decrease);
  EXPECT_DOUBLE_EQ(offset, -10);
  EXPECT_EQ(audioOffsetConfig(offset), "-10000");
  offset = nextAudioOffset(offset, OffsetStep::reset);
  EXPECT_EQ(audioOffsetConfig(offset), "0");
}

namespace {

// The window's frame (content plus title bar and borders) stays inside the
// screen's available area: sizes are fitted to the room the decorations
// leave, and a window grown past an edge moves back.
TEST(MainMenuRulesFrameTest, TheWholeFrameStaysInsideTheAvailableArea) {
  using namespace main_menu;
  // The area runs from y 30 to 720. The content can then start at (1, 50) at the earliest, and a
  // 640 by 360 content at (639, 355) at the latest: 1280 - 1 - 640 and 720 - 5 - 360.
  const QRect available(0, 30, 1280, 690);  // a panel above
  const QMargins decorations(1, 20, 1, 5);
  EXPECT_EQ(decorationsOf(QRect(0, 0, 102, 385), QRect(1, 20, 100, 360)), decorations);
  EXPECT_EQ(decorationsOf(QRect(5, 5, 100, 100), QRect(5, 5, 100, 100)),
            QMargins());  // not framed yet
  const Screen room = contentRoom(available, decorations);
  EXPECT_EQ(room.width, 1278);
  EXPECT_EQ(room.height, 665);
  // Fit to screen of a 16:9 picture fills the room's width, no more.
  const QSizeF fitted = fitWindowSize(room.width, room.width * 9 / 16, 16.0 / 9, 600, room, 0);
  // The proposal is 1278 by 718.875, taller than the 665 available, so the height limit is tested
  // too.
  EXPECT_LE(fitted.width(), room.width);
  EXPECT_LE(fitted.height(), room.height);
  const struct {
    QRect content;
    QPoint expected;
  } rows[] = {
      {QRect(100, 100, 640, 360), QPoint(100, 100)},  // inside: stays
      {QRect(-300, -200, 640, 360), QPoint(1, 50)},   // past the top left
      {QRect(900, 600, 640, 360), QPoint(639, 355)},  // past the bottom right
      {QRect(-50, 40, 1300, 800), QPoint(1, 50)},     // larger: its corner on the area's
  };
  for (const auto& row : rows) {
    const QRect placed = keepFrameInside(row.content, decorations, available);
    EXPECT_EQ(placed.size(), row.content.size());
    EXPECT_EQ(placed.topLeft(), row.expected) << row.content.x() << "," << row.content.y();
    // A content wider than the room cannot be contained, so that row checks its corner and size
    // alone.
    if (row.content.width() < room.width) {
      EXPECT_TRUE(available.contains(placed.marginsAdded(decorations)));
    }
  }
  // The height is the tighter limit: 720 * 665 / 1280 is about 374.06, which keeps the ratio.
  EXPECT_EQ(shrinkToRoom(QSizeF(720, 1280), room), QSizeF(720.0 * 665 / 1280, 665));
  EXPECT_EQ(shrinkToRoom(QSizeF(640, 360), room), QSizeF(640, 360));
}

}  // namespace
