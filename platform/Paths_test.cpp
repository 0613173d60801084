/*
 * Compares the folders with those of a TestHome, then spoils or removes variables to see the
 * fallbacks. A change made in the middle of a test counts at once, because Paths stores nothing
 * between calls.
 */
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include "platform/testing/TestHome.h"

namespace jv {
namespace {

TEST(PathsTest, FoldersFollowTheEnvironment) {
  testing::TestHome home;
  EXPECT_EQ(Paths::home(), home.home());
  EXPECT_EQ(Paths::applicationSupportDirectory(), home.dataHome());
  EXPECT_EQ(Paths::configHome(), home.configHome());
  EXPECT_EQ(Paths::playerSupportDirectory(), home.dataHome() + "/JivPlayer/");
  EXPECT_EQ(Paths::cachesDirectory(), home.root() + "/cache");
  EXPECT_EQ(Paths::logsDirectory(), home.root() + "/state");
  EXPECT_EQ(Paths::runtimeDirectory(), home.root() + "/run");
}

TEST(PathsTest, UnsetOrRelativeVariablesFallBackBelowHome) {
  testing::TestHome home;
  // The three kinds of unusable value, one for each variable: unset, relative and empty.
  qunsetenv("XDG_DATA_HOME");
  qputenv("XDG_CACHE_HOME", "relative/cache");
  qputenv("XDG_STATE_HOME", "");
  EXPECT_EQ(Paths::dataHome(), home.home() + "/.local/share");
  EXPECT_EQ(Paths::cacheHome(), home.home() + "/.cache");
  EXPECT_EQ(Paths::stateHome(), home.home() + "/.local/state");
  // Built on dataHome(), so it moves to the fallback along with it.
  EXPECT_EQ(Paths::playerSupportDirectory(), home.home() + "/.local/share/JivPlayer/");
}

TEST(PathsTest, TemporaryFolderEndsWithASeparator) {
  testing::TestHome home;
  // qgetenv() returns an empty array for an unset variable as well as for an empty one; this flag
  // tells them apart when the value is put back.
  const bool wasSet = qEnvironmentVariableIsSet("TMPDIR");
  const QByteArray saved = qgetenv("TMPDIR");
  qputenv("TMPDIR", QFile::encodeName(home.root()));
  EXPECT_EQ(Paths::temporaryDirectory(), home.root() + "/");
  qunsetenv("TMPDIR");
  EXPECT_EQ(Paths::temporaryDirectory(), "/tmp/");
  // If it was not set before, the unset above has already restored that state.
  if (wasSet) qputenv("TMPDIR", saved);
}

}  // namespace
}  // namespace jv
