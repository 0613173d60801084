// A private home for one test: HOME and the XDG folders point into a fresh
// temporary folder for the life of the object, and the platform's shared
// instances that read them (the standard defaults store, the system-log
// backend, the build information, the machine identity, the main queue) are
// dropped on entry and on exit, so each test starts from a clean state.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <map>
#include <optional>

namespace jv::testing {

class TestHome {
 public:
  TestHome();
  ~TestHome();
  TestHome(const TestHome&) = delete;
  TestHome& operator=(const TestHome&) = delete;

  // The temporary folder that holds everything.
  QString root() const { return dir_.path(); }
  QString home() const;
  QString dataHome() const;
  QString configHome() const;

  // Writes `bytes` to `path`, creating missing folders.
  static void writeFile(const QString& path, const QByteArray& bytes);
  static QByteArray readFile(const QString& path);

 private:
  static void resetShared();

  QTemporaryDir dir_;
  std::map<QByteArray, std::optional<QByteArray>> saved_;
};

}  // namespace jv::testing
