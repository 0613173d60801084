/*
 * Checks the mode tables against literal values and the statistics record against a digest
 * computed independently. The second test runs python3 as a child process, so it needs that
 * program on the path. The first test switches the shared language manager and leaves it on
 * English when it ends.
 */
#include "Panorama/PanoramaMode.h"

#include <gtest/gtest.h>

#include <QProcess>

#include "JVBasicService/LocalizableManager.h"

namespace {

using panorama_mode::vrMode;

TEST(PanoramaModeTest, TableAndPickerOrder) {
  // The expected names below are Chinese, so the language has to be set before name() is read.
  LocalizableManager::shareInstance().setLanguage(LocalizableLanguage::zh_Hans, "JVLanguage");
  struct Row {
    PanoramaMode mode;
    VRMode number;
    const char* name;
    int image;
  } rows[] = {
      {PanoramaMode::normal, 0, "正常模式", 75},
      {PanoramaMode::pano2d, 4, "全景2D", 76},
      {PanoramaMode::horizontal180, 3, "左右半景3D", 77},
      {PanoramaMode::verticle, 6, "上下全景3D", 79},
      {PanoramaMode::horizontal, 5, "左右全景3D", 78},
      {PanoramaMode::none, 8, "", 0},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(vrMode(r.mode), r.number);
    EXPECT_EQ(panorama_mode::name(r.mode), QString::fromUtf8(r.name));
    EXPECT_EQ(panorama_mode::imageNumber(r.mode), r.image);
  }
  const std::array<PanoramaMode, 6> order = {PanoramaMode::normal,        PanoramaMode::pano2d,
                                             PanoramaMode::horizontal180, PanoramaMode::horizontal,
                                             PanoramaMode::verticle,      PanoramaMode::none};
  EXPECT_EQ(panorama_mode::pickerOrder(), order);
  LocalizableManager::shareInstance().setLanguage(LocalizableLanguage::en, "JVLanguage");
  EXPECT_FALSE(panorama_mode::name(PanoramaMode::pano2d).isEmpty());
  // A lookup that returned the key instead of a translation would pass the check for non-empty
  // text; this one catches it.
  EXPECT_NE(panorama_mode::name(PanoramaMode::pano2d), "panorama_mode_2d");
}

// The text travels as a process argument, not inside the script, so it needs no quoting; trimmed()
// drops the newline of print. If python3 cannot start, the result is empty and the comparison
// fails.
QString pythonMd5(const QString& text) {
  QProcess python;
  python.start(
      "python3",
      {"-c", "import hashlib,sys; print(hashlib.md5(sys.argv[1].encode()).hexdigest())", text});
  python.waitForFinished(60000);
  return QString::fromUtf8(python.readAllStandardOutput()).trimmed();
}

// The pick's event carries the MD5 of the statistics name, as python3
// hashlib computes it.
TEST(PanoramaModeTest, TrackRecordCarriesTheNameDigest) {
  // A braced list needs one element type, so the second member is a QString in all three pairs.
  for (const auto& [mode, statName] :
       {std::pair{PanoramaMode::normal, QStringLiteral("normal")},
        std::pair{PanoramaMode::none, QString()},
        std::pair{PanoramaMode::verticle, QString::fromUtf8("3D全景上下")}}) {
    const QVariantMap record = panorama_mode::trackRecord(mode);
    EXPECT_EQ(record.value("QJTrackEventName"), "revari_palyer");
    EXPECT_EQ(record.value("QJTrackEventAttribution"), "wyv_player_function_click");
    const QVariantMap extra = record.value("QJTrackEventExtraData").toMap();
    EXPECT_EQ(extra.value("button"), "selectPanorama");
    EXPECT_EQ(extra.value("video_mode").toString(), pythonMd5(statName));
  }
}

}  // namespace
