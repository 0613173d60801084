// The main function of the player's test programs: GoogleTest inside a
// QCoreApplication, with HOME, the XDG folders and the temporary folder
// pointed into a private folder first, which goes when the program ends.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "PrivateTestFolders.h"

int main(int argc, char** argv) {
  if (!usePrivateTestFolders()) return 2;
  QCoreApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
