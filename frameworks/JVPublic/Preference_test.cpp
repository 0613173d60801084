#include "JVPublic/Preference.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QProcess>
#include <QSet>

#include "JVConfigService/AppConfigService.h"
#include "JVConfigService/FolderConfigProvider_test_util.h"
#include "platform/testing/TestHome.h"

namespace {

using jv::testing::TestHome;
using Key = Preference::Key;

class PreferenceTest : public ::testing::Test {
 protected:
  void TearDown() override { AppConfigService::resetShared(); }

  QString defaultsFile() const { return home_.configHome() + "/JivPlayer/defaults.json"; }
  QString jq(const QString& filter) const {
    QProcess process;
    process.start("jq", {"-c", filter, defaultsFile()});
    EXPECT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
  }

  TestHome home_;
};

TEST_F(PreferenceTest, RegisteredCredentialsAreReadButNeverWritten) {
  EXPECT_FALSE(Preference::string(Key::clientId));
  Pref::shared().registerDefaults();
  EXPECT_EQ(Preference::string(Key::clientId), "Kq7_mWz2eRvN4tHa");
  EXPECT_EQ(Preference::string(Key::appSecretKey), "3b5f0d17-62e4-4c0b-9d27-51fa0e3c6b92");
  EXPECT_EQ(Preference::string(Key::secretKey), "pL3xQ_u8TnGd5sKcWm1oRz");
  EXPECT_EQ(Pref::shared().string("clientId"), "Kq7_mWz2eRvN4tHa");

  Preference::set(3, Key("volumeStep"));  // makes the store write its file
  EXPECT_EQ(jq("keys"), R"(["volumeStep"])");
  EXPECT_FALSE(TestHome::readFile(defaultsFile()).contains("Kq7_mWz2eRvN4tHa"));
}

TEST_F(PreferenceTest, RemovingAUserValueRevealsTheRegisteredDefault) {
  Pref::shared().registerDefaults();
  Preference::set("user-chosen-key", Key::appSecretKey);
  EXPECT_EQ(Preference::string(Key::appSecretKey), "user-chosen-key");
  EXPECT_EQ(jq(".appKey"), R"("user-chosen-key")");

  Preference::set(std::nullopt, Key::appSecretKey);
  EXPECT_EQ(Preference::string(Key::appSecretKey), "3b5f0d17-62e4-4c0b-9d27-51fa0e3c6b92");
  EXPECT_EQ(jq("has(\"appKey\")"), "false");
}

TEST_F(PreferenceTest, AppcastURLIsTheConfigurationsAtRegistration) {
  Pref::shared().registerDefaults();
  EXPECT_EQ(Preference::string(Key::appcastURL), AppConfigService::builtInAppcastURL());

  const QString folder = home_.dataHome() + "/JivPlayer/";
  TestHome::writeFile(folder + "AppConfig/config.dat",
                      R"({"update": {"appcastURL": "https://feed.test/appcast.xml"}})");
  AppConfigService::setupAppConfigService(
      std::make_shared<jv::testing::FolderConfigProvider>(folder), "u", "external");
  EXPECT_EQ(Preference::string(Key::appcastURL), AppConfigService::builtInAppcastURL());
  Pref::shared().registerDefaults();
  EXPECT_EQ(Preference::string(Key::appcastURL), "https://feed.test/appcast.xml");
}

TEST_F(PreferenceTest, RegistrationRemovesTheLayoutVisualisationSwitch) {
  const QString key = "NSConstraintBasedLayoutVisualizeMutuallyExclusiveConstraints";
  Preference::set(true, Key(key));
  EXPECT_TRUE(Pref::shared().boolean(key));
  Pref::shared().registerDefaults();
  EXPECT_FALSE(Pref::shared().boolean(key));
  EXPECT_EQ(jq("has(\"" + key + "\")"), "false");
}

TEST_F(PreferenceTest, TypedValuesAndAbsentKeys) {
  const Key count("playCount");
  const Key flag("autoPlay");
  const Key list("/home/user/Movies/film.mkv");  // keys may be paths
  EXPECT_EQ(Preference::integer(count), 0);
  EXPECT_FALSE(Preference::boolean(flag));
  EXPECT_FALSE(Preference::array(list));

  Preference::set(qint64{42}, count);
  Preference::set(true, flag);
  Preference::set(QJsonValue(QJsonArray{"a", 2}), list);
  EXPECT_EQ(Preference::integer(count), 42);
  EXPECT_EQ(Pref::shared().integer("playCount"), 42);
  EXPECT_TRUE(Preference::boolean(flag));
  EXPECT_EQ(Preference::array(list), (QJsonArray{"a", 2}));
  EXPECT_EQ(jq(".[\"/home/user/Movies/film.mkv\"]"), R"(["a",2])");

  Preference::set(QJsonValue(), list);  // null removes as well
  EXPECT_FALSE(Preference::array(list));
}

TEST_F(PreferenceTest, KeysCompareAndHashByText) {
  Key key("appKey");
  EXPECT_EQ(key, Key::appSecretKey);
  EXPECT_EQ(key.debugDescription(), "appKey");
  key.rawValue = "other";
  EXPECT_FALSE(key == Key::appSecretKey);
  QSet<Key> set{Key::clientId, Key("clientId"), Key::secretKey};
  EXPECT_EQ(set.size(), 2);
}

}  // namespace
