// List entries: equality, list texts, languages and the default choice.
#include "Subtitle/Subtitle.h"

#include <gtest/gtest.h>

#include "JVBasicService/LocalizableManager.h"

namespace {

// Builds a response row with just the fields these tests vary. The name follows from the gcid, so
// records with equal gcids also have equal names. idx and languages stay absent unless given,
// which lets a test cover a row without them.
SubtitleResponse::Subtitle record(const QString& gcid, qint64 source,
                                  std::optional<qint64> idx = std::nullopt,
                                  std::optional<QStringList> languages = std::nullopt) {
  SubtitleResponse::Subtitle r;
  r.gcid = gcid;
  r.name = gcid + ".srt";
  r.source = source;
  r.idx = idx;
  r.languages = languages;
  return r;
}

// The last argument of cloud() takes no part in equality ("h1" equals "h2"), while a different
// second argument ("p" against "q") makes the entries unequal.
TEST(SubtitleEntry, EqualityComparesTheNamedPayloadOnly) {
  EXPECT_EQ(Subtitle::close(), Subtitle::close());
  EXPECT_EQ(Subtitle::cloud("a.srt", "p", "id", "h1"), Subtitle::cloud("a.srt", "p", "id", "h2"));
  EXPECT_NE(Subtitle::cloud("a.srt", "p", "id", "h"), Subtitle::cloud("a.srt", "q", "id", "h"));
  EXPECT_NE(Subtitle::online("a", "M", record("G1", 0)),
            Subtitle::online("a", "M", record("G2", 0)));
  // Shares gcid and name with the record it is compared to but differs in source, idx and url, so
  // the equality expected below shows that those three are ignored.
  auto other = record("G1", 1, 3);
  other.url = "elsewhere";
  EXPECT_EQ(Subtitle::online("a", "M", record("G1", 0)), Subtitle::online("a", "M", other));
  EXPECT_NE(Subtitle::builtIn("English", 0), Subtitle::builtIn("English", 1));
  // The path stands where the cloud entry has its id, so both sides carry the same texts and it is
  // the kind that must tell them apart.
  EXPECT_NE(Subtitle::plugIn("a.srt", "/x/a.srt"), Subtitle::cloud("a.srt", "", "/x/a.srt", ""));
  EXPECT_EQ(Subtitle::plugIn("a.srt", "/x/a.srt"), Subtitle::plugIn("a.srt", "/x/a.srt"));
}

// An online entry has two possible titles: with source 1 it is titled like a built-in track, with
// source 0 as an online subtitle.
TEST(SubtitleEntry, KindTextsComeFromTheLanguageTables) {
  const struct {
    Subtitle entry;
    const char* key;
  } cases[] = {
      {Subtitle::builtIn("English", 0), "subtitle_built_in_title"},
      {Subtitle::online("a", "M", record("G", 1)), "subtitle_built_in_title"},
      {Subtitle::online("a", "M", record("G", 0)), "subtitle_online_title"},
      {Subtitle::plugIn("a.srt", "/a.srt"), "subtitle_local_title"},
      {Subtitle::cloud("a.srt", "", "i", ""), "subtitle_cloud_title"},
      {Subtitle::close(), "subtitle_close_title"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // Both sides end in the same lookup, so a key without a text could still pass here; the next
    // check rules that out.
    EXPECT_EQ(c.entry.kindTitle(), LocalizableManager::string(c.key));
    EXPECT_NE(c.entry.kindTitle(), c.key);  // a real text, not the key
  }
}

// Numbered entries show their place counted from 1, after the language name if one is known: index
// 2 with "unknown,eng" gives the English name and " 3", index 4 with an empty title gives just
// "5". An online entry with source 0 shows its file name and reports no language, even when the
// record lists one.
TEST(SubtitleEntry, LanguagesAndDetailTexts) {
  const auto chinese = ISO639Translator::language("chi", QString("chi,eng"));
  const auto english = ISO639Translator::language("eng", QString("unknown,eng"));
  // The table below dereferences both records while it is being built, so the test has to stop
  // here if either is missing.
  ASSERT_TRUE(chinese && english);
  const struct {
    Subtitle entry;
    std::optional<ISO639Language> language;
    QString detail;
  } cases[] = {
      {Subtitle::builtIn("chi,eng", 0), chinese, chinese->zubrekName + " 1"},
      {Subtitle::builtIn("unknown,eng", 2), english, english->zubrekName + " 3"},
      {Subtitle::builtIn("unknown", 0), std::nullopt, "1"},
      {Subtitle::builtIn("", 4), std::nullopt, "5"},
      {Subtitle::online("o.srt", "M", record("G", 1, 1, QStringList{"eng"})),
       ISO639Translator::language("eng", QString("eng")),
       ISO639Translator::language("eng", QString("eng"))->zubrekName + " 2"},
      {Subtitle::online("o.srt", "M", record("G", 1)), std::nullopt, "1"},  // no idx counts as 0
      {Subtitle::online("o.srt", "M", record("G", 0, 1, QStringList{"eng"})), std::nullopt,
       "o.srt"},
      {Subtitle::plugIn("eng.srt", "/eng.srt"), std::nullopt, "eng.srt"},
      {Subtitle::cloud("c.srt", "", "i", ""), std::nullopt, "c.srt"},
      {Subtitle::close(), std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.detail.toStdString());
    EXPECT_EQ(c.entry.languageRecord(), c.language);
    EXPECT_EQ(c.entry.detailName(), c.detail);
  }
}

// Each row gives a media key, a UI language and the entries on offer, with the entry expected to
// be chosen. Built-in and online tracks fall back to the first candidate when no language matches;
// cloud entries have no such fallback and need a matching base name or language suffix.
TEST(SubtitleEntry, DefaultChoiceAsTable) {
  using L = LocalizableLanguage;
  const auto chineseTrack = Subtitle::builtIn("简体中文", 1);
  const auto zh = Subtitle::uiLanguageRecord(L::zh_Hans);
  const auto trackLanguage = chineseTrack.languageRecord();
  // Whether the track's title and the UI language lead to the same record depends on the
  // translator's tables, so the expectation is computed. If they differ, the first row with a
  // Chinese UI expects the first candidate after the close entry, englishTrack.
  const bool chineseMaps = zh && trackLanguage && trackLanguage->zubrekName == zh->zubrekName;
  const auto englishTrack = Subtitle::builtIn("English", 0);
  const auto onlineChinese = Subtitle::online("o.srt", "M", record("G", 1, 0, QStringList{"chi"}));
  const auto onlineEnglish = Subtitle::online("e.srt", "M", record("E", 1, 1, QStringList{"eng"}));
  const auto cloudMovie = Subtitle::cloud("Movie.srt", "", "1", "");
  const auto cloudEnglish = Subtitle::cloud("Movie.English.srt", "", "2", "");
  // Nothing follows the dot, and the base name does not match "Xyz.mkv", so only the language
  // suffix can get this entry chosen.
  const auto endsInDot = Subtitle::cloud("english.", "", "3", "");

  // Order in the list does not decide between cloud entries: cloudMovie wins by base name though
  // cloudEnglish stands before it. The key is compared with its folder included, so
  // "/Videos/Movie.mp4" finds no match for "Movie.srt".
  const struct {
    const char* what;
    QString key;
    L ui;
    std::vector<Subtitle> list;
    std::optional<Subtitle> chosen;
  } cases[] = {
      {"empty list", "Movie.mkv", L::en, {}, std::nullopt},
      {"zh track by display name",
       "Movie.mkv",
       L::zh_Hans,
       {Subtitle::close(), englishTrack, chineseTrack},
       chineseMaps ? chineseTrack : englishTrack},
      {"en track",
       "Movie.mkv",
       L::en,
       {Subtitle::close(), chineseTrack, englishTrack},
       Subtitle::builtIn("English", 0)},
      {"online tracks before embedded",
       "Movie.mkv",
       L::en,
       {Subtitle::close(), chineseTrack, onlineChinese, onlineEnglish},
       onlineEnglish},
      {"first candidate without a match",
       "Movie.mkv",
       L::fr,
       {Subtitle::close(), onlineChinese, onlineEnglish},
       onlineChinese},
      {"base name", "Movie.mp4", L::fr, {Subtitle::close(), cloudEnglish, cloudMovie}, cloudMovie},
      {"base compared whole",
       "/Videos/Movie.mp4",
       L::fr,
       {Subtitle::close(), cloudMovie},
       std::nullopt},
      {"language suffix", "Movie.mkv", L::en, {Subtitle::close(), cloudEnglish}, cloudEnglish},
      {"language suffix, other UI language",
       "Movie.mkv",
       L::fr,
       {Subtitle::close(), cloudEnglish},
       std::nullopt},
      {"suffix is the whole name", "Xyz.mkv", L::en, {endsInDot}, endsInDot},
      {"no media key", "", L::en, {Subtitle::close(), cloudEnglish}, std::nullopt},
      {"no online or cloud entry",
       "Movie.mkv",
       L::en,
       {Subtitle::close(), Subtitle::plugIn("Movie.en.srt", "/m")},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Subtitle::defaultSubtitle(c.key, c.ui, c.list), c.chosen);
  }
}

// Keywords may be English names, native names or short codes such as "CHT", and case does not
// matter. A keyword counts only for its own language: "english.srt" fails for French.
TEST(SubtitleEntry, SuffixKeywordsIgnoreCase) {
  EXPECT_TRUE(Subtitle::suffixMatchesLanguage("ENGLISH.srt", LocalizableLanguage::en));
  EXPECT_TRUE(Subtitle::suffixMatchesLanguage("简体.ass", LocalizableLanguage::zh_Hans));
  EXPECT_TRUE(Subtitle::suffixMatchesLanguage("CHT.srt", LocalizableLanguage::zh_Hant_TW));
  EXPECT_TRUE(Subtitle::suffixMatchesLanguage("русский.srt", LocalizableLanguage::ru));
  EXPECT_FALSE(Subtitle::suffixMatchesLanguage("english.srt", LocalizableLanguage::fr));
  EXPECT_FALSE(Subtitle::suffixMatchesLanguage("deutsch.srt", LocalizableLanguage::follow));
  // The number 2 maps to a type and 3 lies outside the known ones, which must give no value
  // instead of an invalid enum.
  EXPECT_EQ(SubtitleDataModel::subtitleTypeFrom(2), SubtitleDataModel::SubtitleType::online);
  EXPECT_EQ(SubtitleDataModel::subtitleTypeFrom(3), std::nullopt);
}

}  // namespace
