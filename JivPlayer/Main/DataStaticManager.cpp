#include "Main/DataStaticManager.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QScreen>
#include <QUrl>
#include <cmath>
#include <limits>

#include "JVBasicService/LocalizableManager.h"
#include "JVLogger/GlobalLoggers.h"
#include "JVLogger/Logger.h"
#include "JVPlayerCore/OrbPlayerManager.h"
#include "JVPublic/Common.h"
#include "JVPublic/PlistFile.h"
#include "JVTrack/TrackEventHelper.h"
#include "Main/MainController.h"
#include "Main/UserGuideService.h"
#include "Main/VipPrivilegeManager.h"
#include "platform/DefaultsStore.h"
#include "platform/SharedInstance.h"
#include "platform/SystemLog.h"
#include "platform/orbplayer/OrbLogText.h"

namespace {

jv::SharedInstance<DataStaticManager>& instance() {
  static jv::SharedInstance<DataStaticManager> shared(
      [] { return std::make_unique<DataStaticManager>(DataStaticManager::defaultServices()); });
  return shared;
}

const QString kStartupExit = QStringLiteral("revari_startup_exit");
const QString kInstall = QStringLiteral("revari_install_uninstall");

}  // namespace

DataStaticManager& DataStaticManager::shared() { return instance().get(); }

void DataStaticManager::resetShared(std::unique_ptr<DataStaticManager> replacement) {
  instance().reset(std::move(replacement));
}

DataStaticManager::Services DataStaticManager::defaultServices() {
  Services s;
  s.now = [] { return QDateTime::currentDateTime(); };
  s.scheduler = &jv::rx::MainThreadScheduler::instance();
  s.mainBundleInfo = []() -> std::optional<QVariantMap> {
    const std::optional<QVariant> root = PlistFile::read(Common::mainBundleInfoPath());
    if (!root || root->typeId() != QMetaType::QVariantMap) return std::nullopt;
    return root->toMap();
  };
  s.isFirstLaunch = [] { return UserGuideService::isFirstLaunch(); };
  s.finishFirstLaunch = [] { UserGuideService::finishiFirstLaunch(); };
  s.track = [](const QVariantMap& record) { return TrackEventHelper::shared().trackEvent(record); };
  s.systemLog = [](const QString& line) {
    jv::SystemLog::shared()->write(QStringLiteral("com.jivcloud.jivplayer"),
                                   QStringLiteral("default"), jv::SystemLog::Type::Default, line);
  };
  s.currentUser = [] { return VipPrivilegeManager::shared().currentUserInfo(); };
  s.currentFileKind = [] { return VipPrivilegeManager::shared().currentFileKind(); };
  s.userDefault = [](const QString& key) {
    return jv::DefaultsStore::standard().value(key).toVariant();
  };
  s.engineStatistics = []() -> std::optional<std::pair<qint64, qint64>> {
    if (!OrbPlayerManager::shard().orbPlayerGetStatisticsInfo()) return std::nullopt;
    return std::make_pair(PlayInfo::fileSize,
                          OrbPlayerManager::shard().orbPlayerGetDuration() / 1000);
  };
  s.engineStatisticsDic = [] { return OrbPlayerManager::shard().orbPlayerGetStatisticsInfoDic(); };
  s.engineConfig = [](int id) { return OrbPlayerManager::orbPlayerGetConfigShared(id); };
  s.panoramaMode = [] { return 0; };
  s.rendererConfig = [] {
    return static_cast<int>(
        jv::DefaultsStore::standard().integer(QStringLiteral("rendererConfig")));
  };
  s.screenScale = []() -> std::optional<double> {
    if (QScreen* screen = QGuiApplication::primaryScreen()) return screen->devicePixelRatio();
    return std::nullopt;
  };
  s.isHideSubtitle = [] { return false; };
  s.localizedString = [](const QString& key) { return LocalizableManager::string(key); };
  s.peerId = [] { return Common::shared().getPeerId(); };
  return s;
}

DataStaticManager::DataStaticManager(Services services)
    : services_(std::move(services)), windowShowTime_(services_.now()) {}

DataStaticManager::~DataStaticManager() {
  if (onlineTimer_) onlineTimer_->dispose();
}

// ---- Dispatch ------------------------------------------------------------

void DataStaticManager::dataStatic_Track_Event(const QVariantMap& record) {
  if (statLogger().logLevel() <= Logger::Level::debug) {
    statLogger().debug(
        QStringLiteral("[reporter]: ") +
        QString::fromUtf8(QJsonDocument::fromVariant(record).toJson(QJsonDocument::Compact)));
  }
  services_.track(record);
}

void DataStaticManager::dataStatic_Track_Logger_Event(const QVariantMap& record) {
  dataStatic_Track_Event(record);
}

void DataStaticManager::dataStatic_noExdic(const QString& name, const QString& attribution) {
  send(Path::L1, name, attribution);
}

std::shared_ptr<PlayInfo> DataStaticManager::dataStatic_getPlayInfo(const QString& key) {
  auto& entry = playInfoDic_[key];
  if (!entry) entry = std::make_shared<PlayInfo>();
  return entry;
}

void DataStaticManager::send(Path path, const QString& name, const QString& attribution,
                             const std::optional<QVariantMap>& extra) {
  QVariantMap record{{QStringLiteral("QJTrackEventName"), name},
                     {QStringLiteral("QJTrackEventAttribution"), attribution}};
  if (extra) record.insert(QStringLiteral("QJTrackEventExtraData"), *extra);
  if (path == Path::D) {
    services_.track(record);
  } else {
    dataStatic_Track_Event(record);
  }
}

// ---- Shared attributes ---------------------------------------------------

QString DataStaticManager::isLogin() const {
  const std::optional<DriveUserInfo> user = services_.currentUser();
  return user && user->userId && !user->userId->isEmpty() ? QStringLiteral("1")
                                                          : QStringLiteral("0");
}

QString DataStaticManager::isVip() const {
  const std::optional<DriveUserInfo> user = services_.currentUser();
  return user && user->isVip.value_or(false) ? QStringLiteral("1") : QStringLiteral("0");
}

QString DataStaticManager::sourceString() const {
  const std::optional<FileKind> kind = services_.currentFileKind();
  return kind && std::holds_alternative<CloudFile>(*kind) ? QStringLiteral("ruved")
                                                          : QStringLiteral("native");
}

QString DataStaticManager::playFrom() const {
  const int raw = static_cast<int>(PlayInfo::videoSource);
  services_.systemLog(QString::number(raw));
  static const char* const texts[] = {
      "unknow",           "open_drag",    "locallist", "manager_relate", "open_playlist",
      "open_playhistory", "mac_finished", "mac_vorl",  "open_url",       "open_url_startup_page",
      "open_bt",          "other"};
  if (raw < -1 || raw > 10) return QStringLiteral("unknow");
  return QString::fromLatin1(texts[raw + 1]);
}

static QString hostEncoded(const std::optional<QString>& text) {
  if (!text) return {};
  return QString::fromLatin1(QUrl::toPercentEncoding(*text, "!$&'()*+,;=:[]"));
}

QString DataStaticManager::reportedFilePath() {
  return orbRedactLinks(PlayInfo::filePath.value_or(QString()));
}

QString DataStaticManager::shortestText(double value) {
  QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
  if (std::isfinite(value) && !text.contains('.') && !text.contains('e'))
    text += QStringLiteral(".0");
  return text;
}

QString DataStaticManager::msText(double seconds) {
  const double ms = seconds * 1000.0;
  // An interval that does not fit a 64-bit count is reported as 0.
  if (!std::isfinite(ms) || std::fabs(ms) >= 9.2e18) return QStringLiteral("0");
  return QString::number(static_cast<qint64>(ms));
}

QVariantMap DataStaticManager::fileAttributes() const {
  return {{QStringLiteral("filename"), hostEncoded(PlayInfo::fileName)},
          {QStringLiteral("filesize"), QString::number(PlayInfo::fileSize)},
          {QStringLiteral("filetime"), shortestText(PlayInfo::duration)}};
}

QVariantMap DataStaticManager::playerStateAttributes() const {
  MainWindowController* c = mainController();
  return {{QStringLiteral("is_miniwindow"),
           c && c->isInMiniMode() ? QStringLiteral("yes") : QStringLiteral("no")},
          {QStringLiteral("is_hardware_acc"),
           PlayInfo::isHardwareAccelerate ? QStringLiteral("yes") : QStringLiteral("no")},
          {QStringLiteral("rendertype"),
           PlayInfo::isMetal ? QStringLiteral("Metal") : QStringLiteral("OpenGL")}};
}

QVariantMap DataStaticManager::styleFilterAttributes() const {
  QVariantMap map{{QStringLiteral("is_stylefilter"),
                   PlayInfo::filterId != 0 ? QStringLiteral("yes") : QStringLiteral("no")}};
  if (PlayInfo::filterId != 0)
    map.insert(QStringLiteral("stylefilter_id"), QString::number(PlayInfo::filterId));
  return map;
}

QVariantMap DataStaticManager::userAttributes() const {
  return {{QStringLiteral("is_login"), isLogin()},
          {QStringLiteral("is_vip"), isVip()},
          {QStringLiteral("gcid"), PlayInfo::gcid},
          {QStringLiteral("source"), sourceString()}};
}

double DataStaticManager::secondsSince(const QDateTime& from) const {
  return from.msecsTo(services_.now()) / 1000.0;
}

// ---- Lifetime events -----------------------------------------------------

void DataStaticManager::appStartupFrom(int launchSource) {
  const std::optional<QVariantMap> info = services_.mainBundleInfo();
  if (!info) return;
  bisFirstStartup = services_.isFirstLaunch();
  services_.finishFirstLaunch();
  const QVariant from = info->value(QStringLiteral("InstallationFrom"), QStringLiteral("Official"));
  const QString installationFrom = from.toString();
  QString channel = QStringLiteral("wyv_guanwang");
  if (installationFrom == QLatin1String("MAS"))
    channel = QStringLiteral("appstore");
  else if (installationFrom == QLatin1String("Skarvel"))
    channel = QStringLiteral("client");
  if (bisFirstStartup) {
    send(Path::L1, kInstall, QStringLiteral("install"),
         QVariantMap{{"channel", channel},
                     {"type", "offline"},
                     {"result", "success"},
                     {"errorcode", QString()}});
  }
  static const char* const sources[] = {"client", "clickfile", "clickicon"};
  if (launchSource >= 0 && launchSource <= 2)
    startFrom = QString::fromLatin1(sources[launchSource]);
  const QVariant nontrace = services_.userDefault(QStringLiteral("isNontraceKey"));
  const bool noSign = nontrace.typeId() == QMetaType::Bool
                          ? nontrace.toBool()
                          : (nontrace.isValid() && nontrace.toInt() != 0);
  send(Path::L1, kStartupExit, QStringLiteral("startup"),
       QVariantMap{{"startup_from", startFrom.value_or(QString())},
                   {"channelid", channel},
                   {"isfirststart", bisFirstStartup},
                   {"no_sign_play", noSign ? QStringLiteral("1") : QStringLiteral("0")}});
  setLaunchTime(services_.now());
}

void DataStaticManager::stat_startup_duration(int launchSource) {
  const QVariant value = services_.userDefault(QStringLiteral("startdurationkey"));
  if (value.typeId() != QMetaType::QDateTime) return;
  const double ms = std::fabs(value.toDateTime().msecsTo(services_.now()) / 1000.0 * 1000.0);
  send(Path::L1, kStartupExit, QStringLiteral("startup_duration"),
       QVariantMap{{"duration", QString::asprintf("%f", ms)},
                   {"is_load", launchSource == 1 ? QStringLiteral("yes") : QStringLiteral("no")}});
}

void DataStaticManager::dataStatic_client_effective_show() {
  send(Path::D, kStartupExit, QStringLiteral("client_effective_show"));
  windowShowTime_ = services_.now();
}

void DataStaticManager::dataStatic_window_show_endTime() {
  send(Path::D, kStartupExit, QStringLiteral("client_effective_time"),
       QVariantMap{{"time", msText(secondsSince(windowShowTime_))}});
}

void DataStaticManager::dataStatic_online_time() {
  if (onlineTimer_) onlineTimer_->dispose();
  onlineTimer_.reset();
  const double period = launchTime_ ? secondsSince(*launchTime_) : 0;
  send(Path::D, kStartupExit, QStringLiteral("startup_online_time"),
       QVariantMap{{"startup_from", startFrom ? QVariant(*startFrom) : QVariant()},
                   {"time", msText(period)}});
  setLaunchTime(services_.now());
}

void DataStaticManager::dataStatic_exitApp(const QString& exitType) {
  send(Path::D, kStartupExit, QStringLiteral("exit"), QVariantMap{{"exit_type", exitType}});
}

void DataStaticManager::setLaunchTime(std::optional<QDateTime> time) {
  launchTime_ = std::move(time);
  scheduleMidnightTimer();
}

void DataStaticManager::scheduleMidnightTimer() {
  if (!launchTime_) return;
  const QDateTime local = launchTime_->toLocalTime();
  const QDateTime midnight = local.date().startOfDay();
  // 86400 s less the time since midnight: also on daylight-saving days.
  const qint64 intervalMs = 86400LL * 1000 - midnight.msecsTo(local);
  if (onlineTimer_) onlineTimer_->dispose();
  onlineTimer_ = services_.scheduler->schedule(intervalMs, [this] { dataStatic_online_time(); });
}
