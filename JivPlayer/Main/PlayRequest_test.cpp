/*
 * Checks the request's map form from both sides: which keys and texts a request writes, and what a
 * map gives when read. The first test goes from fields to keys, the second through a full round
 * trip and then through a hand-written map whose value types differ from those toMap writes.
 */
#include "Main/PlayRequest.h"

#include <gtest/gtest.h>

#include <QStringList>

// The dictionary holds the keys of the fields that are set, no others, with
// the texts the plug-ins and the host read.
TEST(PlayRequestTest, TheDictionaryHoldsTheSetFieldsUnderTheirKeys) {
  PlayRequest local;
  local.url = QStringLiteral("/media/a.mkv");
  local.playSource = PlaySource::localList;
  const QVariantMap plain = local.toMap();
  // QVariantMap keeps its keys sorted, so the expected list is alphabetical and not in the order
  // of insertion.
  EXPECT_EQ(plain.keys(), (QStringList{"addToPlaylist", "playSourceKey", "videourlKey"}));
  EXPECT_EQ(plain.value("videourlKey").toString(), "/media/a.mkv");
  EXPECT_EQ(plain.value("addToPlaylist").toString(), "0");
  EXPECT_EQ(plain.value("playSourceKey").toInt(), 1);

  PlayRequest cloud;
  cloud.url = QStringLiteral("http://127.0.0.1:1/play");
  cloud.addToPlaylist = true;
  // An optional holding `unknown` is still set, so its key is written and counts towards the 15
  // below.
  cloud.playSource = PlaySource::unknown;
  cloud.urlFrom = URLOpenFrom::cloudFile;
  cloud.fileId = QStringLiteral("f1");
  cloud.name = QStringLiteral("片名.mp4");
  cloud.type = QStringLiteral("100");
  cloud.gcid = QStringLiteral("G");
  cloud.cid = QStringLiteral("C");
  cloud.vip = false;
  cloud.userId = QStringLiteral("u");
  cloud.mediaId = QStringLiteral("m");
  cloud.mediaName = QStringLiteral("n");
  cloud.taskId = 7;
  cloud.subTaskId = 8;
  const QVariantMap full = cloud.toMap();
  // One key for each field of the struct; a new field set here raises this number.
  EXPECT_EQ(full.size(), 15);
  struct Row {
    const char* key;
    QString text;
  };
  // Numbers are compared through their text too: the raw 3 of urlFrom reads as "3", the task id 7
  // as "7".
  for (const Row& row :
       {Row{"addToPlaylist", "1"}, Row{"urlFromKey", "3"}, Row{"fileId", "f1"},
        Row{"nameKey", "片名.mp4"}, Row{"type", "100"}, Row{"hubgcidKey", "G"},
        Row{"hubcidKey", "C"}, Row{"ifvipvorlKey", "false"}, Row{"userIdvorlKey", "u"},
        Row{"mediaId", "m"}, Row{"mediaName", "n"}, Row{"taskId", "7"}, Row{"subTaskId", "8"}}) {
    EXPECT_EQ(full.value(row.key).toString(), row.text) << row.key;
  }
}

// A dictionary read back gives the same request; keys it lacks stay unset,
// and the texts of the flags read as they are written.
TEST(PlayRequestTest, ADictionaryReadsBackIntoTheSameRequest) {
  PlayRequest cloud;
  cloud.url = QStringLiteral("u");
  cloud.addToPlaylist = true;
  cloud.urlFrom = URLOpenFrom::cloudFile;
  cloud.vip = true;
  // Set, but to a null string: the key must be written and come back as a set field, unlike `cid`,
  // which is left unset.
  cloud.gcid = QString();
  cloud.taskId = 5;
  const PlayRequest back = PlayRequest::fromMap(cloud.toMap());
  // Compares the two requests through their maps, which covers every field without an equality
  // operator on the struct.
  EXPECT_EQ(back.toMap(), cloud.toMap());
  EXPECT_TRUE(back.addToPlaylist);
  EXPECT_EQ(back.vip, std::optional<bool>(true));
  EXPECT_EQ(back.gcid, std::optional<QString>(QString()));
  EXPECT_FALSE(back.playSource);
  EXPECT_FALSE(back.type);
  EXPECT_FALSE(back.cid);

  // Here the flag is the number 1 instead of text, and "no" must give a set false, not an unset
  // field.
  const PlayRequest plugin = PlayRequest::fromMap(
      {{"videourlKey", "x"}, {"addToPlaylist", 1}, {"ifvipvorlKey", "no"}, {"type", "100"}});
  EXPECT_EQ(plugin.url, "x");
  EXPECT_TRUE(plugin.addToPlaylist);
  EXPECT_EQ(plugin.vip, std::optional<bool>(false));
  EXPECT_EQ(plugin.type, std::optional<QString>("100"));
  EXPECT_FALSE(PlayRequest::fromMap({}).addToPlaylist);
  EXPECT_TRUE(PlayRequest::fromMap({}).url.isEmpty());
}
