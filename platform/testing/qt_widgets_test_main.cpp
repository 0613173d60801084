// The main function of the player's widget test programs: GoogleTest inside
// a QApplication on the offscreen platform (unless the environment names
// another one), with HOME and the XDG folders pointed at a private folder
// first, so that no test needs a display or touches the real home.
#include <gtest/gtest.h>

#include <QApplication>

#include "PrivateTestFolders.h"

int main(int argc, char** argv) {
  QTemporaryDir scratch(QDir::tempPath() + "/jv-test-XXXXXX");
  if (!usePrivateTestFolders(scratch)) return 2;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
