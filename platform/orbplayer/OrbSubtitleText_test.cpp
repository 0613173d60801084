/*
 * Feeds styled event text to itemsFromAss and compares the place code and plain text of the
 * returned items, in order, with a table; the items' times are not compared.
 */
#include "platform/orbplayer/OrbSubtitleText.h"

#include <gtest/gtest.h>

namespace {

struct ItemsCase {
  const char* name;
  QString ass;
  QList<std::pair<std::uint32_t, QString>> items;  // code, text
};

TEST(OrbSubtitleText, ItemsOfTheStyledText) {
  // Built from its code, since a no-break space typed into a literal looks just like an ordinary
  // one.
  const QString nbsp(QChar(0x00A0));
  // Braces turn on the line's last close: in "blocks and a brace left open" it is at index 9, so
  // the opening braces at 11 and 12 stay as text, while those at 6 and 7 go with their block.
  const ItemsCase cases[] = {
      {"plain line at the bottom centre", "Hello", {{2, "Hello"}}},
      {"leading place tag", "{\\an8}Top line", {{8, "Top line"}}},
      {"place among other tags of the leading block", "{\\i1\\an7}Left", {{7, "Left"}}},
      {"last place of the block counts", "{\\an1\\an9}Right", {{9, "Right"}}},
      {"a place tag later in the line is not leading", "Text {\\an8}more", {{2, "Text more"}}},
      {"place 0 is no place", "{\\an0}Zero", {{2, "Zero"}}},
      {"one item per line, in order",
       "{\\an8}Top\nBottom {\\i1}plain{\\i0}",
       {{8, "Top"}, {2, "Bottom plain"}}},
      {"hard break inside an event", "{\\an8}Top line\\NSecond", {{8, "Top line\nSecond"}}},
      {"hard space", "a\\hb", {{2, "a" + nbsp + "b"}}},
      {"a line of tags only gives no item", "{\\an8}\nText", {{2, "Text"}}},
      {"empty text", "", {}},
      {"an unclosed brace is text", "{oops", {{2, "{oops"}}},
      {"a run of unclosed braces is text", "a{{{{b", {{2, "a{{{{b"}}},
      {"braces before a close open one block", "{{{x}y", {{2, "y"}}},
      {"a brace after the last close is text", "{a}b{c", {{2, "b{c"}}},
      {"blocks and a brace left open", "{\\an8}{{p}q{{r", {{8, "q{{r"}}},
      {"carriage return before the line feed", "One\r\nTwo", {{2, "One"}, {2, "Two"}}},
      {"other backslashes stay", "C:\\path", {{2, "C:\\path"}}},
  };
  for (const ItemsCase& c : cases) {
    const QList<OrbSubtitle> items = orb_subtitle_text::itemsFromAss(c.ass);
    QList<std::pair<std::uint32_t, QString>> got;
    for (const OrbSubtitle& item : items) got.append({item.aligment, item.text});
    EXPECT_EQ(got, c.items) << c.name;
  }
}

}  // namespace
