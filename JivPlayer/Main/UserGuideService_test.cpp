/*
 * Tests the first-launch record against a real settings file in a test home, including a process
 * killed in the middle of a save. Each of these tests starts with a known version and an existing
 * settings folder. The last three tests cover other small pieces: menu constants, the Ctrl
 * shortcuts of a line edit and the routing of wheel events.
 */
#include "Main/UserGuideService.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTest>

#include "JVPublic/PlistFile.h"
#include "Main/MainMenuConstant.h"
#include "Main/WheelRouting.h"
#include "platform/BuildInfo.h"
#include "platform/testing/PythonReaders.h"
#include "platform/testing/TestHome.h"

namespace {

using jv::testing::TestHome;

class UserGuideServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setVersion("2.1.0");
    QDir().mkpath(settingFolder());
  }
  // The hook is process-wide, so it is cleared to keep one left set from running in a later test.
  void TearDown() override { PlistFile::beforeRename = nullptr; }
  // Replaces the build information for the whole process. Calling it in the middle of a test plays
  // the part of an update, and passing none that of a build without a version.
  static void setVersion(std::optional<QString> v) {
    jv::BuildInfo::install(
        jv::BuildInfo{v, QStringLiteral("7"), QStringLiteral("com.jivcloud.jivplayer")});
  }
  QString settingFolder() const { return home_.dataHome() + "/JivPlayer/Setting"; }
  QString settingFile() const { return settingFolder() + "/setting.plist"; }
  // python3's plistlib reads the file back as the outside check.
  QString readWithPython(const QString& key) const {
    return jv::testing::plistValueByPython(settingFile(), key);
  }

  // Constructed with the fixture, so it is in place before SetUp() asks it for a path.
  TestHome home_;
};

TEST_F(UserGuideServiceTest, FirstLaunchSameVersionAndUpdate) {
  // Very first launch: the first question creates the empty file.
  EXPECT_TRUE(UserGuideService::isFirstLaunch());
  // Creating the file matters here: finishiFirstLaunch() saves only when the file already exists.
  EXPECT_TRUE(QFile::exists(settingFile()));
  UserGuideService::finishiFirstLaunch();
  EXPECT_EQ(readWithPython("lastVersion"), "2.1.0");
  EXPECT_FALSE(UserGuideService::isFirstLaunch());
  setVersion("2.2.0");
  // The file still says 2.1.0, so the new build counts as a first launch until it is finished.
  EXPECT_TRUE(UserGuideService::isFirstLaunch());
  UserGuideService::finishiFirstLaunch();
  EXPECT_FALSE(UserGuideService::isFirstLaunch());
  // No short version: always a first launch; nothing is written.
  setVersion(std::nullopt);
  EXPECT_TRUE(UserGuideService::isFirstLaunch());
  UserGuideService::finishiFirstLaunch();
  EXPECT_TRUE(UserGuideService::isFirstLaunch());
  // The earlier value is still there, which shows that finishing without a version left the record
  // alone.
  EXPECT_EQ(readWithPython("lastVersion"), "2.2.0");
}

TEST_F(UserGuideServiceTest, OtherKeysSurvive) {
  // The saved 1.0 differs from the installed 2.1.0, so finishing has something to replace while
  // "volume" must stay.
  ASSERT_TRUE(PlistFile::writeAtomically(QVariantMap{{"volume", 40}, {"lastVersion", "1.0"}},
                                         settingFile()));
  EXPECT_TRUE(UserGuideService::isFirstLaunch());
  UserGuideService::finishiFirstLaunch();
  EXPECT_EQ(readWithPython("volume"), "40");
  EXPECT_EQ(readWithPython("lastVersion"), "2.1.0");
}

TEST_F(UserGuideServiceTest, MissingSettingFolderMeansEveryLaunchIsFirst) {
  // Without the folder the empty file cannot be created, so finishing returns before it saves and
  // the answer never changes.
  QDir(settingFolder()).removeRecursively();
  EXPECT_TRUE(UserGuideService::isFirstLaunch());
  UserGuideService::finishiFirstLaunch();
  EXPECT_TRUE(UserGuideService::isFirstLaunch());
  EXPECT_FALSE(QFile::exists(settingFile()));
}

TEST_F(UserGuideServiceTest, KilledBetweenTemporaryWriteAndRenameLeavesTheOldFile) {
  ASSERT_TRUE(PlistFile::writeAtomically(QVariantMap{{"volume", 40}, {"lastVersion", "1.0"}},
                                         settingFile()));
  const QByteArray before = TestHome::readFile(settingFile());
  // The save runs in a child so that the kill ends only that process, and the parent can then
  // examine the file left behind.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Set in the child's own memory, so the parent's hook stays empty. SIGKILL cannot be handled,
    // so no clean-up code runs after it.
    PlistFile::beforeRename = [](const QString&) { ::kill(::getpid(), SIGKILL); };
    UserGuideService::finishiFirstLaunch();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // Had the hook not been reached, the child would have left through _exit(0) and this would fail.
  // It therefore also proves that the save went through the hook.
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  // Compared byte for byte, so even a rewrite with equal values would be noticed.
  EXPECT_EQ(TestHome::readFile(settingFile()), before);
  EXPECT_EQ(readWithPython("lastVersion"), "1.0");
}

TEST(MainMenuConstantTest, WindowFrontTypesAndAutoAddTitles) {
  EXPECT_EQ(windowFrontTypeFromRaw(0), WindowFrontType::never);
  EXPECT_EQ(windowFrontTypeFromRaw(2), WindowFrontType::playing);
  // Raw values outside the known range give none and are not mapped to a default.
  EXPECT_FALSE(windowFrontTypeFromRaw(3));
  EXPECT_FALSE(windowFrontTypeFromRaw(-1));
  EXPECT_EQ(mainMenuConstant::autoAddMenuTitles().size(), 4);
  EXPECT_EQ(mainMenuConstant::autoAddMenuTitles().value("onlyAddSelectFileIdentifier"),
            "仅添加所选文件");
  EXPECT_STREQ(mainMenuConstant::windowFrontKey, "windowFrontKey");
}

TEST(TextFieldShortcutsTest, CtrlCopiesAndPastesInALineEdit) {
  QLineEdit source;
  source.setText("hello world");
  source.setSelection(0, 5);
  QTest::keyClick(&source, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), "hello");
  QLineEdit target;
  QTest::keyClick(&target, Qt::Key_V, Qt::ControlModifier);
  // Selecting everything in the target makes the pasted text readable as its selection, and gives
  // the cut below something to remove.
  QTest::keyClick(&target, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(target.selectedText(), "hello");
  QTest::keyClick(&target, Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(target.text(), "");
}

// Feeds sequences of wheel events through the router and checks, after each one, both the route
// and the remembered direction. The steps of a case build on each other: a gesture begun with 5
// across and 1 down counts as sideways, and a later move of 0 and 9 still follows that direction.
TEST(WheelRoutingTest, PhasedEvents) {
  struct Step {
    WheelPhase phase;
    double dx, dy;
    WheelRoute route;
    bool horizontalAfter;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  const WheelRoute standardOnly{true, false, false}, sideways{false, true, false},
      nextOnly{false, false, true}, standardAndNext{true, false, true};
  // A gesture's beginning sets the direction anew: 1 across and -2 down clears the sideways state
  // left by 5 and 0, since sizes are compared without their sign. The end of a gesture does not
  // clear it.
  const Case cases[] = {
      {"mouse wheel on a new view scrolls sideways",
       {{WheelPhase::none, 0, 3, sideways, false}, {WheelPhase::none, 0, -3, sideways, false}}},
      {"gesture that begins sideways goes to the standard handling",
       {{WheelPhase::mayBegin, 0, 0, standardAndNext, false},
        {WheelPhase::began, 5, 1, nextOnly, true},
        {WheelPhase::changed, 0, 9, standardOnly, true},
        {WheelPhase::ended, 0, 0, standardOnly, true},
        {WheelPhase::none, 0, 3, standardOnly, true}}},
      {"equal magnitudes scroll sideways",
       {{WheelPhase::began, 0, 0, nextOnly, false}, {WheelPhase::changed, 4, 4, sideways, false}}},
      {"vertical beginning after a sideways gesture",
       {{WheelPhase::began, 5, 0, nextOnly, true},
        {WheelPhase::began, 1, -2, nextOnly, false},
        {WheelPhase::changed, 0, 1, sideways, false}}},
  };
  for (const Case& c : cases) {
    // A new router for each case, so no direction carries over from the one before.
    WheelRouting routing;
    int i = 0;
    for (const Step& s : c.steps) {
      // Must come before the direction check, because routing the event is what updates the
      // direction.
      EXPECT_EQ(routing.route(s.phase, s.dx, s.dy), s.route) << c.what << " step " << i;
      EXPECT_EQ(routing.isScrollingHorizontally(), s.horizontalAfter) << c.what << " step " << i;
      ++i;
    }
  }
}

}  // namespace
