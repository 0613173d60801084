/*
 * Exercises the plug-in host with real shared objects, real signatures and folders under a
 * temporary home. The fixture builds a manager whose services read the fixture's own fields, so a
 * test steers version, engine state, window choice and time by setting them. makePlugin lays out
 * bundles, signed with a key made for the suite. The test plug-ins log the calls they get, and
 * most expectations compare that log, read through calls(), with the order the manager promises.
 */
#include "Main/BundleManager.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QWidget>

#include "JVPlayInfo/PlayInfo.h"
#include "JVTheme/ThemeColorManager.h"
#include "Main/PluginVersion.h"
#include "Main/ShellTestSupport.h"
#include "platform/testing/TestHome.h"

namespace {

using jv::testing::TestHome;

// Waits up to 20 seconds, and a non-zero exit fails the test with the program's error text, so a
// broken openssl step shows itself before the expectations that depend on it.
QByteArray run(const QString& program, const QStringList& arguments) {
  QProcess p;
  p.start(program, arguments);
  p.waitForFinished(20000);
  EXPECT_EQ(p.exitCode(), 0) << program.toStdString() << " "
                             << p.readAllStandardError().toStdString();
  return p.readAllStandardOutput();
}

// `altered` is signed properly first and changed afterwards, so a signature is there but no longer
// fits.
enum class Signing { none, valid, altered };

class BundleManagerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // One key pair serves the whole suite, since making it starts two processes.
    keyDir_ = new QTemporaryDir;
    keyPath_ = keyDir_->filePath("key.pem");
    run("openssl", {"genpkey", "-algorithm", "ed25519", "-out", keyPath_});
    run("openssl", {"pkey", "-in", keyPath_, "-pubout", "-outform", "DER", "-out",
                    keyDir_->filePath("pub.der")});
    // The DER form of an Ed25519 public key ends with the raw key, so its last 32 bytes are what
    // verifySignature takes.
    publicKey_ = TestHome::readFile(keyDir_->filePath("pub.der")).right(32);
  }
  static void TearDownTestSuite() { delete keyDir_; }

  void SetUp() override {
    PlayInfo::reset();
    log_ = home_.root() + "/plugin.log";
    // The path goes to the plug-ins through the environment; calls() reads the same file.
    qputenv("JV_TEST_PLUGIN_LOG", QFile::encodeName(log_));
    qunsetenv("JV_TEST_PLUGIN_BUFFER_SHOWN");
    makeManager();
  }
  void TearDown() override {
    // The manager's services hold `this` of the fixture, so it must be replaced before the fixture
    // is destroyed.
    BundleManager::resetShared();
    setMainController(nullptr);
    PlayInfo::reset();
  }
  void makeManager() {
    BundleManager::Services s;
    s.builtInPlugInsPath = [this] { return builtIn(); };
    s.applicationSupportPath = [this] { return home_.root() + "/support"; };
    // Read at each call and not copied, so a test can change shortVersion midway and the same
    // manager looks in another update folder.
    s.appShortVersion = [this] { return shortVersion; };
    s.publicKey = [] { return publicKey_; };
    s.scheduler = &clock;
    s.engineState = [this] { return engineState; };
    s.windowFrontChoice = [this] { return frontChoice; };
    s.dataStatic = [this](const QVariantMap& r) { statistics.push_back(r); };
    s.closeEngine = [this] { ++closes; };
    s.appVersion = [] { return QStringLiteral("1.3.0.120"); };
    BundleManager::resetShared(std::make_unique<BundleManager>(std::move(s)));
  }
  BundleManager& manager() { return BundleManager::shared(); }
  QString builtIn() const { return home_.root() + "/app/PlugIns"; }
  QString updateFolder() const {
    // Has to match the fallback in chooseBundlePaths, or the case without a short version would
    // put its copy where nobody looks.
    return home_.root() + "/support/PlugIns/" + shortVersion.value_or("2.0.0");
  }
  // Puts a copy of test plug-in `so` at <folder>/<name>.
  void makePlugin(const QString& folder, const QString& name, const char* so, const QString& shortV,
                  const QString& build, Signing signing = Signing::none) {
    const QString bundle = folder + "/" + name;
    QDir().mkpath(bundle);
    const QString soPath = bundle + "/" + name.chopped(7) + ".so";
    // With a null `so` the shared object already in the folder stays, and only the manifest and
    // the signature are written anew.
    if (so) {
      // QFile::copy does not overwrite, so an earlier object has to go first.
      QFile::remove(soPath);
      ASSERT_TRUE(QFile::copy(so, soPath));
    }
    QJsonObject manifest;
    // A null text leaves the key out of the manifest, whereas an empty one writes an empty value.
    if (!shortV.isNull()) manifest.insert("CFBundleShortVersionString", shortV);
    if (!build.isNull()) manifest.insert("CFBundleVersion", build);
    TestHome::writeFile(bundle + "/manifest.json", QJsonDocument(manifest).toJson());
    if (signing == Signing::none) return;
    // The message hashes the manifest and the object as they lie on disk, so signing has to come
    // after both are written.
    TestHome::writeFile(home_.root() + "/msg", *BundleManager::signedMessage(bundle));
    run("openssl", {"pkeyutl", "-sign", "-rawin", "-inkey", keyPath_, "-in", home_.root() + "/msg",
                    "-out", bundle + "/signature.ed25519"});
    // One byte appended after signing changes the object's digest and leaves the manifest and the
    // signature as they were.
    if (signing == Signing::altered) {
      QFile f(soPath);
      ASSERT_TRUE(f.open(QIODevice::Append));
      f.write("x");
    }
  }
  QStringList calls() const {
    return QString::fromUtf8(TestHome::readFile(log_)).split('\n', Qt::SkipEmptyParts);
  }

  static inline QTemporaryDir* keyDir_ = nullptr;
  static inline QString keyPath_;
  static inline QByteArray publicKey_;
  TestHome home_;
  QString log_;
  std::optional<QString> shortVersion = QStringLiteral("1.3.0");
  // Time moves only through advanceBy, so the half-second delay is tested without waiting.
  jv::rx::VirtualTimeScheduler clock;
  qint64 engineState = 0;
  std::optional<int> frontChoice = 0;
  std::vector<QVariantMap> statistics;
  int closes = 0;
};

TEST(PluginVersionTest, NumericPartsCompareAsNumbers) {
  // Parts made of digits compare as numbers, so 10 follows 9 and "01" equals "1". A text with
  // fewer parts comes first. Letters compare without regard to case: "B" follows "a", though its
  // character code is lower.
  const std::tuple<QString, QString, int> cases[] = {
      {"2.1.0.9", "2.1.0.10", -1},     {"2.1.0.7", "2.1.0.8", -1}, {"2.1.0.8", "2.1.0.8", 0},
      {"1.10.0.1", "1.9.0.1", 1},      {"2.1.0", "2.1.0.1", -1},   {"2.1.0.B", "2.1.0.a", 1},
      {"2.1.0.beta", "2.1.0.BETA", 0}, {"2.01", "2.1", 0}};
  for (const auto& [a, b, expected] : cases) {
    EXPECT_EQ(PluginVersion::compare(a, b), expected) << a.toStdString() << " " << b.toStdString();
    // The swapped pair must give the opposite sign, so each row checks both directions.
    EXPECT_EQ(PluginVersion::compare(b, a), -expected) << a.toStdString() << " " << b.toStdString();
  }
}

TEST_F(BundleManagerTest, PathChoice) {
  struct Case {
    const char* what;
    std::optional<QString> appShortVersion;
    QString builtInShort, builtInBuild;  // null: no built-in copy
    QString updateShort, updateBuild;    // null: no update copy
    Signing signing;
    const char* expected;  // "builtIn", "update" or ""
  };
  const Case cases[] = {
      {"older built-in", "1.3.0", "2.1.0", "7", "2.1.0", "8", Signing::valid, "update"},
      {"newer built-in", "1.3.0", "2.1.0", "8", "2.1.0", "7", Signing::valid, "builtIn"},
      {"equal texts", "1.3.0", "2.1.0", "8", "2.1.0", "8", Signing::valid, "builtIn"},
      {"built-in missing", "1.3.0", QString(), QString(), "2.0.0", "1", Signing::valid, "update"},
      {"both missing", "1.3.0", QString(), QString(), QString(), QString(), Signing::none, ""},
      {"no short version", std::nullopt, QString(), QString(), "2.0.0", "1", Signing::valid,
       "update"},
      {"numeric build parts", "1.3.0", "2.1.0", "9", "2.1.0", "10", Signing::valid, "update"},
      {"unsigned update", "1.3.0", "2.1.0", "7", "2.1.0", "8", Signing::none, "builtIn"},
      {"altered update", "1.3.0", "2.1.0", "7", "2.1.0", "8", Signing::altered, "builtIn"},
      {"short version text", "1.3.0", "2.1", "", QString(), QString(), Signing::none, ""},
  };
  for (const Case& c : cases) {
    // Both trees are cleared for each case, or a copy left by the row before could be chosen.
    QDir(home_.root() + "/app").removeRecursively();
    QDir(home_.root() + "/support").removeRecursively();
    // Set before any copy is made, because updateFolder() derives its path from it.
    shortVersion = c.appShortVersion;
    if (!c.builtInShort.isNull())
      makePlugin(builtIn(), "Vorl.plugin", TEST_PLUGIN_V1, c.builtInShort, c.builtInBuild);
    if (!c.updateShort.isNull()) {
      makePlugin(updateFolder(), "Vorl.plugin", TEST_PLUGIN_V2, c.updateShort, c.updateBuild,
                 c.signing);
    }
    const QStringList paths = manager().chooseBundlePaths({"Vorl.plugin"});
    const QString expected = QString(c.expected) == "builtIn"  ? builtIn() + "/Vorl.plugin"
                             : QString(c.expected) == "update" ? updateFolder() + "/Vorl.plugin"
                                                               : QString();
    EXPECT_EQ(paths, expected.isEmpty() ? QStringList() : QStringList{expected}) << c.what;
  }
}

// Names come from the plug-ins' own calls: one that is not a bundle of the
// plug-ins folder loads nothing from anywhere else.
TEST_F(BundleManagerTest, NamesThatAreNoBundleOfTheFolderChooseNothing) {
  makePlugin(builtIn(), "Vorl.plugin", TEST_PLUGIN_V1, "2.1.0", "7");
  // A complete, loadable bundle just outside the plug-ins folder: if a name did get through, it
  // would load and the test would notice.
  makePlugin(home_.root(), "Evil.plugin", TEST_PLUGIN_V1, "2.1.0", "7");
  const QString outside = QDir(builtIn()).relativeFilePath(home_.root() + "/Evil.plugin");
  // Makes sure the relative name really climbs out of the folder; otherwise the loop would prove
  // nothing about "..".
  ASSERT_TRUE(outside.startsWith("../")) << outside.toStdString();
  for (const QString& name : {outside, QString("../Evil.plugin"), QString(".plugin"),
                              QString("..plugin"), QString("Vorl.plugin/"), QString("Vorl"),
                              QString("/") + home_.root() + "/Evil.plugin", QString()}) {
    EXPECT_TRUE(manager().chooseBundlePaths({name}).isEmpty()) << name.toStdString();
    manager().loadBundle({name});
  }
  EXPECT_TRUE(manager().plugIns().empty());
  // A proper name still finds its copy, so the empty answers above come from the names and not
  // from the set-up.
  EXPECT_EQ(manager().chooseBundlePaths({"Vorl.plugin"}), QStringList{builtIn() + "/Vorl.plugin"});
}

TEST_F(BundleManagerTest, SetHostComesBeforeInitBundleAndReloadsReplace) {
  makePlugin(builtIn(), "Vorl.plugin", TEST_PLUGIN_V1, "2.1.0", "7");
  manager().loadBundle({"Vorl.plugin"});
  // The log shows the order: the host table arrives before initBundle runs.
  EXPECT_EQ(calls(), (QStringList{"v1 setHost abi-ok", "v1 initBundle"}));
  ASSERT_TRUE(manager().isVorlPluginLoad());
  const JVPluginClass* first = manager().plugIns().at("Vorl.plugin");
  EXPECT_EQ(manager().principalClass(), first);
  // A signed, later update: loading again replaces the class.
  makePlugin(updateFolder(), "Vorl.plugin", TEST_PLUGIN_V2, "2.1.0", "10", Signing::valid);
  manager().loadBundle({"Vorl.plugin"});
  // Skips the two lines that version 1 logged when it was loaded.
  EXPECT_EQ(calls().mid(2), (QStringList{"v2 setHost abi-ok", "v2 initBundle"}));
  EXPECT_NE(manager().plugIns().at("Vorl.plugin"), first);
  manager().showPlugin("Vorl.plugin");
  // A name that is not loaded adds nothing to the log, so the last line is still the one from
  // showing Vorl.
  manager().showPlugin("Pellow.plugin");
  EXPECT_EQ(calls().last(), "v2 initBundle");
  // A copy whose code cannot be loaded removes the name. (A path already
  // loaded would give back the loaded code, so the bad copy is a newer
  // signed update under another version folder.)
  shortVersion = "1.4.0";
  makePlugin(updateFolder(), "Vorl.plugin", TEST_PLUGIN_V2, "2.1.0", "11");
  QFile::remove(updateFolder() + "/Vorl.plugin/Vorl.so");
  TestHome::writeFile(updateFolder() + "/Vorl.plugin/Vorl.so", "not a shared object");
  // Signs the folder again over the bad bytes, with no object copied in. The signature is then
  // valid and the update is chosen, so it is the loading that fails and not the check.
  makePlugin(updateFolder(), "Vorl.plugin", nullptr, "2.1.0", "11", Signing::valid);
  manager().loadBundle({"Vorl.plugin"});
  EXPECT_FALSE(manager().isVorlPluginLoad());
  // The failed load clears the principal class as well, although version 2 had set it.
  EXPECT_EQ(manager().principalClass(), nullptr);
}

// The host hands a plug-in the main window's tip fields, in their order;
// none without a main window.
TEST_F(BundleManagerTest, TheHostGivesTheTipFields) {
  const JVPluginHost* host = BundleManager::hostTable();
  ASSERT_NE(host->getTipsLabel, nullptr);
  void* got[3] = {nullptr, nullptr, nullptr};
  EXPECT_EQ(host->getTipsLabel(got, 3), 0);
  QWidget a, b, c;
  FakeMainWindowController controller;
  controller.tipFields = {&a, &b, &c};
  setMainController(&controller);
  // Null with a capacity of 0 only asks for the number of fields.
  EXPECT_EQ(host->getTipsLabel(nullptr, 0), 3);
  EXPECT_EQ(host->getTipsLabel(got, 2), 3);
  EXPECT_EQ(got[0], &a);
  EXPECT_EQ(got[1], &b);
  // The capacity was 2, so the third slot must be untouched although the call returned 3.
  EXPECT_EQ(got[2], nullptr);
  EXPECT_EQ(host->getTipsLabel(got, 3), 3);
  EXPECT_EQ(got[2], &c);
}

TEST_F(BundleManagerTest, WithoutPluginsEverythingIsANoOpWithDefaults) {
  FakeMainWindowController controller;
  // With the right media source set, the missing plug-in is the only reason left for getIsVorl()
  // to be false.
  controller.urlFrom = URLOpenFrom::playWhileDownloading;
  setMainController(&controller);
  manager().setBufferProgress(50);
  manager().setFileClose();
  manager().setSearchKeyWord("a", "b");
  manager().getVorlDataStatic(true);
  manager().stopVorlPreOpen();
  manager().linkageDownload("[]");
  manager().getFilmDatas();
  manager().dataStaticFilmShow();
  // The 50 sent above is not kept, since no plug-in received it.
  EXPECT_EQ(manager().bufferProgress(), -1);
  EXPECT_TRUE(manager().getIsBufferViewHidden());
  EXPECT_FALSE(manager().getIsBufferState());
  EXPECT_FALSE(manager().getIsVorl());
  EXPECT_FALSE(manager().isVorlPluginLoad());
  EXPECT_TRUE(calls().isEmpty());
}

TEST_F(BundleManagerTest, StopPreopenOnlyWhenPresentAndBufferStateHoldsHalfASecond) {
  FakeMainWindowController controller;
  controller.urlFrom = URLOpenFrom::playWhileDownloading;
  setMainController(&controller);
  // A value other than zero, so the statistics text below shows that it is read from PlayInfo.
  PlayInfo::taskId = 7;
  makePlugin(builtIn(), "Vorl.plugin", TEST_PLUGIN_V1, "2.1.0", "7");
  manager().loadBundle({"Vorl.plugin"});
  ASSERT_TRUE(manager().getIsVorl());
  manager().stopVorlPreOpen();
  EXPECT_EQ(calls().size(), 2);  // version 1 has no stopPreopen
  manager().getVorlDataStatic(true);
  // The keys come in sorted order, not in the order statisticsJson() lists them.
  EXPECT_EQ(calls().last(),
            R"(v1 sendDataStaticNotify 1 {"playerVersion":"1.3.0.120","subTaskId":0,"taskId":7})");
  makePlugin(updateFolder(), "Vorl.plugin", TEST_PLUGIN_V2, "2.1.0", "8", Signing::valid);
  manager().loadBundle({"Vorl.plugin"});
  manager().stopVorlPreOpen();
  EXPECT_TRUE(calls().last().startsWith("v2 stopPreopen {"));

  manager().setBufferProgress(100);
  EXPECT_EQ(calls().last(), "v2 bufferProgress 100");
  EXPECT_TRUE(manager().getIsBufferState());
  // One step short of the delay of 500 the state still holds; the next step clears it.
  clock.advanceBy(499);
  EXPECT_TRUE(manager().getIsBufferState());
  clock.advanceBy(1);
  EXPECT_EQ(manager().bufferProgress(), -1);
  EXPECT_FALSE(manager().getIsBufferState());  // the view is hidden
  // Makes the test plug-in report its view as shown, so the state is true without any stored
  // progress.
  qputenv("JV_TEST_PLUGIN_BUFFER_SHOWN", "1");
  EXPECT_TRUE(manager().getIsBufferState());
  qunsetenv("JV_TEST_PLUGIN_BUFFER_SHOWN");
  // 99 starts no timer, so the state is still true after 10000 on the clock.
  manager().setBufferProgress(99);
  clock.advanceBy(10000);
  EXPECT_TRUE(manager().getIsBufferState());
  // Not play-while-downloading media: false whatever the progress.
  controller.urlFrom = URLOpenFrom::cloudFile;
  // The progress of 99 is still stored, yet the media source is asked first and decides.
  EXPECT_FALSE(manager().getIsBufferState());
  EXPECT_TRUE(manager().getIsBufferViewHidden());
}

TEST_F(BundleManagerTest, SetVorlDataStaticTable) {
  struct Case {
    QVariantMap d;
    bool flag;
    std::array<qint64, 6> expected;  // dcdn, taskStatus, download, firstMedia, preOpen, firstOnOpen
  };
  // No status counts as 1 and gives 2, while 5 is out of range and gives 1. The third row has the
  // flag set, so the last two fields stay -1; in the others firstMediaState stays -1 instead.
  const Case cases[] = {
      {{}, false, {0, 2, 0, -1, 0, 0}},
      {{{"taskStatus", 5}}, false, {0, 1, 0, -1, 0, 0}},
      {{{"taskStatus", 4}, {"dcdnReceivedSize", 9}, {"downloadSize", 3}, {"firstMediaState", 6}},
       true,
       {9, 16, 3, 6, -1, -1}},
      {{{"taskStatus", 3}, {"preOpenState", 2}, {"firstMediaState", 6}},
       false,
       {0, 8, 0, -1, 2, 6}},
  };
  for (const Case& c : cases) {
    // -1 is a marker no row writes, so a field that the call left alone can be told from one set
    // to 0.
    PlayInfo::firstMediaState = PlayInfo::preOpenStateWhenStart =
        PlayInfo::firstMediaStateOnOpenComplete = -1;
    manager().setVorlDataStatic(c.d, c.flag);
    const std::array<qint64, 6> got{
        PlayInfo::dcdnReceivedSize,      PlayInfo::taskStatusWhenStart,
        PlayInfo::downloadSizeWhenStart, PlayInfo::firstMediaState,
        PlayInfo::preOpenStateWhenStart, PlayInfo::firstMediaStateOnOpenComplete};
    EXPECT_EQ(got, c.expected);
  }
}

// Through the host table, as a plug-in registers its windows.
TEST_F(BundleManagerTest, PlugInWindowsAreListedOnceAndFollowTheChoice) {
  const auto onTop = [](const QWidget* w) {
    return w->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
  };
  auto first = std::make_unique<QWidget>();
  QWidget second;
  frontChoice = 1;
  BundleManager::hostTable()->setWindowLevel(first.get());
  // Registering the same window again must not list it twice, and the null below must not be
  // listed at all, which leaves two entries.
  BundleManager::hostTable()->setWindowLevel(first.get());
  BundleManager::hostTable()->setWindowLevel(&second);
  BundleManager::hostTable()->setWindowLevel(nullptr);
  ASSERT_EQ(manager().upgradeWindows().size(), 2u);
  EXPECT_TRUE(onTop(first.get()));
  EXPECT_TRUE(onTop(&second));

  // While playing: both follow the engine state when levelled again.
  frontChoice = 2;
  // The manager does not watch the engine, so the new state takes effect only with the
  // applyWindowLevels() that follows.
  engineState = 3;
  manager().applyWindowLevels();
  EXPECT_FALSE(onTop(first.get()));
  EXPECT_FALSE(onTop(&second));
  engineState = 5;
  manager().applyWindowLevels();
  EXPECT_TRUE(onTop(first.get()));
  EXPECT_TRUE(onTop(&second));

  // A window its plug-in deleted is passed over; no menu means the normal
  // level.
  first.reset();
  frontChoice = std::nullopt;
  manager().applyWindowLevels();
  EXPECT_FALSE(onTop(&second));
  // The deleted window keeps its place in the list and merely reads as null.
  ASSERT_EQ(manager().upgradeWindows().size(), 2u);
  EXPECT_TRUE(manager().upgradeWindows()[0].isNull());
}

TEST_F(BundleManagerTest, ThemeGoesToVorlThenHollinAndCloseReachesTheEngine) {
  ThemeColorManager::shard();  // its creation posts a notice of its own
  makePlugin(builtIn(), "Hollin.plugin", TEST_PLUGIN_V2, "2.1.0", "7");
  makePlugin(builtIn(), "Vorl.plugin", TEST_PLUGIN_V1, "2.1.0", "7");
  // Hollin is loaded first and also sorts first by name, so seeing Vorl first in the log proves
  // that the order is the observer's own.
  manager().loadBundle({"Hollin.plugin", "Vorl.plugin"});
  // Drops the lines from loading, so only the theme calls are left to compare.
  QFile::remove(log_);
  jv::NotificationCenter::defaultCenter().post(ThemeColorManager::themeChangedNotification,
                                               QVariant::fromValue(&ThemeColorManager::shard()));
  const QString theme = QString::number(ThemeColorManager::shard().appTheme.rawValue());
  EXPECT_EQ(calls(), (QStringList{"v1 changeTheme " + theme, "v2 changeTheme " + theme}));
  // From another object: ignored.
  jv::NotificationCenter::defaultCenter().post(ThemeColorManager::themeChangedNotification);
  // The notice without an object adds no line to the two already there.
  EXPECT_EQ(calls().size(), 2);
  manager().close();
  EXPECT_EQ(closes, 1);
  // Plug-ins' statistics records reach the dispatcher unchanged.
  BundleManager::hostTable()->dataStatic(
      R"({"QJTrackEventName":"revari_palyer","QJTrackEventAttribution":"x"})");
  ASSERT_EQ(statistics.size(), 1u);
  EXPECT_EQ(statistics[0].value("QJTrackEventAttribution"), "x");
}

}  // namespace
