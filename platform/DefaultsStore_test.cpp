/*
 * Checks the store against real files. Each test gets its own fixture, and so its own home_, and
 * looks at the file through onDisk(), readFile() or jq where it matters what was saved, rather
 * than asking the store. Where the outcome depends on how a store starts out, the file is prepared
 * before the store is constructed, because only the constructor reads it.
 */
#include "platform/DefaultsStore.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <functional>

#include "platform/testing/TestHome.h"

namespace jv {
namespace {

using testing::TestHome;

class DefaultsStoreTest : public ::testing::Test {
 protected:
  QString file() const { return home_.configHome() + "/JivPlayer/defaults.json"; }
  // Text that is no JSON object comes back as an empty object, not as an error.
  QJsonObject onDisk() const {
    return QJsonDocument::fromJson(TestHome::readFile(file())).object();
  }
  // Runs jq on the store's file; returns its output without the final line feed.
  static QString jq(const QString& filter, const QString& path) {
    QProcess process;
    // With -r jq prints a text without its quotes, so the result compares directly with "abc". If
    // jq cannot be started, waitForFinished() returns false and the test fails.
    process.start("jq", {"-r", filter, path});
    EXPECT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput()).chopped(1);
  }

  TestHome home_;
};

TEST_F(DefaultsStoreTest, StandardStoreLivesInTheConfigFolder) {
  EXPECT_EQ(DefaultsStore::standardFilePath(), file());
  DefaultsStore::standard().set("answer", 42);
  // No synchronize() comes before this: set() has to have written the file by the time it returns.
  EXPECT_EQ(onDisk().value("answer").toInteger(), 42);
}

TEST_F(DefaultsStoreTest, RegisteredDefaultsAreReadButNeverWritten) {
  DefaultsStore store(file());
  store.registerDefaults({{"clientId", "registered"}, {"other", 1}});
  store.set("volume", 80);

  EXPECT_EQ(store.string("clientId"), "registered");
  QJsonObject saved = onDisk();
  EXPECT_FALSE(saved.contains("clientId"));
  EXPECT_FALSE(saved.contains("other"));
  EXPECT_EQ(saved.value("volume").toInteger(), 80);
}

TEST_F(DefaultsStoreTest, RemovingAUserValueRevealsTheDefault) {
  DefaultsStore store(file());
  store.registerDefaults({{"appKey", "default-key"}});
  store.set("appKey", "user-key");
  EXPECT_EQ(store.string("appKey"), "user-key");

  store.set("appKey", QJsonValue());  // null removes
  EXPECT_EQ(store.string("appKey"), "default-key");
  EXPECT_FALSE(onDisk().contains("appKey"));

  // The user value is gone already, so this finds nothing to remove and must leave the registered
  // value alone.
  store.remove("appKey");
  EXPECT_EQ(store.string("appKey"), "default-key");
}

TEST_F(DefaultsStoreTest, LaterRegistrationReplacesKeyByKey) {
  DefaultsStore store(file());
  store.registerDefaults({{"a", "1"}, {"b", "1"}});
  // "a" is absent here and keeps "1"; replacing the whole domain instead of single keys would lose
  // it.
  store.registerDefaults({{"b", "2"}});
  EXPECT_EQ(store.string("a"), "1");
  EXPECT_EQ(store.string("b"), "2");
}

TEST_F(DefaultsStoreTest, ValuesSurviveANewStoreAndJqReadsTheFile) {
  // The key has slashes, a blank and a dot. A store that split keys into paths would fail here,
  // and jq needs the quoted bracket form below to look it up.
  const QString pathKey = "/home/user/Movies/a film.mkv";
  {
    DefaultsStore store(file());
    store.set("clientId", "abc");
    store.set(pathKey, QJsonArray{1, "two"});
    store.set("flag", true);
  }
  DefaultsStore reopened(file());
  EXPECT_EQ(reopened.string("clientId"), "abc");
  EXPECT_EQ(reopened.array(pathKey), (QJsonArray{1, "two"}));
  EXPECT_TRUE(reopened.boolean("flag"));

  EXPECT_EQ(jq(".clientId", file()), "abc");
  EXPECT_EQ(jq(QString(".[\"%1\"][1]").arg(pathKey), file()), "two");
  EXPECT_EQ(jq(".flag", file()), "true");
}

TEST_F(DefaultsStoreTest, SavesAtomicallyAndPrivately) {
  DefaultsStore store(file());
  for (int i = 0; i < 20; ++i) store.set(QString("key%1").arg(i), i);
  // Only the store's file is left: no temporary file beside it.
  QDir folder(home_.configHome() + "/JivPlayer");
  // QDir::Hidden also lists names that begin with a dot, so a hidden leftover of the twenty saves
  // would show up.
  EXPECT_EQ(folder.entryList(QDir::Files | QDir::Hidden), QStringList{"defaults.json"});
  EXPECT_EQ(QFile::permissions(file()) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
  EXPECT_EQ(onDisk().size(), 20);
}

TEST_F(DefaultsStoreTest, AFileThatIsNotAnObjectIsSetAsideNotLost) {
  // An array cut short, so it fails to parse. The constructor leaves the file where it is; the
  // move to ".corrupt" happens in the first set().
  TestHome::writeFile(file(), "[1, 2");
  DefaultsStore store(file());
  EXPECT_FALSE(store.string("anything"));
  store.set("fresh", "value");
  EXPECT_EQ(TestHome::readFile(file() + ".corrupt"), "[1, 2");
  EXPECT_EQ(onDisk().value("fresh").toString(), "value");
}

// The file is rewritten only when what it holds changes. It is written
// here in a form the store never writes (compact), so a rewrite shows.
TEST_F(DefaultsStoreTest, AnUnchangedValueIsNotWrittenAgain) {
  const QByteArray written = R"({"volume":80,"name":"a","flag":true})";
  struct Case {
    const char* what;
    std::function<void(DefaultsStore&)> step;
    bool rewritten;
  };
  // The cases marked false return before saveLocked(), the ones marked true reach it. "other" gets
  // 80, the value that "volume" has, which shows that values are compared under their own key.
  const Case cases[] = {
      {"same number", [](DefaultsStore& s) { s.set("volume", 80); }, false},
      {"same text", [](DefaultsStore& s) { s.set("name", "a"); }, false},
      {"same flag", [](DefaultsStore& s) { s.set("flag", true); }, false},
      {"synchronize with nothing new", [](DefaultsStore& s) { s.synchronize(); }, false},
      {"removing a missing key", [](DefaultsStore& s) { s.remove("missing"); }, false},
      {"a new number", [](DefaultsStore& s) { s.set("volume", 81); }, true},
      {"a number for a text", [](DefaultsStore& s) { s.set("name", 1); }, true},
      {"a new key", [](DefaultsStore& s) { s.set("other", 80); }, true},
      {"removing a key", [](DefaultsStore& s) { s.remove("flag"); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestHome::writeFile(file(), written);
    // Built anew for each case, after the file is written, so that it begins with fileCurrent_
    // true. Without that even an equal set() would save.
    DefaultsStore store(file());
    c.step(store);
    EXPECT_EQ(TestHome::readFile(file()) != written, c.rewritten);
  }
}

// A write that failed is made by the next set, even of the same value, and
// by synchronize().
TEST_F(DefaultsStoreTest, AFailedWriteIsMadeLater) {
  for (const bool bySynchronize : {false, true}) {
    SCOPED_TRACE(bySynchronize ? "synchronize" : "set again");
    QFile::remove(file());
    // Made while nothing is at the path, so setAsideBeforeSave_ stays false. With the folder there
    // first, the constructor would fail to open it and the save would take the set-aside branch
    // instead.
    DefaultsStore store(file());
    // A folder where the file should be: the write cannot be made.
    ASSERT_TRUE(QDir().mkpath(file()));
    store.set("volume", 80);
    ASSERT_TRUE(QDir().rmdir(file()));
    ASSERT_FALSE(QFile::exists(file()));
    if (bySynchronize) {
      EXPECT_TRUE(store.synchronize());
    } else {
      // user_ holds 80 since the failed attempt; the write happens only because fileCurrent_ is
      // still false.
      store.set("volume", 80);
    }
    EXPECT_EQ(onDisk().value("volume").toInteger(), 80);
  }
}

TEST_F(DefaultsStoreTest, TypedReadsConvertLikeThePlatformStore) {
  DefaultsStore store(file());
  store.registerDefaults({
      {"text", "hello"},
      {"numberText", " 42abc"},
      {"yesText", "YES"},
      {"zeroText", "0"},
      {"int", 7},
      {"fraction", 2.75},
      {"negative", -3.9},
      {"true", true},
      {"false", false},
      {"array", QJsonArray{"x"}},
      {"object", QJsonObject{{"k", 1}}},
  });
  struct Case {
    const char* key;
    std::optional<QString> string;
    qint64 integer;
    bool boolean;
  };
  // Truncation goes toward zero, so -3.9 gives -3, not -4. " 42abc" keeps its blank as a text and
  // reads as 42 and as true. An array or an object gives the same three results as a missing key.
  const Case cases[] = {
      {"text", QString("hello"), 0, false},    {"numberText", QString(" 42abc"), 42, true},
      {"yesText", QString("YES"), 0, true},    {"zeroText", QString("0"), 0, false},
      {"int", QString("7"), 7, true},          {"fraction", QString("2.75"), 2, true},
      {"negative", QString("-3.9"), -3, true}, {"true", QString("1"), 1, true},
      {"false", QString("0"), 0, false},       {"array", std::nullopt, 0, false},
      {"object", std::nullopt, 0, false},      {"missing", std::nullopt, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(store.string(c.key), c.string);
    EXPECT_EQ(store.integer(c.key), c.integer);
    EXPECT_EQ(store.boolean(c.key), c.boolean);
  }
  EXPECT_EQ(store.array("array"), QJsonArray{"x"});
  EXPECT_FALSE(store.array("text"));
}

}  // namespace
}  // namespace jv
