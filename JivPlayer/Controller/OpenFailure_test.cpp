/*
 * Checks which failure a media gets and the texts built from it. The first test sends real paths
 * in a temporary folder through beforeOpen, the second gives bare libmpv codes to fromEngine and
 * compares whole messages, and the third writes files with known bytes so that fromEngine has
 * something on disk to tell apart. No engine runs: the codes are passed in by hand. Failures are
 * compared whole with operator==, so the error id and the reason key must both match.
 */
#include "Controller/OpenFailure.h"

#include <gtest/gtest.h>
#include <mpv/client.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

namespace {

// Takes the place of the language tables: the key comes back in angle brackets, so a message shows
// which keys were looked up and in what order, whatever the language.
QString keyed(const QString& key) { return QLatin1Char('<') + key + QLatin1Char('>'); }

TEST(OpenFailureTest, PathsRefusedBeforeTheEngineIsAsked) {
  QTemporaryDir folder;
  // The folder is named like a video, so only a look at the disk can tell it from a file.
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
  // The relative path names nothing either, yet gives no failure, because only a path beginning
  // with "/" is looked up.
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
    // With no url there is no file to look at, so the id stays 4 and the code alone picks the
    // reason. Code 0, libmpv's success value, falls back to the same reason as MPV_ERROR_GENERIC.
    EXPECT_EQ(OpenFailure::fromEngine(c.mpvError), (OpenFailure{4, c.reasonKey})) << c.mpvError;
  }
  // Title with the id in full-width parentheses, the table's description, the reason.
  EXPECT_EQ(
      OpenFailure::fromEngine(MPV_ERROR_UNKNOWN_FORMAT).message(keyed),
      QStringLiteral(
          "<player_failed_title>（4）\n<player_failed_desc_0xx>\n<player_failed_reason_format>"));
  // Ids 2 and 4 share one description key, so these two messages differ only in the number and the
  // last line.
  EXPECT_EQ(
      (OpenFailure{2, "player_failed_reason_missing"}).message(keyed),
      QStringLiteral(
          "<player_failed_title>（2）\n<player_failed_desc_0xx>\n<player_failed_reason_missing>"));
  EXPECT_EQ((OpenFailure{1, "player_failed_reason_folder"}).terminalLine("/m/a", keyed),
            QStringLiteral("/m/a: <player_failed_reason_folder>"));
}

// What libmpv cannot open is told by what the local file is; none of them
// reads as a file of which a part is missing.
TEST(OpenFailureTest, LocalFilesLibmpvCannotOpenSayWhatTheyAre) {
  QTemporaryDir folder;
  // The QFile closes when the lambda returns, so the bytes are on disk before fromEngine looks at
  // the path. The check is an EXPECT because an ASSERT cannot be used in a function that returns a
  // value.
  const auto make = [&](const QString& name, const QByteArray& bytes) {
    QFile file(folder.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return file.fileName();
  };
  const QString text = make("notes.mp4", "just some text\n");
  const QString empty = make("empty.mp4", {});
  // The head of an MP4 whose index was at its end.
  const QString cut = make("cut.mp4", QByteArray("\0\0\0\x20"
                                                 "ftypisom\0\0\x02\0isomiso2avc1mp41"
                                                 "\0\0\0\x08"
                                                 "free\0\x10\0\0mdat",
                                                 48) +
                                          QByteArray(4096, '\x11'));
  // The same text file appears with three codes: two give id 1 and "not media", while
  // MPV_ERROR_UNSUPPORTED keeps id 4 and its own reason. The http address ends in notes.mp4 too
  // but is never looked up on disk.
  struct Case {
    QString url;
    int mpvError;
    OpenFailure failure;
  } cases[] = {
      {text, MPV_ERROR_UNKNOWN_FORMAT, {1, "player_failed_reason_not_media"}},
      {QUrl::fromLocalFile(text).toString(),
       MPV_ERROR_UNKNOWN_FORMAT,
       {1, "player_failed_reason_not_media"}},
      {empty, MPV_ERROR_UNKNOWN_FORMAT, {1, "player_failed_reason_empty"}},
      {empty, MPV_ERROR_LOADING_FAILED, {1, "player_failed_reason_empty"}},
      {text, MPV_ERROR_LOADING_FAILED, {1, "player_failed_reason_not_media"}},
      // A media container libmpv cannot read is one cut short or damaged.
      {cut, MPV_ERROR_UNKNOWN_FORMAT, {3, "player_failed_reason_format"}},
      // Other reasons of libmpv stay as they are.
      {text, MPV_ERROR_UNSUPPORTED, {4, "player_failed_reason_unsupported"}},
      {"http://127.0.0.1:1/notes.mp4",
       MPV_ERROR_UNKNOWN_FORMAT,
       {4, "player_failed_reason_format"}},
  };
  for (const Case& c : cases) {
    const OpenFailure failure = OpenFailure::fromEngine(c.mpvError, c.url);
    EXPECT_EQ(failure, c.failure) << c.url.toStdString();
    // Only the cut file may use the description of id 3. Since keyed leaves keys readable,
    // searching the message for that key is enough.
    if (c.failure.errorId != 3) {
      EXPECT_FALSE(failure.message(keyed).contains("player_failed_desc_3")) << c.url.toStdString();
    }
  }
  EXPECT_EQ(OpenFailure::serverRefusesSeeking(), (OpenFailure{5, "player_failed_reason_no_seek"}));
}

}  // namespace
