/*
 * Checks the resolution choice, the lookup by media id and the name table. The fixture gives each
 * test a defaults store of its own in a temporary directory, so no remembered resolution carries
 * over from one test to the next. Small builders make the medias and files, and most choices are
 * covered by one table that states the remembered value before and after the call.
 */
#include "bridge/Drivespan/ResolutionRatio.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "platform/DefaultsStore.h"

namespace jv::bridge {
namespace {

// The defaults describe a plain visible media, so a case spells out only what differs from that.
DriveFileMedia media(const char* id, std::optional<std::string> name, bool visible = true,
                     bool origin = false, bool isDefault = false) {
  DriveFileMedia m;
  m.media_id = id;
  m.media_name = std::move(name);
  m.is_visible = visible;
  m.is_origin = origin;
  m.is_default = isDefault;
  return m;
}

DriveFileEntity entity(std::vector<DriveFileMedia> medias) {
  DriveFileEntity e;
  e.medias = std::move(medias);
  return e;
}

class Resolution : public ::testing::Test {
 protected:
  void SetUp() override {
    DefaultsStore::setStandard(std::make_unique<DefaultsStore>(dir_.filePath("defaults.json")));
  }
  // Runs while dir_ still exists, since the fixture's members are destroyed after TearDown.
  void TearDown() override { DefaultsStore::setStandard(nullptr); }
  std::optional<QString> remembered() {
    return DefaultsStore::standard().string(kPlayerResolutionKey);
  }
  QTemporaryDir dir_;
};

// A lower resolution wins even when a higher one is nearer: with "480P" (rank 5) remembered, the
// unnamed media (rank 8) beats "720P" (rank 4). When there are only higher ones, the nearest wins:
// for "720P", "1080P" (rank 3) beats "4K" (rank 1). Only the case where the host names a visible
// media changes the remembered value.
TEST_F(Resolution, TheEdgeCasesAsOneTable) {
  struct Case {
    const char* what;
    std::vector<DriveFileMedia> medias;
    std::optional<std::string> hostResId;
    std::optional<QString> rememberedBefore;
    std::optional<std::string> expectedResId;
    std::optional<QString> rememberedAfter;
  } cases[] = {
      {"exact",
       {media("a", "1080P"), media("b", "720P"), media("c", "480P")},
       {},
       "720P",
       "b",
       "720P"},
      {"closest lower first", {media("a", "1080P"), media("c", "480P")}, {}, "720P", "c", "720P"},
      {"closest higher", {media("a", "1080P"), media("k", "4K")}, {}, "720P", "a", "720P"},
      {"two satisfy Original: first wins",
       {media("n", "Original"), media("o", "1080P", true, true)},
       {},
       "Original",
       "n",
       "Original"},
      {"lower case is no resolution: default",
       {media("a", "1080P"), media("b", "720P", true, false, true)},
       {},
       "1080p",
       "b",
       "1080p"},
      {"unnamed ranks below 240P",
       {media("b", "720P"), media("u", std::nullopt)},
       {},
       "480P",
       "u",
       "480P"},
      {"host names an invisible media",
       {media("a", "1080P"), media("h", "720P", false)},
       "h",
       "1080P",
       "a",
       "1080P"},
      {"host names a visible origin",
       {media("o", "1080P", true, true)},
       "o",
       "720P",
       "o",
       "Original"},
      {"all invisible, nothing named",
       {media("a", "1080P", false), media("d", "720P", false, false, true)},
       {},
       "720P",
       {},
       "720P"},
  };
  for (const Case& c : cases) {
    // The cases share one store, so each must set or clear the value the previous case left.
    if (c.rememberedBefore) {
      DefaultsStore::standard().set(kPlayerResolutionKey, *c.rememberedBefore);
    } else {
      DefaultsStore::standard().remove(kPlayerResolutionKey);
    }
    const DriveFileEntity file = entity(c.medias);
    const FileKind resolved = resolveResolutionPreference(FileKind::cloud(file, c.hostResId));
    // Stops the test here on failure, because the checks below read the cloud part.
    ASSERT_TRUE(resolved.isCloud()) << c.what;
    // The file itself must come back unchanged; resolving may alter only the resource id.
    EXPECT_EQ(resolved.asCloud().file, file) << c.what;
    EXPECT_EQ(resolved.asCloud().resId, c.expectedResId) << c.what;
    EXPECT_EQ(remembered(), c.rememberedAfter) << c.what;
  }
}

TEST_F(Resolution, MediaByIdFallsBackToTheDefaultEvenWhenInvisible) {
  const DriveFileEntity file =
      entity({media("a", "1080P", false), media("d", "720P", false, false, true)});
  EXPECT_EQ(file.media(std::nullopt)->media_id, "d");
  EXPECT_EQ(file.media("a")->media_id, "a");
  // An unknown id falls back to the default media "d", although that one is invisible.
  EXPECT_EQ(file.media("zzz")->media_id, "d");
  EXPECT_FALSE(entity({}).media("a"));
  // Neither the id nor a default flag matches, and the single media isn't used as a substitute.
  EXPECT_FALSE(entity({media("a", "1080P")}).media("b"));
}

TEST_F(Resolution, LocalFilesAndUnnamedHostChoicesLeaveOrClearTheDefault) {
  const FileKind local = FileKind::local("/a.mkv");
  EXPECT_EQ(resolveResolutionPreference(local), local);
  // A value has to be present first, or the check after the next call would pass without anything
  // being cleared.
  DefaultsStore::standard().set(kPlayerResolutionKey, QStringLiteral("720P"));
  resolveResolutionPreference(FileKind::cloud(entity({media("u", std::nullopt)}), "u"));
  EXPECT_FALSE(remembered());
  // Nothing remembered: no resource id.
  const FileKind none =
      resolveResolutionPreference(FileKind::cloud(entity({media("a", "1080P")}), std::nullopt));
  // With nothing remembered, even a visible media is not chosen.
  EXPECT_FALSE(none.asCloud().resId);
}

// Covers the empty name as well. Two equal names would break the round trip, because the search
// returns the first match.
TEST(ResolutionRatioTable, RawValuesRoundTripExactly) {
  for (ResolutionRatio r : allResolutionRatios()) EXPECT_EQ(resolutionRatioFrom(rawValue(r)), r);
  EXPECT_FALSE(resolutionRatioFrom("1080p"));
  EXPECT_EQ(allResolutionRatios().size(), 9u);
}

}  // namespace
}  // namespace jv::bridge
