/*
 * Checks how the engine's track list text becomes records, how a track is described to the user,
 * how an index finds its track and what survives archiving. Most tests run a table of inputs
 * through one function and compare the results row by row. The list text is passed in as a
 * function, so no engine is asked. Missing fields are reported on standard output, which the
 * parser test captures and counts.
 */
#include "Setting/AudioTrackModel.h"

#include <gtest/gtest.h>

#include "JVBasicService/LocalizableManager.h"

namespace {

// The track's title as the tables give it, numbered.
QString numbered(int number) {
  const QString title = LocalizableManager::string(QStringLiteral("audio_track_title"));
  // A title with a placeholder gives an empty string here, which no parsed name equals, so the
  // comparison fails instead of passing on a wrongly built name.
  return title.contains(QLatin1Char('%')) ? QString()
                                          : title + QLatin1Char(' ') + QString::number(number);
}

int countMessages(const std::string& out) {
  int count = 0;
  // Searching on from at + 1 can't count a message twice, because the text can't overlap itself:
  // its line break comes only at the end.
  for (size_t at = out.find("index out of range for array\n"); at != std::string::npos;
       at = out.find("index out of range for array\n", at + 1)) {
    ++count;
  }
  return count;
}

TEST(AudioTrackModelTest, ParserCases) {
  // `id` is the piece's position among the non-empty pieces and `number` is that position plus
  // one, as shown in the track's name.
  struct Expected {
    int id;
    int number;
    QString codeid, channels, sampleRate, title, language;
  };
  // `messages` counts the lookups of fields 0, 1, 3, 4 and 6 that find nothing; a missing language
  // is silent. In "a;;b" each of the two pieces has field 0 alone, so 1, 3, 4 and 6 are reported
  // for both: 2 x 4 = 8. A dropped empty field shifts the later ones, which is why the second row
  // reads "2" as its language.
  const struct {
    const char* text;
    std::vector<Expected> tracks;
    int messages;
  } cases[] = {
      {"0,aac,eng,2,48000,x,Main", {{0, 1, "aac", "2", "48000", "Main", "eng"}}, 0},
      // The empty field is dropped, so 48000 is field 3; 4 and 6 are missing.
      {"0,aac,,2,48000", {{0, 1, "aac", "48000", "44100", "", "2"}}, 2},
      // "und": the file gives no language and no title.
      {"0,aac,und,2,48000,0,und", {{0, 1, "aac", "2", "48000", "", ""}}, 0},
      // Neither piece has a field 1; the empty piece takes no position.
      {"a;;b", {}, 8},
      // A first piece without field 1 still takes position 0.
      {"0;1, ac3 ,eng,6,44100,x,Second", {{1, 2, "ac3", "6", "44100", "Second", "eng"}}, 4},
      // Blank fields 0 or 1 after trimming: no record, and they exist, so no message for them.
      {" ,aac,eng,2,48000,x,t;0,\n,e,2,48000,x,t", {}, 0},
      {"", {}, 0},
      {";;;", {}, 0},
      {"0,aac,eng,2,48000,x,Main,extra;1,mp3,fre,1,22050,y,Other",
       {{0, 1, "aac", "2", "48000", "Main", "eng"}, {1, 2, "mp3", "1", "22050", "Other", "fre"}},
       0},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStdout();
    const QVector<AudioTrackModel> tracks = audioTracks([&] { return QString::fromUtf8(c.text); });
    // Capturing ends before the first check, so that failure reports still reach the real output.
    const std::string out = ::testing::internal::GetCapturedStdout();
    SCOPED_TRACE(c.text);
    EXPECT_EQ(countMessages(out), c.messages);
    // The count must stop the test when it is wrong, as the loop below indexes `tracks` by the
    // expected rows.
    ASSERT_EQ(tracks.size(), static_cast<qsizetype>(c.tracks.size()));
    for (size_t i = 0; i < c.tracks.size(); ++i) {
      const Expected& e = c.tracks[i];
      EXPECT_EQ(tracks[i].id, e.id);
      EXPECT_EQ(tracks[i].name, numbered(e.number));
      EXPECT_EQ(tracks[i].codeid, e.codeid);
      EXPECT_EQ(tracks[i].channels, e.channels);
      EXPECT_EQ(tracks[i].sampleRate, e.sampleRate);
      EXPECT_EQ(tracks[i].title, e.title);
      EXPECT_FALSE(tracks[i].isSelected);
      EXPECT_EQ(tracks[i].language, e.language);
    }
  }
}

// Beside its number a track shows what the file tells of it: its title and
// its language by name, once.
TEST(AudioTrackModelTest, TheFilesTitleAndLanguageFollowTheNumber) {
  struct Case {
    const char* title;
    const char* language;
    const char* detail;
  };
  // The codes mix two-letter and three-letter forms, and each must lead to the same kind of name.
  // "Japanese 5.1" already contains the name found for "jpn", so the language is not added again.
  // "xyz" belongs to no known language and is shown as it stands.
  const Case cases[] = {
      {"", "", ""},
      {"Commentary", "", "Commentary"},
      {"", "eng", "English"},
      {"", "ger", "German"},
      {"", "chi", "Chinese"},
      {"", "ja", "Japanese"},
      {"Commentary", "eng", "Commentary, English"},
      {"English", "eng", "English"},
      {"Japanese 5.1", "jpn", "Japanese 5.1"},
      {"", "xyz", "xyz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.title) + "/" + c.language);
    AudioTrackModel track;
    track.name = QStringLiteral("Audio Track 2");
    track.title = QString::fromUtf8(c.title);
    track.language = QString::fromUtf8(c.language);
    EXPECT_EQ(track.detail(), QString::fromUtf8(c.detail));
    EXPECT_EQ(track.displayName(), *c.detail ? "Audio Track 2 (" + QString::fromUtf8(c.detail) + ")"
                                             : QStringLiteral("Audio Track 2"));
  }
}

TEST(AudioTrackModelTest, TitlesAreRealTexts) {
  // Two fields are enough for a record: the codec is there, and channels, rate and title keep
  // their defaults.
  const QVector<AudioTrackModel> tracks = audioTracks([] { return QStringLiteral("0,aac"); });
  ASSERT_EQ(tracks.size(), 1);
  // The name must not carry the lookup key itself, and must end in 1, the number of the track with
  // id 0.
  EXPECT_FALSE(tracks[0].name.contains(QStringLiteral("audio_track_title")));
  EXPECT_TRUE(tracks[0].name.endsWith(QStringLiteral("1")));
}

TEST(AudioTrackModelTest, TrackOfAnIndex) {
  // The two pieces get ids 0 and 1. An index that is no whole number gives the default record with
  // id -1, while a whole number that matches no track, such as 5, gives no record. " 1" is not
  // trimmed and so is no number, "+1" is one, and the twenty-digit text overflows long long and is
  // treated as no number.
  const auto list = [] { return QStringLiteral("0,aac,eng,2,48000;1,ac3,fre,6,48000"); };
  const struct {
    const char* index;
    std::optional<int> id;  // none: no record at all
  } cases[] = {{"-1", -1},
               {"", -1},
               {"abc", -1},
               {" 1", -1},
               {"1", 1},
               {"+1", 1},
               {"0", 0},
               {"5", std::nullopt},
               {"99999999999999999999", -1}};
  ::testing::internal::CaptureStdout();
  // Both pieces lack field 6, so each pass that reads the list prints messages; the capture keeps
  // them out of the test's output.
  for (const auto& c : cases) {
    const std::optional<AudioTrackModel> track = parseTrack(QString::fromUtf8(c.index), list);
    EXPECT_EQ(track.has_value(), c.id.has_value()) << c.index;
    if (track && c.id) {
      EXPECT_EQ(track->id, *c.id) << c.index;
    }
    if (track && *c.id == -1) {
      EXPECT_EQ(track->name, QStringLiteral("无"));
    }
  }
  (void)::testing::internal::GetCapturedStdout();
  // The codec shows that the record came from the second piece and is not a default one.
  EXPECT_EQ(parseTrack("1", list)->codeid, "ac3");
}

TEST(AudioTrackModelTest, ArchivedForm) {
  AudioTrackModel track;
  track.id = 3;
  track.name = "Track 4";
  track.codeid = "aac";
  // The codec is set beforehand so that its loss in the round trip can be seen.
  const std::optional<AudioTrackModel> back = AudioTrackModel::decode(track.encode());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->id, 3);
  EXPECT_EQ(back->name, "Track 4");
  EXPECT_EQ(back->codeid, "");  // only id and name travel
  // A missing or unusable name rejects the record, but a missing or unusable id only becomes 0.
  // The id "2" is a text: it would convert to a number, yet decode accepts integer types alone, so
  // it reads as 0.
  const struct {
    QVariantMap entry;
    std::optional<int> id;
  } cases[] = {
      {{{"$class", "AudioTrackModel"}, {"id", 2}, {"name", 7}}, std::nullopt},  // name not a text
      {{{"$class", "AudioTrackModel"}, {"id", 2}}, std::nullopt},
      {{{"$class", "AudioTrackModel"}, {"name", "x"}}, 0},  // no id
      {{{"$class", "AudioTrackModel"}, {"name", "x"}, {"id", "2"}}, 0},
      {{{"$class", "Other"}, {"name", "x"}, {"id", 2}}, std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<AudioTrackModel> t = AudioTrackModel::decode(c.entry);
    EXPECT_EQ(t.has_value(), c.id.has_value());
    if (t) {
      EXPECT_EQ(t->id, *c.id);
    }
  }
  // A variant that holds no map is turned down before any key is looked up.
  EXPECT_FALSE(AudioTrackModel::decode(QVariant("text")));
}

}  // namespace
