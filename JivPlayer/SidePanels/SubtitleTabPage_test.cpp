// The settings panel's subtitle tab, offscreen, with the engine's configs
// recorded through the subtitle environment: the list's height and the
// controls' state, the rows the user picks, the typed offset, and the
// position and size kept in the settings file (read back by python3's
// plistlib) and restored by a new tab.
#include "SidePanels/SubtitleTabPage.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QListWidget>
#include <QProcess>
#include "View/FlatButton.h"
#include <QTest>

#include "Subtitle/SubtitleManager.h"
#include "View/AdjustmentBrickControl.h"
#include "View/EqualizerControl.h"
#include "View/FlatTextField.h"
#include "JVBasicService/LocalizableManager.h"
#include "JVPlayInfo/PlayInfo.h"
#include "JVPublic/Common.h"
#include "JVPublic/Preference.h"
#include "Main/DataStaticManager.h"
#include "Subtitle/SubtitleService.h"
#include "Subtitle/SubtitleTestSupport_test_util.h"
#include "platform/orbplayer/testing/OrbTestMedia.h"
#include "platform/testing/TestHome.h"

namespace {

using jv::testing::runEventLoopFor;
using jv::testing::runEventLoopUntil;

class SubtitleTabTest : public ::testing::Test {
 protected:
  void automaticChoiceTakesTheTrackOfTheUiLanguage(bool deferred);
  void SetUp() override {
    saved_ = SubtitleEnvironment::shared();
    SubtitleEnvironment env = saved_;
    env.setConfig = [this](qint64 id, const QString& value) {
      configs << QStringLiteral("%1=%2").arg(id).arg(value);
      return 0;
    };
    env.builtInSubtitleList = [] { return QString(); };
    env.currentFileKind = [] {
      return std::optional<jv::bridge::FileKind>(jv::bridge::FileKind::local("/m/Movie.mkv"));
    };
    SubtitleEnvironment::install(env);
    auto services = DataStaticManager::defaultServices();
    services.track = [this](const QVariantMap& r) {
      records.append(r);
      return true;
    };
    DataStaticManager::resetShared(std::make_unique<DataStaticManager>(services));
    tab = std::make_unique<SubtitleTabPage>();
    tab->showTipLabel = [this](const QString& text) { tips << text; };
    tab->showResultTip = [this](const QString& text) { resultTips << text; };
    tab->resize(300, 500);
  }
  void TearDown() override {
    tab.reset();
    SubtitleEnvironment::install(saved_);
    DataStaticManager::resetShared();
  }
  void setList(std::vector<Subtitle> list) {
    tab->model().list = std::move(list);
    tab->refreshList();
  }
  static std::vector<Subtitle> rows(int n) {
    std::vector<Subtitle> list{Subtitle::close()};
    for (int i = 1; i < n; ++i)
      list.push_back(
          Subtitle::plugIn(QStringLiteral("s%1.srt").arg(i), QStringLiteral("/m/s%1.srt").arg(i)));
    return list;
  }
  void type(const QString& text, bool end) {
    tab->offsetField()->setText(text);
    if (end) {
      emit tab->offsetField()->editingFinished();
    } else {
      emit tab->offsetField()->textEdited(text);
    }
  }

  jv::testing::TestHome home;
  SubtitleEnvironment saved_;
  QStringList configs, tips, resultTips;
  QList<QVariantMap> records;
  std::unique_ptr<SubtitleTabPage> tab;
};

TEST_F(SubtitleTabTest, ListHeightAndControlsFollowTheRows) {
  const std::pair<int, int> heights[] = {{0, 30}, {1, 30}, {5, 150}, {6, 165}, {9, 165}};
  for (const auto& [n, height] : heights) {
    setList(n == 0 ? std::vector<Subtitle>{} : rows(n));
    EXPECT_EQ(tab->tableView()->height(), height) << n;
    EXPECT_EQ(tab->tableView()->count(), n);
    for (QWidget* control : std::initializer_list<QWidget*>{
             tab->positionSlider(), tab->sizeSlider(), tab->offsetControl(), tab->offsetField(),
             tab->findChild<FlatButton*>("subtitleTopButton"),
             tab->findChild<FlatButton*>("subtitleBigButton")}) {
      EXPECT_EQ(control->isEnabled(), n > 0) << n << " " << control->objectName().toStdString();
    }
  }
}

// The tab's buttons are the player's flat buttons; the open button's title
// comes from the language tables.
TEST_F(SubtitleTabTest, TheTabsButtonsAreFlatButtons) {
  for (const char* name : {"addSubtitleBtn", "subtitleTopButton", "subtitleBottomButton",
                           "subtitleSmallButton", "subtitleBigButton"}) {
    EXPECT_NE(tab->findChild<FlatButton*>(name), nullptr) << name;
  }
  EXPECT_EQ(tab->addSubtitleBtn()->title(),
            LocalizableManager::string("subtitle_open_local_title"));
  EXPECT_NE(tab->addSubtitleBtn()->title(), "subtitle_open_local_title");
}

TEST_F(SubtitleTabTest, RowsAppliedByTheUserAndTheCloseRow) {
  setList(rows(3));
  // A file row: the engine loads it, the result's tip follows.
  tab->model().userSelected(2);
  EXPECT_EQ(configs, QStringList{"503=/m/s2.srt"});
  ASSERT_TRUE(runEventLoopUntil([&] { return !resultTips.isEmpty(); }, 5000));
  EXPECT_EQ(resultTips.last(), LocalizableManager::string("subtitle_load_success_title"));
  ASSERT_TRUE(tab->model().lastSubtitle);
  // The row already chosen does nothing.
  configs.clear();
  const int before = records.size();
  EXPECT_FALSE(tab->model().userSelected(2));
  EXPECT_TRUE(configs.isEmpty());
  // The close row hides the drawn subtitles with no engine call, tip or event.
  resultTips.clear();
  EXPECT_TRUE(tab->model().userSelected(0));
  EXPECT_TRUE(SubtitleManager::shard().isHideSubtitle());
  runEventLoopFor(500);
  EXPECT_TRUE(configs.isEmpty());
  EXPECT_TRUE(resultTips.isEmpty());
  EXPECT_EQ(records.size(), before);
  // Another row shows them again.
  tab->model().userSelected(1);
  EXPECT_FALSE(SubtitleManager::shard().isHideSubtitle());
  EXPECT_EQ(configs, QStringList{"503=/m/s1.srt"});
}

TEST_F(SubtitleTabTest, TypedOffsets) {
  setList(rows(2));
  type("abc", false);
  type("700s", false);
  EXPECT_EQ(tips, (QStringList{LocalizableManager::string("subtitle_offset_format_error"),
                               "[-600.0,600.0]"}));
  EXPECT_NE(tips[0], "subtitle_offset_format_error");
  EXPECT_TRUE(configs.isEmpty());  // nothing applies while typing
  type("2s", true);
  EXPECT_EQ(configs, QStringList{"509=2000.0"});
  EXPECT_EQ(tab->offsetField()->text(), "2.0s");
  configs.clear();
  type("700", true);
  EXPECT_TRUE(configs.isEmpty());
  EXPECT_EQ(tips.last(), "[-600.0,600.0]");
  const std::pair<double, const char*> texts[] = {{1.5, "1500.0"}, {-0.25, "-250.0"}, {0, "0.0"}};
  for (const auto& [seconds, text] : texts)
    EXPECT_EQ(SubtitleTabModel::offsetConfigText(seconds), text);
  EXPECT_EQ(SubtitleTabModel::formatOffset(-0.01), "0.0s");
}

// After a media opened the tab chooses by itself: with the player in
// Chinese, of two untitled embedded tracks tagged eng and chi the second.
// Loaded at once, or through the window's deferral (until the media's
// first picture), where a newer start drops the load an older one left.
TEST_F(SubtitleTabTest, TheAutomaticChoiceTakesTheTrackOfTheUiLanguage) {
  for (const bool deferred : {false, true}) {
    SCOPED_TRACE(deferred ? "deferred" : "at once");
    automaticChoiceTakesTheTrackOfTheUiLanguage(deferred);
  }
}

void SubtitleTabTest::automaticChoiceTakesTheTrackOfTheUiLanguage(bool deferred) {
  configs.clear();
  QTemporaryDir folder;
  const QString movie = folder.filePath("Movie.mkv");
  {
    QFile f(movie);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(64 * 1024, 'x'));
  }
  SubtitleEnvironment env = SubtitleEnvironment::shared();
  env.currentFileKind = [movie] {
    return std::optional<jv::bridge::FileKind>(jv::bridge::FileKind::local(movie.toStdString()));
  };
  env.builtInSubtitleList = [] { return QStringLiteral("eng;chi"); };
  env.durationMs = [] { return qint64(60000); };
  SubtitleEnvironment::install(env);
  // The online service answers nothing here: a port nobody listens on.
  Preference::ud().set(QString::fromLatin1(SubtitleService::kEndpointKey),
                       QStringLiteral("https://127.0.0.1:9"));
  PlayInfo::urlFrom = URLOpenFrom::local;
  PlayInfo::filePath = movie;
  PlayInfo::fileName = QStringLiteral("Movie.mkv");
  PlayInfo::duration = 60;
  LocalizableManager::shareInstance().setLanguage(LocalizableLanguage::zh_Hans, "JVLanguage");
  tab->isMusic = [] { return false; };
  if (deferred) {
    std::vector<std::function<void()>> kept;
    auto defer = [&kept](std::function<void()> work) { kept.push_back(std::move(work)); };
    tab->beginHandleSubtitle(defer);
    tab->beginHandleSubtitle(defer);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_TRUE(configs.filter("506=").isEmpty());  // nothing chosen before the load
    for (auto& work : kept) work();
  } else {
    tab->beginHandleSubtitle();
  }
  const bool chosen = runEventLoopUntil([&] { return configs.contains("506=1"); }, 20000);
  LocalizableManager::shareInstance().setLanguage(LocalizableLanguage::en, "JVLanguage");
  PlayInfo::filePath.reset();
  PlayInfo::fileName.reset();
  SubtitleService::subtitleListLoaded = false;
  ASSERT_TRUE(chosen) << configs.join(' ').toStdString() << " rows " << tab->model().list.size();
  EXPECT_EQ(tab->model().selectIndex, 2);  // off, eng, chi
  EXPECT_EQ(tab->tableView()->count(), 3);
  EXPECT_EQ(configs.filter("506=").size(), 1);
}

// An online subtitle left behind is closed at the service only once the
// list is loaded: not by the next media's automatic choice, but by the
// user's next choice (against the fake subtitle service).
TEST_F(SubtitleTabTest, TheCloseRequestWaitsForTheUsersChoice) {
  subtitle_testing::FakeService fake;
  SubtitleEnvironment env = SubtitleEnvironment::shared();
  env.setConfig = [this](qint64 id, const QString& value) {
    configs << QStringLiteral("%1=%2").arg(id).arg(value);
    return id == 506 ? -1 : 0;  // the engine refuses the track
  };
  SubtitleEnvironment::install(env);
  SubtitleResponse::Subtitle record;
  record.gcid = "SUBGCID";
  record.name = "online.srt";
  const Subtitle online = Subtitle::online("online.srt", "MEDIAGCID", record);
  const Subtitle track = Subtitle::builtIn("English", 0);
  setList({Subtitle::close(), track, Subtitle::plugIn("x.srt", "/m/x.srt"), online});
  tab->vm().subtitleService.lastFileGCID = QStringLiteral("FILEGCID");
  tab->model().lastSubtitle = online;  // the previous media's
  SubtitleService::subtitleListLoaded = false;
  tab->model().chooseDefault(track);
  EXPECT_TRUE(configs.contains("506=0"));
  SubtitleService::subtitleListLoaded = true;
  tab->model().userSelected(2);
  ASSERT_TRUE(
      subtitle_testing::waitFor([&] { return fake.requestsTo("/oracle/close").size() >= 1; }));
  runEventLoopFor(500);
  EXPECT_EQ(fake.requestsTo("/oracle/close").size(), 1u);
  SubtitleService::subtitleListLoaded = false;
}

// The size is stored as "fontsize" with a fraction; a new tab (the next
// start) sets its slider to size - 50 again.
TEST_F(SubtitleTabTest, PositionAndSizeAreKeptAndRestored) {
  setList(rows(2));
  QTest::mouseClick(tab->findChild<FlatButton*>("subtitleBigButton"), Qt::LeftButton);
  QTest::mouseClick(tab->findChild<FlatButton*>("subtitleTopButton"), Qt::LeftButton);
  EXPECT_EQ(SubtitleManager::shard().size(), 150);
  EXPECT_EQ(SubtitleManager::shard().sliderDoubleValue(), 0);
  // A drag ends with the mouse let go: the value is saved then.
  tab->sizeSlider()->setValue(30);
  QTest::mouseRelease(tab->sizeSlider(), Qt::LeftButton);
  const QString file = Common::shared().settingFilePath();
  ASSERT_TRUE(runEventLoopUntil(
      [&] { return Common::shared().getSettingInfo("fontsize") == "80.0"; }, 5000))
      << Common::shared().getSettingInfo("fontsize").toStdString();
  Common::shared().saveSettingInfo("other", "kept");
  QProcess python;
  python.start("python3", {"-c",
                           "import plistlib,sys; d=plistlib.load(open(sys.argv[1],'rb'));"
                           "print(d['fontsize'], d['subtitlePositionKey'], d['other'])",
                           file});
  ASSERT_TRUE(python.waitForFinished(30000));
  EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()).trimmed(), "80.0 0 kept");
  // The next start.
  SubtitleManager::shard().setSize(50);
  SubtitleManager::shard().setSliderDoubleValue(100);
  tab = std::make_unique<SubtitleTabPage>();
  EXPECT_EQ(tab->sizeSlider()->value(), 30);
  EXPECT_EQ(SubtitleManager::shard().size(), 80);
  EXPECT_EQ(tab->positionSlider()->value(), 0);
  EXPECT_EQ(SubtitleManager::shard().sliderDoubleValue(), 0);
}

}  // namespace
