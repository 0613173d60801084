#include "Controller/OpenFailure.h"

#include <gtest/gtest.h>
#include <mpv/client.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

QString keyed(const QString& key) { return QLatin1Char('<') + key + QLatin1Char('>'); }

TEST(OpenFailureTest, PathsRefusedBeforeTheEngineIsAsked) {
  QTemporaryDir folder;
  QDir(folder.path()).mkdir("a folder.mkv");
  QFile empty(folder.filePath("empty.mkv"));
  ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
  empty.close();
  struct Case {
    QString url;
    std::optional<OpenFailure> failure;
  } cases[] = {
      {folder.filePath("missing.mkv"), OpenFailure{2, "player_failed_reason_missing"}},
      {folder.filePath("a folder.mkv"), OpenFailure{1, "player_failed_reason_folder"}},
      // What is there goes to the engine, which says what it makes of it.
      {folder.filePath("empty.mkv"), std::nullopt},
      {"http://127.0.0.1:1/missing.mkv", std::nullopt},
      {"relative/missing.mkv", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(OpenFailure::beforeOpen(c.url), c.failure) << c.url.toStdString();
}

TEST(OpenFailureTest, EngineReasonsAndTheTexts) {
  struct Case {
    int mpvError;
    const char* reasonKey;
  } cases[] = {
      {MPV_ERROR_UNKNOWN_FORMAT, "player_failed_reason_format"},
      {MPV_ERROR_NOTHING_TO_PLAY, "player_failed_reason_nothing"},
      {MPV_ERROR_UNSUPPORTED, "player_failed_reason_unsupported"},
      {MPV_ERROR_LOADING_FAILED, "player_failed_reason_loading"},
      {MPV_ERROR_GENERIC, "player_failed_reason_other"},
      {0, "player_failed_reason_other"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OpenFailure::fromEngine(c.mpvError), (OpenFailure{3, c.reasonKey})) << c.mpvError;
  }
  // Title with the id in full-width parentheses, the table's description, the reason.
  EXPECT_EQ(
      OpenFailure::fromEngine(MPV_ERROR_UNKNOWN_FORMAT).message(keyed),
      QStringLiteral(
          "<player_failed_title>（3）\n<player_failed_desc_3>\n<player_failed_reason_format>"));
  EXPECT_EQ(
      (OpenFailure{2, "player_failed_reason_missing"}).message(keyed),
      QStringLiteral(
          "<player_failed_title>（2）\n<player_failed_desc_0xx>\n<player_failed_reason_missing>"));
  EXPECT_EQ((OpenFailure{1, "player_failed_reason_folder"}).terminalLine("/m/a", keyed),
            QStringLiteral("/m/a: <player_failed_reason_folder>"));
}

}  // namespace
