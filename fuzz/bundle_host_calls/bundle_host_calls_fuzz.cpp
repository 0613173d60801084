// What loaded plug-ins hand the player through the host table: JSON texts
// naming bundles to load, statistics records and the buffering record. The
// plug-ins folder here holds one bundle without a shared object: no name
// loads anything, and the only bundles ever chosen lie inside one of the two
// plug-ins folders. A bundle's manifest is read for its version texts.
//
// Input: one byte choosing the call, then the call's text.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Main/BundleManager.h"
#include "platform/reactive/Scheduler.h"
#include "support/fuzz_checks.h"
#include "support/scratch_folder.h"

namespace {

struct Rig {
  Rig() : root(QString::fromStdString(FuzzScratchFolder("fuzz_bundles_XXXXXX"))) {
    QDir().mkpath(builtIn() + "/Vorl.plugin");
    QFile manifest(builtIn() + "/Vorl.plugin/manifest.json");
    FUZZ_CHECK(manifest.open(QIODevice::WriteOnly));
    manifest.write(R"({"CFBundleShortVersionString":"2.1.0","CFBundleVersion":"7"})");
    BundleManager::Services s;
    s.builtInPlugInsPath = [this] { return builtIn(); };
    s.applicationSupportPath = [this] { return root + "/support"; };
    s.appShortVersion = [] { return std::optional<QString>(QStringLiteral("1.3.0")); };
    s.publicKey = [] { return QByteArray(32, '\x01'); };
    s.scheduler = &clock;
    s.engineState = [] { return qint64(0); };
    s.windowFrontChoice = [] { return std::optional<int>(0); };
    s.dataStatic = [this](const QVariantMap&) { ++records; };
    s.closeEngine = [] {};
    s.appVersion = [] { return QStringLiteral("1.3.0.120"); };
    BundleManager::resetShared(std::make_unique<BundleManager>(std::move(s)));
  }
  QString builtIn() const { return root + "/app/PlugIns"; }
  QString root;
  jv::rx::VirtualTimeScheduler clock;
  int records = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 16)) return 0;
  static Rig* rig = new Rig;
  const JVPluginHost* host = BundleManager::hostTable();
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0: {
      host->loadBundle(text.c_str());
      FUZZ_CHECK(BundleManager::shared().plugIns().empty());
      // Whatever the names, a chosen copy is a folder of one of the two
      // plug-ins folders.
      QStringList names;
      for (const QJsonValue& v : QJsonDocument::fromJson(QByteArray::fromStdString(text)).array())
        names << v.toString();
      for (const QString& path : BundleManager::shared().chooseBundlePaths(names)) {
        const QString parent = QFileInfo(path).absolutePath();
        FUZZ_CHECK(parent == rig->builtIn() ||
                   parent == rig->root + QStringLiteral("/support/PlugIns/1.3.0"));
        FUZZ_CHECK(names.contains(QFileInfo(path).fileName()));
      }
      break;
    }
    case 1: {
      const int before = rig->records;
      host->dataStatic(text.c_str());
      FUZZ_CHECK(rig->records == before + 1);
      break;
    }
    case 2:
      host->setVorlDataStatic(text.c_str(), int(size % 2));
      break;
    default:
      (void)BundleManager::manifestVersionText(QByteArray::fromStdString(text));
  }
  return 0;
}
