// The main function of the player's widget test programs: GoogleTest inside
// a QApplication on the offscreen platform (unless the environment names
// another one), with HOME and the XDG folders pointed at a private folder
// first, so that no test, whatever it calls, touches the real home or needs
// a display.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

int main(int argc, char** argv) {
  QTemporaryDir scratch(QDir::tempPath() + "/jv-test-XXXXXX");
  if (!scratch.isValid()) return 2;
  const std::pair<const char*, const char*> folders[] = {
      {"HOME", "home"},
      {"XDG_DATA_HOME", "data"},
      {"XDG_CONFIG_HOME", "config"},
      {"XDG_CACHE_HOME", "cache"},
      {"XDG_STATE_HOME", "state"},
      {"XDG_RUNTIME_DIR", "run"},
  };
  for (const auto& [variable, name] : folders) {
    const QString path = scratch.filePath(name);
    QDir().mkpath(path);
    QFile::setPermissions(path,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv(variable, QFile::encodeName(path));
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
