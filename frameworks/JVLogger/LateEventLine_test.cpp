// The shared event record keeps the folder it was made for. Its first line
// after the private home of the test that made it has gone brings that
// folder back: the test mains keep every temporary folder inside their own
// scratch folder, which goes when the program ends, so the line is left
// nowhere (test_programs_leave_nothing.sh runs this program whole and
// finds its temporary folder empty).
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "JVLogger/LocalEventsRecord.h"
#include "platform/testing/TestHome.h"

namespace {

TEST(LateEventLineTest, TheFirstLineAfterItsHomeWentBringsTheFolderBackInsideTheTemporaryFolder) {
  QString folder;
  {
    jv::testing::TestHome home;
    LocalEventsRecord::setShared(nullptr);
    folder = LocalEventsRecord::shared().eventLogDir;
    EXPECT_TRUE(folder.startsWith(home.dataHome() + "/")) << folder.toStdString();
  }
  ASSERT_FALSE(QFileInfo::exists(folder));
  LocalEventsRecord::shared().track(LocalEventsRecord::EventType::log("late"), true);
  LocalEventsRecord::shared().waitUntilWritten();
  EXPECT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();
  EXPECT_TRUE(folder.startsWith(QDir::tempPath() + "/")) << folder.toStdString();
  // The folder stays until the program ends; the next test gets a record
  // of its own.
  LocalEventsRecord::setShared(nullptr);
}

}  // namespace
