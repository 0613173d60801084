#include "JVTheme/ThemeColorManager.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QDir>
#include <QMenu>
#include <QTest>
#include <QWidgetAction>

#include "JVBasicService/MenuItemView.h"
#include "JVBasicService/NSFont.h"
#include "JVBasicService/NamedImage.h"
#include "platform/DefaultsStore.h"
#include "platform/NotificationCenter.h"
#include "platform/SharedInstance.h"
#include "platform/testing/TestHome.h"

namespace {

// The desktop's choice as the test sets it.
class FakeAppearance : public SystemAppearance {
 public:
  bool dark = false;
  bool light = false;  // states a preference for light
  bool isDarkMode() override { return dark; }
  bool prefersLight() override { return light; }
  void setChangeHandler(std::function<void()> handler) override { handler_ = std::move(handler); }

  // The desktop switches to `nowDark` and says so.
  void change(bool nowDark) {
    dark = nowDark;
    if (handler_) handler_();
  }
  bool observed() const { return static_cast<bool>(handler_); }

 private:
  std::function<void()> handler_;
};

class ThemeColorManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ThemeColorManager::resetShared(appearance_);
    token_ = jv::NotificationCenter::defaultCenter().addObserver(
        ThemeColorManager::themeChangedNotification, [this](const jv::Notification& notice) {
          ++notices_;
          lastObject_ = notice.object.value<ThemeColorManager*>();
          EXPECT_TRUE(notice.userInfo.isEmpty());
        });
  }

  void TearDown() override {
    jv::NotificationCenter::defaultCenter().removeObserver(token_);
    ThemeColorManager::resetShared();
  }

  void storeChoice(const std::optional<QString>& stored) {
    jv::DefaultsStore::standard().set(ThemeColorManager::appearanceKey,
                                      stored ? QJsonValue(*stored) : QJsonValue());
  }

  jv::testing::TestHome home_;
  std::shared_ptr<FakeAppearance> appearance_ = std::make_shared<FakeAppearance>();
  jv::NotificationCenter::Token token_ = 0;
  int notices_ = 0;
  ThemeColorManager* lastObject_ = nullptr;
};

TEST_F(ThemeColorManagerTest, StartUpReadsTheDesktopAndPostsOnceBeforeReturning) {
  for (const bool dark : {true, false}) {
    SCOPED_TRACE(dark ? "desktop dark" : "desktop light");
    ThemeColorManager::resetShared(appearance_);
    appearance_->dark = dark;
    notices_ = 0;

    ThemeColorManager& manager = ThemeColorManager::shard();
    EXPECT_EQ(notices_, 1);
    EXPECT_EQ(lastObject_, &manager);
    EXPECT_EQ(manager.systemTheme, dark ? SystemTheme::dark : SystemTheme::light);
    EXPECT_EQ(manager.appTheme, AppTheme::dark);
    EXPECT_EQ(manager.userTheme, UserSelectTheme::system);
    EXPECT_TRUE(appearance_->observed());
    EXPECT_EQ(&ThemeColorManager::shard(), &manager);
    EXPECT_EQ(notices_, 1);
  }
}

TEST_F(ThemeColorManagerTest, ObserverOfTheFirstNoticeReachesTheManagerBeingMade) {
  ThemeColorManager* seen = nullptr;
  const auto token = jv::NotificationCenter::defaultCenter().addObserver(
      ThemeColorManager::themeChangedNotification,
      [&](const jv::Notification&) { seen = &ThemeColorManager::shard(); });
  ThemeColorManager& manager = ThemeColorManager::shard();
  jv::NotificationCenter::defaultCenter().removeObserver(token);
  EXPECT_EQ(seen, &manager);
}

struct InitCase {
  const char* name;
  std::optional<QString> stored;
  UserSelectTheme expected;  // starting from a user theme of dark
  AppTheme applied = AppTheme::dark;
};

class ThemeColorManagerInit : public ThemeColorManagerTest,
                              public ::testing::WithParamInterface<InitCase> {};

TEST_P(ThemeColorManagerInit, TakesTheStoredChoiceAndAppliesIt) {
  const InitCase& c = GetParam();
  ThemeColorManager& manager = ThemeColorManager::shard();
  manager.userTheme = UserSelectTheme::dark;
  storeChoice(c.stored);
  notices_ = 0;

  manager.initTheme();
  EXPECT_EQ(manager.userTheme, c.expected);
  EXPECT_EQ(manager.appTheme, c.applied);
  EXPECT_EQ(notices_, 1);
}

INSTANTIATE_TEST_SUITE_P(
    StoredChoices, ThemeColorManagerInit,
    ::testing::Values(InitCase{"Absent", std::nullopt, UserSelectTheme::system},
                      InitCase{"System", "systemappearance", UserSelectTheme::system},
                      InitCase{"Light", "lightappearance", UserSelectTheme::light, AppTheme::light},
                      InitCase{"Dark", "darkappearance", UserSelectTheme::dark},
                      InitCase{"UnknownKeepsChoice", "Lightappearance", UserSelectTheme::dark},
                      InitCase{"EmptyKeepsChoice", "", UserSelectTheme::dark}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ThemeColorManagerTest, UserSelectionTakesUnknownTextAsSystem) {
  ThemeColorManager& manager = ThemeColorManager::shard();
  const std::pair<const char*, UserSelectTheme> cases[] = {
      {"lightappearance", UserSelectTheme::light},
      {"darkappearance", UserSelectTheme::dark},
      {"dark", UserSelectTheme::system},
      {"lightappearance", UserSelectTheme::light},
      {"systemappearance", UserSelectTheme::system},
  };
  int expectedNotices = notices_;
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    manager.userSelectTheme(QString::fromLatin1(text));
    EXPECT_EQ(manager.userTheme, expected);
    EXPECT_EQ(manager.appTheme,
              expected == UserSelectTheme::light ? AppTheme::light : AppTheme::dark);
    EXPECT_EQ(notices_, ++expectedNotices);
  }
  // The manager leaves storing the choice to its caller.
  EXPECT_FALSE(jv::DefaultsStore::standard().string(ThemeColorManager::appearanceKey));
}

TEST_F(ThemeColorManagerTest, EachDesktopChangePostsOnce) {
  ThemeColorManager& manager = ThemeColorManager::shard();
  EXPECT_EQ(manager.systemTheme, SystemTheme::light);
  appearance_->change(true);
  EXPECT_EQ(manager.systemTheme, SystemTheme::dark);
  EXPECT_EQ(notices_, 2);
  appearance_->change(true);  // told again: computed and announced again
  EXPECT_EQ(notices_, 3);
  appearance_->change(false);
  EXPECT_EQ(manager.systemTheme, SystemTheme::light);
  EXPECT_EQ(manager.appTheme, AppTheme::dark);
  EXPECT_EQ(notices_, 4);
}

// Following the desktop gives light only where the desktop says it prefers
// light; a desktop with no preference keeps the player's dark look. A
// choice of light or dark holds whatever the desktop says.
TEST_F(ThemeColorManagerTest, TheAppliedThemeFollowsTheChoiceAndTheDesktop) {
  ThemeColorManager& manager = ThemeColorManager::shard();
  const struct {
    const char* choice;
    bool desktopDark, desktopLight;
    AppTheme applied;
  } rows[] = {
      {"systemappearance", false, false, AppTheme::dark},
      {"systemappearance", false, true, AppTheme::light},
      {"systemappearance", true, false, AppTheme::dark},
      {"lightappearance", true, false, AppTheme::light},
      {"lightappearance", false, false, AppTheme::light},
      {"darkappearance", false, true, AppTheme::dark},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.choice);
    appearance_->light = row.desktopLight;
    appearance_->change(row.desktopDark);
    manager.userSelectTheme(QString::fromLatin1(row.choice));
    EXPECT_EQ(manager.appTheme, row.applied) << row.desktopDark << row.desktopLight;
    // The next start of the player takes the stored choice the same way.
    storeChoice(QString::fromLatin1(row.choice));
    manager.userTheme = UserSelectTheme::system;
    manager.appTheme = AppTheme::dark;
    manager.initTheme();
    EXPECT_EQ(manager.appTheme, row.applied);
  }
}

TEST_F(ThemeColorManagerTest, ManualLightLastsUntilTheNextComputation) {
  const QColor darkRow4 = ThemeColorManager::color(EnumUiObject::object4, EnumShowState::normal);
  const std::function<void(ThemeColorManager&)> computations[] = {
      [](ThemeColorManager& m) { m.initTheme(); },
      [](ThemeColorManager& m) { m.userSelectTheme("darkappearance"); },
      [this](ThemeColorManager&) { appearance_->change(true); },
      [](ThemeColorManager&) {
        ThemeColorManager::resetShared(
            std::make_shared<FakeAppearance>());  // the next start of the player
      },
  };
  for (const auto& compute : computations) {
    ThemeColorManager& manager = ThemeColorManager::shard();
    const int before = notices_;
    manager.appTheme = AppTheme::light;
    EXPECT_EQ(notices_, before);  // a plain write posts nothing
    EXPECT_EQ(ThemeColorManager::color(EnumUiObject::object4, EnumShowState::normal).rgba(),
              qRgba(0x71, 0x71, 0x71, 255));

    compute(manager);
    EXPECT_EQ(ThemeColorManager::shard().appTheme, AppTheme::dark);
    EXPECT_EQ(ThemeColorManager::color(EnumUiObject::object4, EnumShowState::normal), darkRow4);
  }
}

TEST_F(ThemeColorManagerTest, ImagesComeFromTheApplicationsNamedImages) {
  const QString folder = home_.dataHome() + "/images";
  QDir().mkpath(folder);
  QImage pixel(1, 1, QImage::Format_ARGB32);
  pixel.fill(Qt::red);
  ASSERT_TRUE(pixel.save(folder + "/icon_pause_hover_dark.png"));
  pixel.fill(Qt::green);
  ASSERT_TRUE(pixel.save(folder + "/icon_pause_hover_light.png"));
  const QStringList saved = NamedImage::searchPaths();
  NamedImage::setSearchPaths({folder});

  EXPECT_EQ(ThemeColorManager::image(EnumImage::pause, EnumShowState::press).pixelColor(0, 0),
            QColor(Qt::red));
  ThemeColorManager::shard().appTheme = AppTheme::light;
  EXPECT_EQ(ThemeColorManager::image(EnumImage::pause, EnumShowState::press).pixelColor(0, 0),
            QColor(Qt::green));
  // No image of that name, and no image in the table for the state.
  EXPECT_TRUE(ThemeColorManager::image(EnumImage::pause, EnumShowState::normal).isNull());
  EXPECT_TRUE(ThemeColorManager::image(EnumImage::pause, EnumShowState::hover).isNull());
  NamedImage::setSearchPaths(saved);
}

TEST_F(ThemeColorManagerTest, TheTestsRegistryDropsTheManagerAndTheInstalledAppearance) {
  std::weak_ptr<FakeAppearance> installed = appearance_;
  ThemeColorManager::shard();
  EXPECT_TRUE(appearance_->observed());
  appearance_.reset();
  ASSERT_FALSE(installed.expired());  // the manager and the installation hold it
  jv::SharedInstances::resetAll();
  EXPECT_TRUE(installed.expired());
}

TEST(ThemeEnumsTest, RawValuesAndStoredForms) {
  EXPECT_EQ(systemThemeFromRawValue(1), SystemTheme::light);
  EXPECT_FALSE(systemThemeFromRawValue(2));
  EXPECT_EQ(userSelectThemeFromRawValue(2), UserSelectTheme::light);
  EXPECT_FALSE(userSelectThemeFromRawValue(-1));
  EXPECT_EQ(enumShowStateFromRawValue(3), EnumShowState::hover);
  EXPECT_FALSE(enumShowStateFromRawValue(4));
  EXPECT_EQ(enumUiObjectFromRawValue(71), EnumUiObject::playlistMask);
  EXPECT_FALSE(enumUiObjectFromRawValue(72));
  EXPECT_EQ(enumImageFromRawValue(103), EnumImage::audioContainerBackground);
  EXPECT_FALSE(enumImageFromRawValue(104));
  EXPECT_EQ(AppTheme::fromRawValue(1), AppTheme::light);
  EXPECT_FALSE(AppTheme::fromRawValue(2));

  for (UserSelectTheme theme :
       {UserSelectTheme::system, UserSelectTheme::dark, UserSelectTheme::light}) {
    EXPECT_EQ(userSelectThemeFromStoredForm(storedForm(theme)), theme);
  }
  EXPECT_EQ(storedForm(UserSelectTheme::dark), "darkappearance");
  EXPECT_EQ(suffix(EnumShowState::disable), "disable");
}

}  // namespace

namespace {

// A menu of themed items in both themes, saved as pictures under the build
// tree for a person to look at.
class ThemedMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ThemeColorManager::resetShared(std::make_shared<FakeAppearance>());
    QCursor::setPos(QPoint(5000, 5000));
  }
  void TearDown() override { ThemeColorManager::resetShared(); }

  static NSMenuItem::Configuration themed() {
    const AppTheme theme = ThemeColorManager::shard().appTheme;
    NSMenuItem::Configuration config = NSMenuItem::Configuration::defaultConfiguration();
    config.backgroundColor =
        ThemeColorManager::color(EnumUiObject::popoverBackground, EnumShowState::normal);
    config.hoverColor = theme.selectedTabBackgroundColor();
    config.titleFont = NSFont::pingFangRegularFont(14);
    config.titleColor = ThemeColorManager::color(EnumUiObject::itemText, EnumShowState::normal);
    config.disabledTitleColor =
        ThemeColorManager::color(EnumUiObject::itemText, EnumShowState::disable);
    config.separatorColor = theme.separationLineColor();
    return config;
  }
};

TEST_F(ThemedMenuTest, ScreenshotsInBothThemes) {
  QDir().mkpath(JV_ARTIFACT_DIR);
  for (const AppTheme theme : {AppTheme::dark, AppTheme::light}) {
    SCOPED_TRACE(theme.themeDescription().toStdString());
    ThemeColorManager::shard().appTheme = theme;
    const NSMenuItem::Configuration config = themed();

    QMenu menu;
    std::vector<QWidgetAction*> items;
    for (const char* title : {"Open File…", "Open URL…", "", "Recent Files"}) {
      auto* item = new QWidgetAction(&menu);
      item->setText(QString::fromUtf8(title));
      item->setSeparator(*title == '\0');
      item->setEnabled(QString::fromUtf8(title) != "Recent Files");
      NSMenuItem::setConfig(item, config);
      menu.addAction(item);
      items.push_back(item);
    }
    menu.popup(QPoint(100, 100));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    QCoreApplication::processEvents();
    auto* hovered = qobject_cast<MenuItemView*>(items[0]->defaultWidget());
    QTest::mouseMove(&menu, hovered->geometry().center());
    QCoreApplication::processEvents();

    const QImage shot = menu.grab().toImage();
    const QString file =
        QStringLiteral(JV_ARTIFACT_DIR "/themed-menu-%1.png").arg(theme.themeDescription());
    ASSERT_TRUE(shot.save(file)) << file.toStdString();

    const QPoint first = hovered->geometry().topLeft();
    const QPoint second = items[1]->defaultWidget()->geometry().topLeft();
    const QRect separator = items[2]->defaultWidget()->geometry();
    EXPECT_EQ(shot.pixelColor(first + QPoint(2, 2)), config.backgroundColor);
    EXPECT_EQ(shot.pixelColor(first + QPoint(13, 3)), config.hoverColor);
    EXPECT_EQ(shot.pixelColor(second + QPoint(13, 3)), config.backgroundColor);
    EXPECT_NE(shot.pixelColor(separator.center()), config.backgroundColor);
    EXPECT_EQ(shot.pixelColor(separator.topLeft() + QPoint(5, 4)), config.backgroundColor);
  }
}

}  // namespace
