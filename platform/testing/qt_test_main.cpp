// The main function of the player's test programs: GoogleTest inside a
// QCoreApplication, with HOME and the XDG folders pointed at a private
// folder first.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "PrivateTestFolders.h"

int main(int argc, char** argv) {
  QTemporaryDir scratch(QDir::tempPath() + "/jv-test-XXXXXX");
  if (!usePrivateTestFolders(scratch)) return 2;
  QCoreApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
