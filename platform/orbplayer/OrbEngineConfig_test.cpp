/*
 * Checks the text and number conversions of the engine configuration and the link redaction used
 * for log lines. The cases call static helpers with hand-made values, so no player is started and
 * no state passes between them. Only the table case looks at entries, and it never calls their
 * setters or getters.
 */
#include "platform/orbplayer/OrbEngineConfig.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/orbplayer/OrbLogText.h"

namespace {

using Track = OrbEngineConfig::Track;

// An entry with neither a setter nor a getter could do nothing, so each needs at least one.
TEST(OrbEngineConfigTest, TableHoldsEachIdOnce) {
  std::set<qint64> seen;
  for (const auto& entry : OrbEngineConfig::table()) {
    // insert gives false in second when the id is already there, which is how a duplicate shows.
    EXPECT_TRUE(seen.insert(entry.id).second) << entry.id;
    EXPECT_TRUE(entry.set || entry.get) << entry.id;
  }
  for (qint64 id : {8, 104, 209, 231, 402, 403, 502, 503, 504, 505, 506, 509, 1006, 4, 8000, 8001,
                    8002, 8003}) {
    EXPECT_NE(OrbEngineConfig::find(id), nullptr) << id;
  }
}

TEST(OrbEngineConfigTest, AudioTrackListKeepsEveryFieldNonEmptyAndFreeOfSeparators) {
  Track plain;
  plain.codec = "aac";
  plain.lang = "eng";
  plain.channels = 6;
  plain.sampleRate = 48000;
  plain.bitrate = 128000;
  plain.title = "Main";
  Track bare;  // what a track without metadata gives
  // Everything stays at its default, so the expected line shows the fallbacks: codec "unknown", 2
  // channels, 44100 Hz, bit rate 0 and "und" for language and title.
  Track awkward;
  awkward.codec = "ac3";
  awkward.title = "Director, cut; part 1";
  // Each separator in a title becomes one space, so ", " turns into two spaces and the entry still
  // splits into seven fields.
  EXPECT_EQ(OrbEngineConfig::audioTrackListText({plain, bare, awkward}),
            "0,aac,eng,6,48000,128000,Main;"
            "1,unknown,und,2,44100,0,und;"
            "2,ac3,und,2,44100,0,Director  cut  part 1;");
  EXPECT_EQ(OrbEngineConfig::audioTrackListText({}), QString());
}

TEST(OrbEngineConfigTest, SubtitleListNamesBuiltInTracksAndAddedFilesByPath) {
  Track titled;
  titled.id = 1;
  titled.title = "English";
  Track byLanguage;
  byLanguage.id = 2;
  byLanguage.lang = "chi";
  Track unnamed;
  unnamed.id = 3;
  // A built-in title loses its leading slash and its ";" becomes a space, giving "odd name"; only
  // the added file's entry then starts like a path.
  Track slashed;
  slashed.id = 4;
  slashed.title = "/odd;name";
  Track added;
  added.id = 5;
  added.external = true;
  added.externalFilename = "/tmp/a.srt";
  EXPECT_EQ(OrbEngineConfig::subtitleListText({titled, byLanguage, unnamed, slashed, added}),
            "English;chi;Track 3;odd name;/tmp/a.srt");
}

TEST(OrbEngineConfigTest, NumbersAreWrittenWithoutNeedlessFractions) {
  EXPECT_EQ(OrbEngineConfig::numberText(-500.0), "-500");
  EXPECT_EQ(OrbEngineConfig::numberText(0.0), "0");
  // A value with a fraction gets three decimals.
  EXPECT_EQ(OrbEngineConfig::numberText(1500.5), "1500.500");
}

struct RedactCase {
  const char* name;
  QString text;
  QString redacted;
};

// Only the link is cut: the words, quotes and brackets after it must survive, and text without a
// link stays as it is.
TEST(OrbLogTextTest, LinksLoseQueryFragmentAndCredentials) {
  const RedactCase cases[] = {
      {"query", "open https://cdn.example/v/f.mp4?token=abc&x=1 now",
       "open https://cdn.example/v/f.mp4 now"},
      {"fragment", "http://h/p#t=3", "http://h/p"},
      {"credentials", "ftp://user:pw@host/file", "ftp://host/file"},
      {"quoted", "url(\"http://h/a?t=1\"), ret: 0", "url(\"http://h/a\"), ret: 0"},
      {"two links", "a http://x/1?s=1 b http://y/2?s=2", "a http://x/1 b http://y/2"},
      {"plain path", "/home/u/movie.mkv", "/home/u/movie.mkv"},
  };
  for (const auto& c : cases) EXPECT_EQ(orbRedactLinks(c.text), c.redacted) << c.name;
}

}  // namespace

namespace {

// The mirror goes before the turn; the quarter turns are the transposes
// that keep the picture upright the way the user turned it.
TEST(OrbEngineConfigTurnTest, TurnAndMirrorGraphs) {
  // A half turn equals both mirrors, so rotation 3 and mirror 3 share a graph. Mirror and quarter
  // turn do not commute, so their order in the text matters. Unknown codes, as in 7 and 9, add no
  // filter.
  const struct {
    qint64 rotation, mirror;
    const char* graph;
  } rows[] = {
      {0, 0, ""},
      {1, 0, "transpose=cclock"},
      {2, 0, "transpose=clock"},
      {3, 0, "hflip,vflip"},
      {0, 1, "hflip"},
      {0, 2, "vflip"},
      {0, 3, "hflip,vflip"},
      {2, 1, "hflip,transpose=clock"},
      {1, 2, "vflip,transpose=cclock"},
      {7, 9, ""},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(OrbEngineConfig::turnFilterGraph(row.rotation, row.mirror),
              QString::fromLatin1(row.graph))
        << row.rotation << " " << row.mirror;
  }
}

// The displayed ratio is that of the turned picture; libmpv takes the ratio
// of the picture before the turn.
TEST(OrbEngineConfigTurnTest, AspectOverrideUndoesAQuarterTurn) {
  EXPECT_EQ(OrbEngineConfig::aspectOverride(16.0 / 9, 0), "1.777778");
  // A quarter turn either way swaps the sides: 9/16 = 0.5625 is inverted to 1.777778, while the
  // half turn below keeps 2.0.
  EXPECT_EQ(OrbEngineConfig::aspectOverride(9.0 / 16, 2), "1.777778");
  EXPECT_EQ(OrbEngineConfig::aspectOverride(9.0 / 16, 1), "1.777778");
  EXPECT_EQ(OrbEngineConfig::aspectOverride(2.0, 3), "2.000000");
  EXPECT_EQ(OrbEngineConfig::aspectOverride(0, 2), "-1");
  EXPECT_EQ(OrbEngineConfig::aspectOverride(-1, 0), "-1");
}

}  // namespace
