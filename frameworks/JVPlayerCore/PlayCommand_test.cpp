/*
 * Checks the command and query tables from the outside. Each setter is built through its factory
 * and compared on id, value text and description, and each getter case on its id. The expected ids
 * are written out by hand, so a table row in the wrong position shows up as a mismatch. The
 * getters also pass through a hash set, which exercises their equality and their std::hash
 * specialization.
 */
#include "JVPlayerCore/PlayCommand.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace {

using Setter = PlayCommand::Setter;
using Getter = PlayCommand::Getter;

// `value` and `description` are separate because they differ on purpose for links and tokens;
// `name` only labels a failing row.
struct SetterCase {
  const char* name;
  Setter command;
  qint64 id;
  QString value;
  QString description;
};

TEST(PlayCommandTest, EachSetterSendsItsIdAndValueText) {
  // The link row expects "?sig=s1" in the value but not in the description. The token rows expect
  // the suffix in the value and nothing but the case name in the description, even when the token
  // is empty.
  const SetterCase cases[] = {
      {"hardware decode on", Setter::enableHardwareDecode(true), 209, "1",
       "enableHardwareDecode(true)"},
      {"hardware detect off", Setter::enableHardwareDetect(false), 231, "0",
       "enableHardwareDetect(false)"},
      {"auto play", Setter::enableAutoPlay(true), 8, "1", "enableAutoPlay(true)"},
      {"negative subtitle offset", Setter::correctSubtitleTimeOffset(-500), 509, "-500",
       "correctSubtitleTimeOffset(-500)"},
      {"show subtitle", Setter::showSubtitle(false), 504, "0", "showSubtitle(false)"},
      {"plug-in subtitle", Setter::loadPlugInSubtitle("/s/a.srt"), 503, "/s/a.srt",
       "loadPlugInSubtitle(\"/s/a.srt\")"},
      {"built-in subtitle", Setter::loadBuiltInSubtitle(2), 506, "2", "loadBuiltInSubtitle(2)"},
      {"audio track", Setter::setSelectAudioTrackIndex(1), 403, "1", "setSelectAudioTrackIndex(1)"},
      {"speed", Setter::setPlaySpeed(125), 104, "125", "setPlaySpeed(125)"},
      {"video control", Setter::enableVideoControl(true), 8000, "1", "enableVideoControl(true)"},
      {"cache path", Setter::setVideoControlCachePath("/d/dl"), 8003, "/d/dl",
       "setVideoControlCachePath(\"/d/dl\")"},
      {"link without its query in the line",
       Setter::updateVideoControlURL("https://c/f.mp4?sig=s1"), 8002, "https://c/f.mp4?sig=s1",
       "updateVideoControlURL(\"https://c/f.mp4\")"},
      {"token", Setter::setVideoControlAccToken("tok-123"), 8001, "tok-123;;3;;0",
       "setVideoControlAccToken"},
      {"empty token", Setter::setVideoControlAccToken(""), 8001, ";;3;;0",
       "setVideoControlAccToken"},
      {"clear plug-in subtitle", Setter::clearPlugInSubtitle(), 503, "", "clearPlugInSubtitle"},
      {"clear built-in subtitle", Setter::clearBuiltInSubtitle(), 506, "", "clearBuiltInSubtitle"},
  };
  // EXPECT checks do not stop the loop, so one run reports every wrong row.
  for (const auto& c : cases) {
    const auto [id, value] = c.command.keyValuePairs();
    EXPECT_EQ(id, c.id) << c.name;
    EXPECT_EQ(value, c.value) << c.name;
    EXPECT_EQ(c.command.description(), c.description) << c.name;
  }
}

TEST(PlayCommandTest, EachGetterReadsItsId) {
  const std::pair<Getter::Case, qint64> cases[] = {
      {Getter::Case::subtitleTimeOffset, 509},
      {Getter::Case::builtInSubtitle, 505},
      {Getter::Case::availableSubtitleTypes, 502},
      {Getter::Case::selectedSubtitlePath, 503},
      {Getter::Case::selectedSubtitleIndex, 506},
      {Getter::Case::showSubtitle, 504},
      {Getter::Case::audioTrackList, 402},
      {Getter::Case::selectedAudioTrackIndex, 403},
      {Getter::Case::playSpeed, 104},
      {Getter::Case::networkBufferSpeed, 1006},
      {Getter::Case::currentURL, 4},
  };
  // Insertion needs both the hash and operator==, so this also proves that a Getter can serve as a
  // key.
  std::unordered_set<Getter> distinct;
  for (const auto& [kind, id] : cases) {
    EXPECT_EQ(Getter(kind).command(), id) << Getter(kind).caseName().toStdString();
    distinct.insert(Getter(kind));
  }
  // Eleven cases went in, so eleven must remain. A hash collision alone would not lower the count;
  // only two cases comparing equal would.
  EXPECT_EQ(distinct.size(), 11u);
  EXPECT_EQ(Getter(Getter::Case::currentURL).caseName(), "currentURL");
  // Two getters built separately are equal when their cases are, with no identity involved.
  EXPECT_EQ(Getter(Getter::Case::playSpeed), Getter(Getter::Case::playSpeed));
}

}  // namespace
