/*
 * Checks the cast record for each kind of file, the version comparison, the resolution table and
 * the query appender. The records are built from hand-made inputs, so fromShell and the shared
 * objects behind it are not exercised.
 */
#include "CastScreen/BrenoxTVCastUrlParam.h"

#include <gtest/gtest.h>

namespace {

using Inputs = BrenoxTVCastUrlParam::Inputs;

// Makes a cloud file whose resource id and hash differ, so the gcid expectations show which of the
// two was used.
Inputs withCloud(std::optional<DriveUserInfo> user, std::vector<DriveFileMedia> medias = {}) {
  Inputs in;
  DriveFileEntity entity;
  entity.id = QStringLiteral("file-1");
  entity.hash = QStringLiteral("HASH");
  entity.medias = std::move(medias);
  in.file = FileKind(CloudFile{entity, QStringLiteral("res-1")});
  in.user = std::move(user);
  in.fileName = QStringLiteral("movie.mkv");
  return in;
}

TEST(BrenoxTVCastUrlParamTest, RecordsForNoFileLocalAndCloudFiles) {
  Inputs none;
  BrenoxTVCastUrlParam p0(12, false, QStringLiteral("0"), none);
  EXPECT_EQ(p0.media_type, BrenoxTVCastMediaType::default_);
  // An optional tests false when unset, so this one expression proves that no file-specific field
  // was filled.
  EXPECT_FALSE(p0.scene || p0.cast_type || p0.file_id || p0.gcid || p0.cast_url || p0.token ||
               p0.definition || p0.is_origin);
  EXPECT_EQ(p0.start_position, QStringLiteral("12"));
  // An optional equals a plain value only when it is set, so this also proves that user_id holds
  // an empty string and not nullopt.
  EXPECT_EQ(p0.user_id, QString());
  EXPECT_EQ(p0.cast_login, QStringLiteral("0"));
  EXPECT_EQ(p0.cast_vip, QStringLiteral("0"));
  EXPECT_EQ(p0.pkg_name, QStringLiteral("mac_jivplayer"));
  EXPECT_EQ(p0.cast_source, QStringLiteral("mac"));

  Inputs local;
  local.file = FileKind(LocalFile{QStringLiteral("/v/a.mp4")});
  // The same account and a high version code are passed on purpose: neither may influence a local
  // file's media type.
  BrenoxTVCastUrlParam p1(0, true, QStringLiteral("99999"), local);
  EXPECT_EQ(p1.media_type, BrenoxTVCastMediaType::localFile);
  EXPECT_EQ(p1.scene, QStringLiteral("dl_done"));
  EXPECT_EQ(p1.cast_type, QStringLiteral("long_connect_play"));
  EXPECT_FALSE(p1.file_id || p1.gcid || p1.cast_url);

  DriveFileMedia hd;
  // The same id as the resource id in withCloud, so that the media lookup can find this entry.
  hd.media_id = QStringLiteral("res-1");
  // Holds both "1080" and "HDR"; the expected 1080 depends on the "HDR" row, worth 0, being tried
  // last.
  hd.media_name = QStringLiteral("1080P HDR");
  hd.link = DriveFileLink{QStringLiteral("https://cdn/x"), QStringLiteral("tok")};
  hd.is_origin = true;
  // The user is signed in, so sameAccount being false is enough to give the different-account
  // type.
  BrenoxTVCastUrlParam p2(5, false, QStringLiteral("0"),
                          withCloud(DriveUserInfo{QStringLiteral("u1"), true}, {hd}));
  EXPECT_EQ(p2.media_type, BrenoxTVCastMediaType::cloudFileAndDiffAccount);
  EXPECT_EQ(p2.file_id, QStringLiteral("file-1"));
  EXPECT_EQ(p2.gcid, QStringLiteral("res-1"));
  EXPECT_EQ(p2.cast_url, QStringLiteral("https://cdn/x"));
  EXPECT_EQ(p2.token, QStringLiteral("tok"));
  EXPECT_EQ(p2.definition, 1080);
  EXPECT_EQ(p2.is_origin, true);
  EXPECT_EQ(p2.scene, QStringLiteral("ruved"));
  EXPECT_EQ(p2.cast_type, QStringLiteral("url_play"));
  EXPECT_EQ(p2.cast_login, QStringLiteral("1"));
  EXPECT_EQ(p2.cast_vip, QStringLiteral("1"));
  EXPECT_EQ(p2.video_name, QStringLiteral("movie.mkv"));

  // No medias: no link fields, definition 0.
  BrenoxTVCastUrlParam p3(5, false, QStringLiteral("0"), withCloud(std::nullopt));
  EXPECT_FALSE(p3.cast_url || p3.token || p3.is_origin);
  EXPECT_EQ(p3.definition, 0);
  // The gcid comes from the resource id itself and needs no media entry.
  EXPECT_EQ(p3.gcid, QStringLiteral("res-1"));
}

TEST(BrenoxTVCastUrlParamTest, VersionCodesCompareAsText) {
  struct Case {
    const char* code;
    bool user;
    bool same;
    BrenoxTVCastMediaType type;
  };
  // The first four rows vary only the code. "9" passes because "9" sorts after "1", "100000" fails
  // at its second character because "0" sorts before "4", and "14100" fails because equal is not
  // newer. The last two rows take a passing code and remove the user, then the shared account.
  const Case cases[] = {
      {"14101", true, true, BrenoxTVCastMediaType::cloudFileAndSameAcount},
      {"9", true, true, BrenoxTVCastMediaType::cloudFileAndSameAcount},
      {"14100", true, true, BrenoxTVCastMediaType::cloudFileAndDiffAccount},
      {"100000", true, true, BrenoxTVCastMediaType::cloudFileAndDiffAccount},
      {"14101", false, true, BrenoxTVCastMediaType::cloudFileAndDiffAccount},
      {"14101", true, false, BrenoxTVCastMediaType::cloudFileAndDiffAccount},
  };
  for (const Case& c : cases) {
    const std::optional<DriveUserInfo> user =
        c.user ? std::optional<DriveUserInfo>(DriveUserInfo{QStringLiteral("u"), false})
               : std::nullopt;
    BrenoxTVCastUrlParam p(0, c.same, QString::fromLatin1(c.code), withCloud(user));
    EXPECT_EQ(p.media_type, c.type) << c.code << c.user << c.same;
  }
}

TEST(BrenoxTVCastUrlParamTest, ResolutionFromMediaName) {
  // "4k hdr" needs the upper-casing to match "4K", and "clip 14400" matches "1440" inside a longer
  // number. "HDR" and the empty name both give 0, one from its row and the other from the
  // fallback.
  const std::pair<const char*, int> cases[] = {
      {"4k hdr", 4000},     {"Movie 1080P", 1080}, {"HDR", 0},   {"", 0},
      {"clip 14400", 2000}, {"2160p", 4000},       {"720", 720}, {"sd 240", 240}};
  for (const auto& [name, definition] : cases)
    EXPECT_EQ(resolutionDefinition(QString::fromUtf8(name)), definition) << name;
  // 7 and -1 lie just outside the accepted range on either side.
  EXPECT_FALSE(brenoxTVCastMediaTypeFromRaw(7));
  EXPECT_FALSE(brenoxTVCastMediaTypeFromRaw(-1));
  EXPECT_EQ(brenoxTVCastMediaTypeFromRaw(5), BrenoxTVCastMediaType::localFile);
}

TEST(BrenoxTVCastUrlParamTest, AppendingQuery) {
  const auto table = brenoxTVQuery();
  // Only one trailing "&" is removed per call, so the second of the two remains.
  EXPECT_EQ(appendingQuery(table, QStringLiteral("http://h/a?x=1&&")),
            QStringLiteral("http://h/a?x=1&"));
  EXPECT_EQ(appendingQuery(table, QString()), QString());
  EXPECT_EQ(appendingQuery(table, QStringLiteral("http://h/a")), QStringLiteral("http://h/a"));
  const std::map<QString, QString> one = {{QStringLiteral("k"), QStringLiteral("v v")}};
  EXPECT_EQ(appendingQuery(one, QStringLiteral("http://h/a")), QStringLiteral("http://h/a?k=v v"));
  // The trailing "&" is chopped and then added again as the separator, because the address already
  // has a "?". The space in the value stays unencoded.
  EXPECT_EQ(appendingQuery(one, QStringLiteral("http://h/a?x=1&")),
            QStringLiteral("http://h/a?x=1&k=v v"));
}

}  // namespace
