// The identity and folders with which the player starts the download engine.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace ContextProvider {

// The engine identity of the application.
struct App {
  QString key;
  QString name;
  QString version;
  QString appTM = QStringLiteral("macOS");
  QString reservedField = QStringLiteral("0x20800002");
  QString peerId;
  QString guid;
};

// The client identity of accelerated downloads.
struct Client {
  QString appId;
  QString name;
  uint32_t version = 0;
};

// The engine folders.
struct Context {
  QString sysPath;
  QString statPath;
  QString savePath;
};

// The engine app key: the user default "engineAppKey" where one is set,
// else the build setting.
QString appKey();
// The player statistics channel's product key, product name and report
// server: the user defaults "statProductKey", "statReportHost" and
// "statReportPort" over the build settings. Given to the engine framework
// before the engine starts.
struct StatReport {
  QString productKey;
  QString productName;
  QString host;
  int port = 80;
};
StatReport statReport();
QString appVersion();
// 0x82 and the first three numbers of a version text, one byte each from
// the highest; 0 with fewer than three numbers. Pieces that are no number
// are skipped.
uint32_t clientVersionOf(const QString& version);
uint32_t clientVersion();

App defaultApp();
Client defaultClient();
// "<path>/daz" for the engine's own and statistics files, "<path>/dl" for
// downloads.
Context setupContext(const QString& path);

}  // namespace ContextProvider

namespace Utility {
// Creates each folder with its missing parents, in order; the first
// failure's description, and the rest skipped.
std::optional<QString> ensureDirectoryExists(const QStringList& paths);
}  // namespace Utility
