/*
 * Tests the translator, the code enums and the plain name lookup against the real tables.
 * Table-driven cases cover matching and display names, and further tests check the tables
 * themselves: unique keys, names in each row, and lists that line up by position. A change in the
 * table data can therefore fail these tests without any change in the code.
 */
#include "JVPlayerCore/ISO639Translator.h"

#include <gtest/gtest.h>

#include <set>

#include "JVPlayerCore/ISO639.h"
#include "JVPlayerCore/ISO639Data.h"
#include "JVPlayerCore/ISO639Helper.h"

namespace {

// One input tag with its hint and the expected result. When code is empty no language is expected,
// and the two name fields below it are not looked at.
struct TagCase {
  const char* name;
  QString tag;
  std::optional<QString> hint;
  std::optional<QString> code;  // none: no language
  QString firstIsoName;
  QString zubrekName;
};

// Besides plain matches, the cases fix the order of the checks: the three-letter key before the
// two-letter one, simplified before traditional. They also fix that the code returned is the key
// that matched, so "fre" and "fra" give different codes with the same names.
TEST(ISO639TranslatorTest, TagsAndHints) {
  const TagCase cases[] = {
      {"two letters", "en", std::nullopt, "en", "English", "English"},
      {"three letters", "eng", std::nullopt, "eng", "English", "English"},
      {"two letters and a region", "en-US", std::nullopt, "en", "English", "English"},
      {"four letters starting with a key", "engl", std::nullopt, "eng", "English", "English"},
      {"upper case", "EN", std::nullopt, std::nullopt, "", ""},
      {"one character", "e", std::nullopt, std::nullopt, "", ""},
      {"empty", "", std::nullopt, std::nullopt, "", ""},
      {"bibliographic", "fre", std::nullopt, "fre", "French", "français"},
      {"terminology", "fra", std::nullopt, "fra", "French", "français"},
      {"french with a region", "fr-CA", std::nullopt, "fr", "French", "français"},
      {"simplified in any case", "zh", "Chinese SIMPLIFIED", "zh", "Chinese", "简体中文"},
      {"traditional", "zh", "chinese (traditional)", "zh", "Chinese", "繁體中文"},
      {"no hint", "zh", std::nullopt, "zh", "Chinese", "中文"},
      {"empty hint", "zh", "", "zh", "Chinese", "中文"},
      {"simplified markers first", "zh", "zh-Hans / zh-Hant", "zh", "Chinese", "简体中文"},
      {"traditional in Chinese", "chi", "中文繁體", "chi", "Chinese", "繁體中文"},
      {"locale script", "zho", "zh_Hant_TW", "zho", "Chinese", "繁體中文"},
      {"brazilian", "por", "Portuguese (Brazil)", "por", "Portuguese", "Português(BR)"},
      {"european portuguese", "pt", "pt_PT Portugal", "pt", "Portuguese", "Português(PT)"},
      {"portuguese, neither", "pt", "Commentary", "pt", "Portuguese", "Português"},
      {"latin american", "spa", "Spanish (Latin America)", "spa", "Spanish",
       "Español(latin america)"},
      {"spain only", "es", "Castellano - Spain", "es", "Spanish", "Español(spain)"},
      {"hint ignored for other keys", "de", "simplified", "de", "German", "Deutsch"},
      {"bihari by one-code", "bh", std::nullopt, "bh", "Bihari languages", "भोजपुरी"},
      {"bihari by two-code", "bih", std::nullopt, "bih", "Bihari languages", "भोजपुरी"},
      {"three letters, no key, two-letter fallback", "fro", std::nullopt, "fr", "French",
       "français"},
      {"no such language", "qq", std::nullopt, std::nullopt, "", ""},
  };
  for (const auto& c : cases) {
    const auto language = ISO639Translator::language(c.tag, c.hint);
    // Both sides must agree on whether there is a language before either optional is opened below.
    ASSERT_EQ(language.has_value(), c.code.has_value()) << c.name;
    // Not an error: the row expected no language and the check above has confirmed it.
    if (!language) continue;
    EXPECT_EQ(language->code, *c.code) << c.name;
    EXPECT_EQ(language->isoName.first(), c.firstIsoName) << c.name;
    EXPECT_EQ(language->zubrekName, c.zubrekName) << c.name;
  }
}

// Checks whole name lists in order, because the first native name becomes the default display
// name. The keys mix two-letter, terminology and bibliographic codes to show that they lead to
// complete rows.
TEST(ISO639TranslatorTest, RowsWithSeveralNames) {
  struct Row {
    const char* key;
    QStringList isoName;
    QStringList selfName;
  };
  const Row rows[] = {
      {"abk", {"Abkhazian"}, {"аҧсуа бызшәа", "аҧсшәа"}},
      {"ca", {"Catalan", "Valencian"}, {"català", "valencià"}},
      {"chi", {"Chinese"}, {"中文", "汉语", "漢語", "华语"}},
      {"ja", {"Japanese"}, {"日本語", "にほんご"}},
      {"kor", {"Korean"}, {"한국어", "韓國語", "朝鮮말", "조선말"}},
      {"dut", {"Dutch", "Flemish"}, {"Nederlands", "Vlaams"}},
      {"es", {"Spanish", "Castilian"}, {"Español"}},
      {"ile", {"Interlingue, Occidental"}, {"Occidental, Interlingue"}},
  };
  for (const auto& row : rows) {
    const auto language = ISO639Translator::lookup(row.key);
    ASSERT_TRUE(language) << row.key;
    EXPECT_EQ(language->isoName, row.isoName) << row.key;
    EXPECT_EQ(language->selfName, row.selfName) << row.key;
  }
  // Equality covers the code as well as the names, so "en" and "eng" differ although they come to
  // the same language.
  EXPECT_EQ(ISO639Translator::language("en"), ISO639Translator::language("en"));
  EXPECT_NE(ISO639Translator::language("en"), ISO639Translator::language("eng"));
}

// Guards what the translator relies on: each row has a native name to display, and no key appears
// twice, as the index would keep just the first row for it.
TEST(ISO639TranslatorTest, EveryRowHasNamesAndItsKeys) {
  std::set<std::string> keys;
  for (const auto& row : iso639_data::kTranslatorRows) {
    EXPECT_FALSE(row.isoName.empty()) << row.keys[0];
    EXPECT_FALSE(row.selfName.empty()) << row.keys[0];
    // insert() reports false in second for a key already seen, and the message then names that
    // key.
    for (const char* key : row.keys) EXPECT_TRUE(keys.insert(key).second) << key;
  }
  // One two-letter and one terminology key for each of the 184 rows, plus a bibliographic key for
  // the 20 languages where it differs: 388 in all.
  EXPECT_EQ(keys.size(), 184u + 184u + 20u);
}

// Samples both ends of the lists and the special cases between them. An entry added or dropped in
// one list would shift those after it, which the checks on the last language, "zu" and "zul",
// would show.
TEST(ISO639CodesTest, ListsLineUpAndRoundTrip) {
  EXPECT_EQ(rawValue(ISO639_1::ab), "ab");
  EXPECT_EQ(rawValue(ISO639_2_T::abk), "abk");
  EXPECT_EQ(rawValue(ISO639_1::zu), "zu");
  EXPECT_EQ(rawValue(ISO639_2_T::zul), "zul");
  // The enumerator has a trailing underscore because of the reserved word, but its text must not.
  EXPECT_EQ(rawValue(ISO639_1::or_), "or");
  EXPECT_EQ(rawValue(ISO639_2_B::fre), "fre");
  EXPECT_EQ(rawValue(ISO639_3::zul), "zul");
  EXPECT_EQ(iso639_1("bh"), ISO639_1::bh);
  // Position 19 in both lists. Converting between the lists by number depends on this.
  EXPECT_EQ(static_cast<int>(*iso639_2_T("bih")), static_cast<int>(ISO639_1::bh));
  // This list lacks "bih", so its entries after "ben" sit one place lower than in the other lists:
  // "bis" is 19 here and 20 there. Its numbers must not be used as positions in the other lists.
  EXPECT_EQ(iso639_3("bih"), std::nullopt);
  EXPECT_EQ(iso639_2_B("fra"), std::nullopt);  // French is "fre" in the bibliographic list
  EXPECT_EQ(iso639_1("EN"), std::nullopt);
  int differing = 0;
  for (std::size_t i = 0; i < 184; ++i) {
    // Wrapped in QString to compare the texts; comparing the raw pointers would tell nothing about
    // their content.
    differing += QString(iso639_data::kISO639_2_B[i]) != QString(iso639_data::kISO639_2_T[i]);
  }
  EXPECT_EQ(differing, 20);
}

// Covers alternative names joined into one text, both forms of a code ("alb" and "sqi"), a name
// outside ASCII, a special code, the reserved range and an upper-case code that must not match.
TEST(ISO639HelperTest, CodesToEnglishNames) {
  const std::pair<const char*, std::optional<QString>> cases[] = {
      {"aa", "Afar"},
      {"ca", "Catalan Valencian"},
      {"nob", "Bokmål, Norwegian Norwegian Bokmål"},
      {"alb", "Albanian"},
      {"sqi", "Albanian"},
      {"zxx", "No linguistic content Not applicable"},
      {"qaa", std::nullopt},
      {"qaa-qtz", std::nullopt},
      {"AA", std::nullopt},
  };
  for (const auto& [code, name] : cases) {
    const auto language = ISO639Helper::queryLanguages(code);
    ASSERT_EQ(language.has_value(), name.has_value()) << code;
    if (language) {
      // The name list holds one entry even where the text joins several names, as with "Catalan
      // Valencian".
      EXPECT_EQ(*language, (ISO639Helper::Language{code, {*name}})) << code;
    }
  }
}

}  // namespace
