// The audio tab's decisions over a fake engine.
#include "Audio/AudioTabModel.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QStringList>

namespace {

// Fixture whose hooks record into its own members. The hooks capture the fixture, so several
// models made in one test share the same configs and records.
class AudioTabModelTest : public ::testing::Test {
 protected:
  AudioTabModel make() {
    AudioTabModel::Hooks hooks;
    // An id that was not set reads as an empty string.
    hooks.getConfig = [this](qint64 id) { return configs_.value(id); };
    hooks.setConfig = [this](qint64 id, const QString& v) {
      // Writes are kept as "id=value" in call order, so tests can check the order as well as the
      // values.
      writes_ << QStringLiteral("%1=%2").arg(id).arg(v);
      // The current track is fed back like in an engine: a later read sees what the model wrote.
      // Offset writes are just recorded.
      if (id == 403) configs_[403] = v;
      return 0;
    };
    hooks.rememberTrack = [this](const AudioTrackModel& t) { remembered_.push_back(t.id); };
    hooks.storeOffset = [this](double s) { stored_.push_back(s); };
    hooks.showTip = [this] { ++tips_; };
    hooks.trackPick = [this] { ++events_; };
    hooks.isSilenced = [this] { return silenced_; };
    hooks.unsilence = [this] {
      silenced_ = false;
      ++unsilenced_;
    };
    return AudioTabModel(hooks);
  }
  // Builds ids 0 to count - 1. The "und" fields give the titles no detail, and the closing
  // semicolon yields no extra track.
  static QString tracks(int count) {
    QString list;
    for (int i = 0; i < count; ++i) list += QStringLiteral("%1,aac,und,2,44100,0,und;").arg(i);
    return list;
  }

  QMap<qint64, QString> configs_;
  QStringList writes_;
  std::vector<int> remembered_;
  std::vector<double> stored_;
  int tips_ = 0, events_ = 0, unsilenced_ = 0;
  bool silenced_ = false;
};

TEST_F(AudioTabModelTest, ResetMarksTheEnginesTrackAndWritesItBack) {
  configs_[402] = tracks(3);
  configs_[403] = "1";
  auto tab = make();
  tab.resetAudioTracks();
  ASSERT_EQ(tab.rowCount(), 3);
  EXPECT_EQ(tab.rowTitle(0, "Audio Track %d"), QStringLiteral("Audio Track 1"));
  // A title text with no place for the number gets it appended after a space.
  EXPECT_EQ(tab.rowTitle(2, "音轨"), QStringLiteral("音轨 3"));
  EXPECT_FALSE(tab.rowMarked(0));
  EXPECT_TRUE(tab.rowMarked(1));
  EXPECT_EQ(tab.listHeight(), 90);
  EXPECT_TRUE(tab.isAudioTrackEnabled);
  // The offset is zeroed before the track is written back.
  EXPECT_EQ(writes_, (QStringList{"422=0", "403=1"}));
  EXPECT_EQ(remembered_, std::vector<int>{1});
  EXPECT_EQ(tips_, 0);
  EXPECT_EQ(tab.offsetText(), QStringLiteral("0.0s"));
}

TEST_F(AudioTabModelTest, ListHeights) {
  // The step from five to six tracks is where the height stops following the count: 150, then 165
  // for every longer list.
  const struct {
    int tracks;
    int height;
  } cases[] = {{0, 30}, {1, 30}, {5, 150}, {6, 165}, {7, 165}, {20, 165}};
  for (const auto& c : cases) {
    configs_[402] = tracks(c.tracks);
    auto tab = make();
    tab.resetAudioTracks();
    EXPECT_EQ(tab.listHeight(), c.height) << c.tracks;
  }
}

TEST_F(AudioTabModelTest, AGapInTheEngineListKeepsThePlayingTrack) {
  // The second piece is no track, so the tracks' ids are 0 and 2.
  configs_[402] = "0,aac,eng,2,44100,0,English;x;2,ac3,jpn,6,48000,0,Japanese;";
  configs_[403] = "2";
  auto tab = make();
  tab.resetAudioTracks();
  ASSERT_EQ(tab.audioTracks.size(), 2);
  EXPECT_EQ(tab.audioTracks[1].id, 2);
  EXPECT_TRUE(tab.rowMarked(1));
  EXPECT_FALSE(tab.rowMarked(0));
  EXPECT_EQ(writes_.last(), QStringLiteral("403=2"));
  EXPECT_EQ(remembered_, std::vector<int>{2});
  // The file's title follows the number; its language is named by it.
  EXPECT_EQ(tab.rowTitle(1, "Audio Track %d"), QStringLiteral("Audio Track 3 (Japanese)"));
  EXPECT_EQ(tab.rowTitle(0, "Audio Track %d"), QStringLiteral("Audio Track 1 (English)"));
}

TEST_F(AudioTabModelTest, NoValidCurrentTrackWritesTheDefault) {
  // Four ways to have no current track: empty text, text that is no number, an id beyond the list,
  // and a number that no track has.
  for (const char* current : {"", "abc", "7", "-1"}) {
    configs_[402] = tracks(2);
    // Must be set anew for each case, since the reset before it wrote -1 into the same fake
    // config.
    configs_[403] = current;
    writes_.clear();
    remembered_.clear();
    auto tab = make();
    tab.resetAudioTracks();
    EXPECT_FALSE(tab.rowMarked(0)) << current;
    EXPECT_FALSE(tab.rowMarked(1)) << current;
    EXPECT_FALSE(tab.isAudioTrackEnabled) << current;
    EXPECT_EQ(writes_.last(), QStringLiteral("403=-1")) << current;
    EXPECT_EQ(remembered_, std::vector<int>{-1}) << current;
  }
  // With no tracks the single row stands for the default track: it is marked and titled, but
  // cannot be picked.
  configs_[402] = "";
  auto empty = make();
  empty.resetAudioTracks();
  EXPECT_EQ(empty.rowCount(), 1);
  EXPECT_FALSE(empty.rowSelectable());
  EXPECT_TRUE(empty.rowMarked(0));
  EXPECT_EQ(empty.rowTitle(0, "Audio Track %d"), QStringLiteral("无"));
  EXPECT_FALSE(empty.pick(0));
}

TEST_F(AudioTabModelTest, PickingARow) {
  configs_[402] = tracks(3);
  configs_[403] = "1";
  auto tab = make();
  tab.resetAudioTracks();
  // Drops the writes of the reset, so what follows is due to the picks alone.
  writes_.clear();
  silenced_ = true;
  EXPECT_FALSE(tab.pick(1));  // already marked: nothing at all
  EXPECT_TRUE(writes_.isEmpty());
  EXPECT_EQ(events_, 0);

  EXPECT_TRUE(tab.pick(2));
  // A pick writes the same pair as a reset, offset first; unlike a reset it also shows the tip and
  // counts an event.
  EXPECT_EQ(writes_, (QStringList{"422=0", "403=2"}));
  EXPECT_EQ(tab.offsetText(), QStringLiteral("0.0s"));
  EXPECT_EQ(tips_, 1);
  EXPECT_EQ(events_, 1);
  EXPECT_EQ(unsilenced_, 1);
  EXPECT_TRUE(tab.rowMarked(2));
  EXPECT_FALSE(tab.rowMarked(1));
  EXPECT_EQ(remembered_.back(), 2);
  // Row 5 lies beyond the three tracks and is refused.
  EXPECT_FALSE(tab.pick(5));
}

TEST_F(AudioTabModelTest, TypedOffsets) {
  // One model serves all the cases, so a refused text has to leave the offset of the case before
  // it standing.
  auto tab = make();
  const struct {
    const char* text;
    AudioTabModel::OffsetInput result;
    const char* write;
    const char* shown;
  } cases[] = {
      {"1.5s", AudioTabModel::OffsetInput::accepted, "422=1500", "1.5s"},
      {"-0.04", AudioTabModel::OffsetInput::accepted, "422=-40", "0.0s"},
      {"600", AudioTabModel::OffsetInput::accepted, "422=600000", "600.0s"},
      {"abc", AudioTabModel::OffsetInput::notANumber, nullptr, nullptr},
      {"", AudioTabModel::OffsetInput::notANumber, nullptr, nullptr},
      {"601", AudioTabModel::OffsetInput::outOfRange, nullptr, nullptr},
      {"-601s", AudioTabModel::OffsetInput::outOfRange, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    writes_.clear();
    // For the refused cases this is "600.0s", left by the last accepted text.
    const QString before = tab.offsetText();
    // While typing nothing changes.
    EXPECT_EQ(tab.offsetTyped(c.text, false), c.result) << c.text;
    EXPECT_TRUE(writes_.isEmpty()) << c.text;
    // The same text again, now with editing ended: accepted values are written, refused ones still
    // are not. No applyOffset or control is set, so the model takes the value itself.
    EXPECT_EQ(tab.offsetTyped(c.text, true), c.result) << c.text;
    if (c.write) {
      EXPECT_EQ(writes_, QStringList{c.write}) << c.text;
      EXPECT_EQ(tab.offsetText(), QString::fromLatin1(c.shown)) << c.text;
    } else {
      EXPECT_TRUE(writes_.isEmpty()) << c.text;
      EXPECT_EQ(tab.offsetText(), before) << c.text;
    }
  }
  EXPECT_EQ(AudioTabModel::hintFor(AudioTabModel::OffsetInput::notANumber),
            QStringLiteral(" 1 ~ 9 "));
  EXPECT_EQ(AudioTabModel::hintFor(AudioTabModel::OffsetInput::outOfRange),
            QStringLiteral(" -600.0, 600.0 "));
  // The cases after 600 are refused and store nothing, so 600 is still the last stored value.
  EXPECT_FLOAT_EQ(static_cast<float>(stored_.back()), 600.0f);
}

TEST_F(AudioTabModelTest, ATrackChosenElsewhereIsMarkedAndTheOffsetReset) {
  configs_[402] = tracks(3);
  configs_[403] = "0";
  auto tab = make();
  tab.resetAudioTracks();
  // A non-zero offset first, so that the reset to 0 can be seen.
  tab.offsetChanged(2.5);
  // Changes the fake engine directly, as a switch made outside this model would.
  configs_[403] = "2";
  writes_.clear();
  tab.reloadAudioTracks();
  EXPECT_TRUE(tab.rowMarked(2));
  EXPECT_FALSE(tab.rowMarked(0));
  // No 403 write: the engine already has the track, and the model merely follows it.
  EXPECT_EQ(writes_, QStringList{"422=0"});
  EXPECT_EQ(tab.offsetText(), QStringLiteral("0.0s"));
}

}  // namespace
