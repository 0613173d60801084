/*
 * Checks the picture decisions against tables of cases and a small made-up filter list, without
 * widgets or an engine. The filter tests share filters(), whose entries each lead the lookup into
 * a different branch, and names(), which stands for the submenu's items in the same order. The
 * panorama and aspect-ratio tests also look their title keys up in LocalizedString, so a key that
 * the string table lacks fails here.
 */
#include "Main/MainMenuPicture.h"

#include <gtest/gtest.h>

#include "JVBasicService/LocalizedString.h"

using namespace main_menu;

namespace {
const QString kOriginal = QStringLiteral("原画质");
// Order matters: film stands at index 1, the id that the open test expects. The original entry has
// a resource, so only the check on its name can refuse it at opening, and the last two share a
// name with different resources to make the lookup ambiguous.
std::vector<FilterEntry> filters() {
  return {{kOriginal, QStringLiteral("original.png"), {}},
          {QStringLiteral("胶片"), QStringLiteral("film.png"), {}},
          {QStringLiteral("清新"), QString(), {}},
          {QStringLiteral("重名"), QStringLiteral("a.png"), {}},
          {QStringLiteral("重名"), QStringLiteral("b.png"), {}}};
}
QStringList names() {
  QStringList out;
  for (const FilterEntry& e : filters()) out << e.name;
  return out;
}
}  // namespace

TEST(MainMenuPictureTest, PanoramaTicksTheStoredModeAndAnyClickActsOnABogusValue) {
  // The picker's order with the engine's show-mode numbers.
  std::vector<int> raws;
  for (const PanoramaItem& p : panoramaItems()) {
    raws.push_back(p.raw);
    EXPECT_TRUE(LocalizedString::allKeys().contains(QString::fromLatin1(p.titleKey))) << p.titleKey;
  }
  // Comparing the whole vector pins the order as well as the numbers, which the indices in the
  // cases below depend on.
  EXPECT_EQ(raws, (std::vector<int>{0, 4, 3, 5, 6}));
  struct Case {
    qint64 stored;
    std::optional<std::size_t> tick;
  } cases[] = {{0, 0},
               {4, 1},
               {3, 2},
               {5, 3},
               {6, 4},
               {8, std::nullopt},
               {-1, std::nullopt},
               {77, std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(panoramaTick(c.stored), c.tick) << c.stored;
  // The current mode clicked again does nothing; with a bogus stored value
  // every click acts.
  EXPECT_FALSE(panoramaClickActs(4, 4));
  EXPECT_TRUE(panoramaClickActs(0, 4));
  // 77 equals no item's raw value, so even with no item ticked the user can always get back to a
  // real mode.
  for (int raw : raws) EXPECT_TRUE(panoramaClickActs(raw, 77));
}

TEST(MainMenuPictureTest, FilterOptionIsYesWhenMissingOrNotABoolean) {
  EXPECT_TRUE(filterOption(QJsonValue(QJsonValue::Undefined)).on);
  EXPECT_TRUE(filterOption(QJsonValue(QJsonValue::Undefined)).storeYes);
  // The text "no" is not read as a boolean. It counts as on, and storeYes stays false, so the odd
  // value isn't reported as one to fill in.
  EXPECT_TRUE(filterOption(QJsonValue(QStringLiteral("no"))).on);
  EXPECT_FALSE(filterOption(QJsonValue(QStringLiteral("no"))).storeYes);
  EXPECT_TRUE(filterOption(QJsonValue(true)).on);
  EXPECT_FALSE(filterOption(QJsonValue(false)).on);
  EXPECT_FALSE(filterOption(QJsonValue(false)).storeYes);
}

TEST(MainMenuPictureTest, FilterTickFollowsTheOption) {
  const QString film = QStringLiteral("胶片");
  // On: the stored name wins and becomes the current filter's name.
  FilterTick t = filterTick(true, film, kOriginal);
  EXPECT_EQ(t.name, film);
  // currentName is optional, so this also checks that it was set at all.
  EXPECT_EQ(t.currentName, film);
  EXPECT_FALSE(t.storeName);
  // On without a stored name (or an empty one): the current filter.
  for (const auto& stored : {std::optional<QString>(), std::optional<QString>(QString())}) {
    // A missing name and an empty one must take the same branch; neither may clear the current
    // filter's name.
    t = filterTick(true, stored, kOriginal);
    EXPECT_EQ(t.name, kOriginal);
    EXPECT_FALSE(t.currentName);
    EXPECT_FALSE(t.storeName);
  }
  // Off: the current filter's name is ticked and stored.
  t = filterTick(false, film, kOriginal);
  EXPECT_EQ(t.name, kOriginal);
  // The stored film name loses here: with the option off, the current name is the one to be
  // written.
  EXPECT_EQ(t.storeName, kOriginal);
  EXPECT_FALSE(t.currentName);
}

TEST(MainMenuPictureTest, FilterClickAppliesOnlyANewUniqueEntry) {
  const QString film = QStringLiteral("胶片");
  // The index passed in comes back unchanged as the id; the name and path come from the matching
  // entry.
  EXPECT_EQ(filterForClick(film, 1, kOriginal, filters()),
            (FilterChoice{1, film, QStringLiteral("film.png")}));
  EXPECT_FALSE(filterForClick(film, 1, film, filters()));                         // already current
  EXPECT_FALSE(filterForClick(QStringLiteral("重名"), 3, kOriginal, filters()));  // two entries
  EXPECT_FALSE(filterForClick(QStringLiteral("没有"), 5, kOriginal, filters()));  // none
}

TEST(MainMenuPictureTest, FilterAtOpenTable) {
  struct Case {
    bool on;
    std::optional<QString> stored;
    std::optional<FilterChoice> applied;
  } cases[] = {
      {true, QStringLiteral("胶片"),
       FilterChoice{1, QStringLiteral("胶片"), QStringLiteral("film.png")}},
      {false, QStringLiteral("胶片"), std::nullopt},  // the option off
      {true, std::nullopt, std::nullopt},
      {true, QString(), std::nullopt},
      {true, kOriginal, std::nullopt},               // the unfiltered picture is never applied
      {true, QStringLiteral("清新"), std::nullopt},  // no resource
      {true, QStringLiteral("重名"), std::nullopt},  // not one entry
  };
  for (const Case& c : cases) {
    // value_or gives the row without a stored name something printable in the failure message.
    EXPECT_EQ(filterAtOpen(c.on, c.stored, filters(), names()), c.applied)
        << c.stored.value_or("none").toStdString();
  }
  // The id is the name's place in the menu, 0 when the menu lacks it.
  EXPECT_EQ(filterAtOpen(true, QStringLiteral("胶片"), filters(), {})->id, 0);
}

TEST(MainMenuPictureTest, RatioAndRotationTables) {
  const auto& keys = aspectRatioTitleKeys();
  // An assertion that stops the test, as the loop over tags 0 to 8 below takes nine items for
  // granted.
  ASSERT_EQ(keys.size(), 9u);
  for (const char* k : keys)
    EXPECT_TRUE(LocalizedString::allKeys().contains(QString::fromLatin1(k))) << k;
  std::vector<int> separated;
  for (int tag = 0; tag < 9; ++tag) {
    if (separatorBeforeRatio(tag)) separated.push_back(tag);
  }
  EXPECT_EQ(separated, (std::vector<int>{1, 3}));
  std::vector<int> kinds;
  for (const RotationItem& r : rotationItems()) kinds.push_back(r.kind);
  // The kinds are the numbers handed on when an item is chosen, so a changed value would turn or
  // flip the picture the wrong way.
  EXPECT_EQ(kinds, (std::vector<int>{0, 1, 2, 3}));
}
