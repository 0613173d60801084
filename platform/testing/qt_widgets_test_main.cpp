// The main function of the player's widget test programs: GoogleTest inside
// a QApplication on the offscreen platform (unless the environment names
// another one), with HOME, the XDG folders and the temporary folder pointed
// into a private folder first, which goes when the program ends, so that no
// test needs a display, touches the real home or leaves anything behind.
#include <gtest/gtest.h>

#include <QApplication>

#include "PrivateTestFolders.h"

int main(int argc, char** argv) {
  if (!usePrivateTestFolders()) return 2;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
