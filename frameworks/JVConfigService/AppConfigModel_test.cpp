#include "JVConfigService/AppConfigModel.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

namespace {

AppConfigModel with(std::function<void(AppConfigModel&)> change) {
  AppConfigModel model;
  change(model);
  return model;
}

TEST(AppConfigModelTest, DecodingTable) {
  struct Case {
    const char* name;
    QByteArray json;
    std::optional<AppConfigModel> expected;
  };
  const Case cases[] = {
      {"not JSON", "update: yes", std::nullopt},
      {"top level array", R"([{"update": {}}])", std::nullopt},
      {"empty object", "{}", AppConfigModel::global()},
      {"only an update feed", R"({"update": {"appcastURL": "https://example.test/feed.xml"}})",
       with([](auto& m) { m.update.appcastURL = "https://example.test/feed.xml"; })},
      {"every field",
       R"({"update": {"appcastURL": "u", "usingDefaultAppcastXML": false},
           "cast": {"qjtv_tags": ["a", "b"]},
           "user": {"playerDoubleIO": true, "playerDirectoryCache": true,
                    "dirMaxCacheBytes": 1, "dirCacheTotalSizeBytes": 9007199254740993,
                    "dirRetainCacheAfter": false}})",
       with([](auto& m) {
         m.update = {"u", false};
         m.cast.qjtv_tags = QStringList{"a", "b"};
         m.user = {true, true, 1, 9007199254740993, false};
       })},
      {"a wrong type costs only its field",
       R"({"user": {"playerDoubleIO": true, "dirMaxCacheBytes": "20971520",
                    "dirCacheTotalSizeBytes": 5, "dirRetainCacheAfter": 0}})",
       with([](auto& m) {
         m.user.playerDoubleIO = true;
         m.user.dirCacheTotalSizeBytes = 5;
       })},
      {"a fraction is not an integer", R"({"user": {"dirMaxCacheBytes": 1.5}})",
       AppConfigModel::global()},
      {"one number spoils the tag list", R"({"cast": {"qjtv_tags": ["tv", 7, "box"]}})",
       AppConfigModel::global()},
      {"a section that is not an object takes its defaults",
       R"({"update": "https://x", "cast": [], "user": {"playerDirectoryCache": true}})",
       with([](auto& m) { m.user.playerDirectoryCache = true; })},
      {"null values take their defaults",
       R"({"update": {"appcastURL": null, "usingDefaultAppcastXML": null},
           "cast": {"qjtv_tags": null}, "user": null})",
       AppConfigModel::global()},
      {"unknown keys are ignored", R"({"extra": 1, "update": {"other": true}})",
       AppConfigModel::global()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<AppConfigModel> got = AppConfigModel::decode(c.json);
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) {
      EXPECT_TRUE(*got == *c.expected) << QJsonDocument(got->toJson()).toJson().toStdString();
    }
  }
}

TEST(AppConfigModelTest, DefaultsAreTheDocumentedOnes) {
  const AppConfigModel& d = AppConfigModel::global();
  EXPECT_FALSE(d.update.appcastURL);
  EXPECT_TRUE(d.update.usingDefaultAppcastXML);
  EXPECT_EQ(d.cast.qjtv_tags, QStringList());  // an empty list, not none
  EXPECT_FALSE(d.user.playerDoubleIO);
  EXPECT_FALSE(d.user.playerDirectoryCache);
  EXPECT_EQ(d.user.dirMaxCacheBytes, 10485760);
  EXPECT_EQ(d.user.dirCacheTotalSizeBytes, 314572800);
  EXPECT_TRUE(d.user.dirRetainCacheAfter);
}

TEST(AppConfigModelTest, SerialisesEveryFieldAndLeavesOutWhatIsAbsent) {
  QJsonObject written = AppConfigModel::global().toJson();
  EXPECT_FALSE(written["update"].toObject().contains("appcastURL"));
  EXPECT_EQ(written["cast"].toObject()["qjtv_tags"].toArray().size(), 0);
  EXPECT_EQ(written["user"].toObject().size(), 5);

  AppConfigModel noTags;
  noTags.cast.qjtv_tags.reset();
  EXPECT_FALSE(noTags.toJson()["cast"].toObject().contains("qjtv_tags"));

  AppConfigModel full = with([](auto& m) {
    m.update.appcastURL = "https://feed";
    m.cast.qjtv_tags = QStringList{"x"};
    m.user.dirMaxCacheBytes = 7;
  });
  EXPECT_TRUE(AppConfigModel::decode(QJsonDocument(full.toJson()).toJson()) == full);
}

}  // namespace
