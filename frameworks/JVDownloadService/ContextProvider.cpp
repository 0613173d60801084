#include "JVDownloadService/ContextProvider.h"

#include <QDir>
#include <QFileInfo>

#include "Corvekit/stat_report.h"
#include "JVPublic/Common.h"
#include "JVPublic/Preference.h"

#ifndef JV_ENGINE_APP_KEY
#define JV_ENGINE_APP_KEY ""
#endif

namespace ContextProvider {

namespace {
QString userText(const char* key, const QString& fallback) {
  const std::optional<QString> value =
      Preference::string(Preference::Key(QString::fromLatin1(key)));
  return value && !value->isEmpty() ? *value : fallback;
}
}  // namespace

QString appKey() { return userText("engineAppKey", QStringLiteral(JV_ENGINE_APP_KEY)); }

StatReport statReport() {
  const corvekit::StatReportSettings built = corvekit::GetStatReportSettings();
  StatReport s;
  s.productKey = userText("statProductKey", QString::fromStdString(built.productKey));
  s.productName = QString::fromStdString(built.productName);
  s.host = userText("statReportHost", QString::fromStdString(built.host));
  const qint64 port = Preference::integer(Preference::Key(QStringLiteral("statReportPort")));
  s.port = port > 0 && port < 65536 ? int(port) : built.port;
  return s;
}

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

Client defaultClient() {
  return Client{QStringLiteral("41"), QStringLiteral("mac_jivplayer"), clientVersion()};
}

Context setupContext(const QString& path) {
  return Context{path + QStringLiteral("/daz"), path + QStringLiteral("/daz"),
                 path + QStringLiteral("/dl")};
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
