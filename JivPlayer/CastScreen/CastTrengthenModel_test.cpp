#include "CastScreen/CastTrengthenModel.h"

#include <gtest/gtest.h>

#include "CastScreen/CastTestSupport.h"
#include "JVBasicService/LocalizableManager.h"
#include "platform/DefaultsStore.h"
#include "platform/MainQueue.h"
#include "platform/testing/TestHome.h"

namespace {

using namespace cast_testing;

struct Host {
  bool installed = true;
  QString version = QStringLiteral("5.0.6");
  bool running = true;
  bool user = true;
  std::optional<FileKind> file;
  int opened = 0;
};

class CastTrengthenModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    main_ = std::make_shared<jv::DrainableQueue>();
    jv::MainQueue::install(main_);
  }
  void TearDown() override {
    main_->drain();
    jv::MainQueue::install(nullptr);
  }
  CastTrengthenFacts facts() {
    CastTrengthenFacts f;
    f.hostInstalled = [this] { return host_.installed; };
    f.hostVersion = [this] { return host_.version; };
    f.hostRunning = [this] { return host_.running; };
    f.userSignedIn = [this] { return host_.user; };
    f.currentFile = [this] { return host_.file; };
    f.openHost = [this] { ++host_.opened; };
    return f;
  }
  QString choice() {
    return jv::DefaultsStore::standard()
        .string(QString::fromLatin1(cast_trengthen::kChoiceKey))
        .value_or("<none>");
  }

  jv::testing::TestHome home_;
  std::shared_ptr<jv::DrainableQueue> main_;
  RecordingDlna dlna_;
  ImmediateQueue background_;
  Host host_;
};

TEST_F(CastTrengthenModelTest, StateRulesInOrder) {
  const FileKind local = LocalFile{QStringLiteral("/v/a.mp4")};
  const FileKind cloud = CloudFile{DriveFileEntity{}, QStringLiteral("r")};
  struct Case {
    const char* name;
    std::optional<FileKind> file;
    bool qjtv, installed;
    const char* version;
    bool running, user;
    TrengthenType type;
    double height;
  };
  const Case cases[] = {
      {"local file, other renderer", local, false, true, "5.0.6", true, true, TrengthenType::tips,
       88},
      {"not installed", cloud, false, false, "5.0.6", true, true, TrengthenType::install, 113},
      {"older host", cloud, false, true, "4.9.9", true, true, TrengthenType::install, 113},
      {"lower last digit", cloud, false, true, "5.0.5", true, true, TrengthenType::install, 113},
      {"two-digit major is newer", cloud, false, true, "10.0.0", true, true,
       TrengthenType::uncollection, 113},
      {"not running", cloud, false, true, "5.0.6", false, true, TrengthenType::open, 113},
      {"no user", local, true, true, "5.0.6", true, false, TrengthenType::open, 113},
      {"ready: the check finds no address", cloud, false, true, "5.0.6", true, true,
       TrengthenType::uncollection, 113},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_.file = c.file;
    host_.installed = c.installed;
    host_.version = QString::fromLatin1(c.version);
    host_.running = c.running;
    host_.user = c.user;
    dlna_.current = c.qjtv ? makeDevice("TV", "t", true) : makeDevice("R", "r");
    CastTrengthenModel model(dlna_, facts(), background_);
    model.updateTrengthenCastState();
    main_->drain();
    EXPECT_EQ(model.trengthenViewModel->trengthenType, c.type);
    EXPECT_EQ(model.trengthenViewModel->rowHeight, c.height);
  }
  EXPECT_TRUE(cast_trengthen::hostVersionTooOld(QStringLiteral("4.9.9")));
  EXPECT_FALSE(cast_trengthen::hostVersionTooOld(QStringLiteral("10.0.0")));
  EXPECT_FALSE(cast_trengthen::hostVersionTooOld(QStringLiteral("5.0.6")));
}

TEST_F(CastTrengthenModelTest, NormalAndEnhancedChoices) {
  host_.file = FileKind(LocalFile{QStringLiteral("/v/a.mp4")});
  CastTrengthenModel model(dlna_, facts(), background_);
  std::vector<bool> calls;
  model.useSkarvelboltCastTrengthenAbility = [&](bool on) { calls.push_back(on); };
  dlna_.trengthen = true;
  model.updateNormalCastState();
  model.updateTrengthenCastState();
  EXPECT_EQ(model.normalViewModel->trengthenType, TrengthenType::none);
  EXPECT_TRUE(cast_trengthen::isTrengthenCastChosen());
  model.selectNormalCast();
  EXPECT_EQ(choice(), QStringLiteral("2"));
  EXPECT_FALSE(cast_trengthen::isTrengthenCastChosen());
  EXPECT_EQ(calls, std::vector<bool>{false});
  model.selectNormalCast();  // already selected: nothing
  EXPECT_EQ(calls.size(), 1u);
  // From tips the enhanced row opens the tips card.
  ASSERT_EQ(model.trengthenViewModel->trengthenType, TrengthenType::tips);
  model.selectTrengthenCast();
  EXPECT_EQ(model.tipsViewModel->rowHeight, 185);
  EXPECT_EQ(calls.size(), 1u);
  // From none it stores "1" and calls back true.
  model.trengthenViewModel->trengthenType = TrengthenType::none;
  model.selectTrengthenCast();
  EXPECT_EQ(choice(), QStringLiteral("1"));
  EXPECT_EQ(calls, (std::vector<bool>{false, true}));
  EXPECT_EQ(model.tipsViewModel->rowHeight, 0);
  // uncollection is ignored; open launches the host.
  model.trengthenViewModel->trengthenType = TrengthenType::uncollection;
  model.selectTrengthenCast();
  EXPECT_EQ(calls.size(), 2u);
  model.trengthenViewModel->trengthenType = TrengthenType::open;
  model.openHostForLogin();
  EXPECT_EQ(host_.opened, 1);
  model.trengthenViewModel->trengthenType = TrengthenType::install;
  model.openHostForLogin();
  EXPECT_EQ(host_.opened, 1);
  // A cloud file shades the normal row.
  host_.file = FileKind(CloudFile{DriveFileEntity{}, std::nullopt});
  model.updateNormalCastState();
  EXPECT_EQ(model.normalViewModel->trengthenType, TrengthenType::cloud);
}

TEST_F(CastTrengthenModelTest, PrepareTrengthenCastStoresOne) {
  cast_trengthen::storeChoice(QStringLiteral("2"));
  CastTrengthenDataManager::shared().setFacts(facts());
  CastTrengthenDataManager::shared().prepareTrengthenCast();
  // The choice is stored, and written out, before the store's home goes.
  CastTrengthenDataManager::shared().waitForQueuedWork();
  EXPECT_EQ(choice(), QStringLiteral("1"));
  EXPECT_TRUE(CastTrengthenDataManager::shared().queryTrengthenURL().isEmpty());
  CastTrengthenDataManager::shared().setFacts(CastTrengthenFacts::shell());
}

}  // namespace
