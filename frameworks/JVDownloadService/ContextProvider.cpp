#include "JVDownloadService/ContextProvider.h"

#include <QDir>
#include <QFileInfo>

#include "JVPublic/Common.h"

#ifndef JV_ENGINE_APP_KEY
#define JV_ENGINE_APP_KEY ""
#endif

namespace ContextProvider {

QString appKey() { return QStringLiteral(JV_ENGINE_APP_KEY); }

QString appVersion() { return Common::shared().getAppVersion(); }

uint32_t clientVersionOf(const QString& version) {
  std::vector<uint32_t> numbers;
  for (const QString& piece : version.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
    bool ok = false;
    const uint32_t n = piece.toUInt(&ok, 10);
    if (ok) numbers.push_back(n);
  }
  if (numbers.size() < 3) return 0;
  return 0x82000000u + numbers[0] * 65536u + numbers[1] * 256u + numbers[2];
}

uint32_t clientVersion() { return clientVersionOf(appVersion()); }

App defaultApp() {
  App app;
  app.key = appKey();
  app.name = QStringLiteral("mac_jivplayer");
  app.version = appVersion();
  app.peerId = Common::shared().getPeerId();
  return app;
}

Client defaultClient() { return Client{QStringLiteral("41"), QStringLiteral("mac_jivplayer"), clientVersion()}; }

Context setupContext(const QString& path) {
  return Context{path + QStringLiteral("/daz"), path + QStringLiteral("/daz"), path + QStringLiteral("/dl")};
}

}  // namespace ContextProvider

namespace Utility {

std::optional<QString> ensureDirectoryExists(const QStringList& paths) {
  for (const QString& path : paths) {
    if (QFileInfo(path).isDir()) continue;
    if (!QDir().mkpath(path)) {
      const QString reason = QFileInfo::exists(path) ? QStringLiteral("a file of that name exists")
                                                     : QStringLiteral("it cannot be created");
      return QStringLiteral("The folder \"%1\" could not be made: %2.").arg(path, reason);
    }
  }
  return std::nullopt;
}

}  // namespace Utility
