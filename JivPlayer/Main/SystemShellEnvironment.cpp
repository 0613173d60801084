// The player's own services behind the application delegate.
#include <signal.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkInformation>
#include <QWidget>

#include "JVBasicService/NSProcessInfo.h"
#include "JVConfigService/AppConfigService.h"
#include "JVDownloadService/DownloadService.h"
#include "JVDownloadService/VideoControlDelegate.h"
#include "JVLogger/GlobalLoggers.h"
#include "JVLogger/LocalEventsRecord.h"
#include "JVLogger/Logger.h"
#include "JVPublic/Common.h"
#include "JVPublic/Preference.h"
#include "Main/AppDelegate.h"
#include "Main/CrashReporter.h"
#include "Main/DataStaticManager.h"
#include "Main/MainController.h"
#include "Main/VipPrivilegeManager.h"
#include "platform/BuildInfo.h"
#include "platform/DefaultsStore.h"
#include "platform/Paths.h"
#include "platform/PrivateFiles.h"
#include "platform/orbplayer/OrbPlayerMac.h"

// Info is the lowest level on by default, so the debug lines of trace() stay silent until a
// logging rule enables them.
Q_LOGGING_CATEGORY(lcShell, "jivplayer.shell", QtInfoMsg)

namespace {

// Only an online wired or WiFi link counts. A machine online over a cellular medium, or one whose
// medium is unknown, gets false, as does a missing backend.
bool reachableOverLan(QNetworkInformation* info) {
  if (!info || info->reachability() != QNetworkInformation::Reachability::Online) return false;
  const auto medium = info->transportMedium();
  return medium == QNetworkInformation::TransportMedium::Ethernet ||
         medium == QNetworkInformation::TransportMedium::WiFi;
}

// Implements the shell's service interface mostly by forwarding to shared singletons, so it holds
// almost no state itself. Steps that have no counterpart here are overridden with empty bodies so
// that the start-up sequence can still call them.
class SystemShellEnvironment : public ShellEnvironment {
 public:
  // With the signal ignored, a write to a closed pipe or socket fails with EPIPE instead of ending
  // the process.
  void ignoreSigpipe() override { ::signal(SIGPIPE, SIG_IGN); }
  void registerDefaults() override { Pref::shared().registerDefaults(); }
  bool isApplicationHidden() override { return false; }
  // Linux has no foreground/background application switch.
  void transformProcessType(bool) override {}
  // URLs arrive as arguments or through the single-instance socket.
  void installUrlEventHandler() override {}
  QString peerId() override { return Common::shared().getPeerId(); }
  QString appVersion() override { return Common::shared().getAppVersion(); }
  QString appStorePath() override { return Common::shared().appStorePath(); }
  // Three answers: none when no network backend can be loaded, otherwise whether a LAN link is
  // online. The first call loads the backend, and later calls find the instance and skip the
  // loading.
  std::optional<bool> reachable() override {
    if (!QNetworkInformation::instance() && !QNetworkInformation::loadDefaultBackend())
      return std::nullopt;
    QNetworkInformation* info = QNetworkInformation::instance();
    if (!info) return std::nullopt;
    return reachableOverLan(info);
  }
  // Uses the backend that reachable() loads and does not load one itself. Call reachable() first:
  // without an instance nothing is connected and `onChange` is never called.
  void startReachability(std::function<void(bool)> onChange) override {
    QNetworkInformation* info = QNetworkInformation::instance();
    if (!info) return;
    // The state is read again at each signal, so the callback gets the combined answer and not the
    // signal's own value. It may get the same answer twice in a row.
    auto notify = [info, onChange] { onChange(reachableOverLan(info)); };
    // Both signals are needed because the answer depends on both values. Going from WiFi to
    // cellular while staying online changes only the medium, yet turns the answer from true to
    // false.
    QObject::connect(info, &QNetworkInformation::reachabilityChanged, info, notify);
    QObject::connect(info, &QNetworkInformation::transportMediumChanged, info, notify);
  }
  void turnCrashGuardOn() override {}
  std::optional<QString> appSecret() override {
    return Preference::string(Preference::Key::appSecretKey);
  }
  // The argument is not used. Until this has run, sendAnalyticsEvent() drops its events.
  void startReporter(const QString&) override {
    analyticsStarted_ = true;
    CrashReporter::install();
  }
  // The analytics client keeps its events in the logs folder; nothing is sent.
  void sendAnalyticsEvent(const QString& name, const std::optional<TextMap>& properties) override {
    // Events sent before startReporter() are lost, not queued.
    if (!analyticsStarted_) return;
    const QString folder = jv::Paths::logsDirectory() + QStringLiteral("/JivPlayer/Analytics");
    if (!jv::makePrivateFolder(folder)) return;  // the events are the user's alone
    // One compact JSON object per line, for example {"name":"open","properties":{"from":"menu"}}.
    // Without properties that key is left out, while an empty map still writes an empty object.
    QJsonObject line{{"name", name}};
    if (properties) {
      QJsonObject props;
      for (const auto& [k, v] : *properties) props.insert(k, v);
      line.insert("properties", props);
    }
    // Compact output has no line breaks of its own, so the newline added here is the only
    // separator and the file can be read line by line.
    jv::appendToPrivateFile(folder + QStringLiteral("/events.jsonl"),
                            QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
  }
  QString osVersion() override { return NSProcessInfo::systemVersion(); }
  bool isAppleSilicon() override { return NSProcessInfo::isAppleSilicon(); }
  void trace(const QString& message, const QString& function) override {
    logger().trace(message, {{QStringLiteral("function"), function}});
    // Also under Qt's logging rules ("jivplayer.shell.debug=true"), so a
    // developer can follow the start-up on the terminal.
    qCDebug(lcShell).noquote() << message;
  }
  void setupAppConfigService(std::shared_ptr<AppConfigProvider> provider, const QString& uuid,
                             const QString& environment,
                             std::function<void(bool)> completion) override {
    AppConfigService::setupAppConfigService(std::move(provider), uuid, environment,
                                            std::move(completion));
  }
  void appStartupFrom(int source) override { DataStaticManager::shared().appStartupFrom(source); }
  void statStartupDuration(int source) override {
    DataStaticManager::shared().stat_startup_duration(source);
  }
  void clientEffectiveShow() override {
    DataStaticManager::shared().dataStatic_client_effective_show();
  }
  void windowShowEndTime() override {
    DataStaticManager::shared().dataStatic_window_show_endTime();
  }
  void updateOldPlayHistoryDatas() override { Common::shared().updateOldPlayHistoryDatas(); }
  void downloadServiceSetup(const QString& path) override {
    // The engine starts when a cloud play first asks for it.
    DownloadService::shared().setupOnFirstUse(path);
  }
  void setVideoControl() override {
    OrbPlayerMac::setVideoControl(std::make_shared<VideoControlDelegate>());
  }
  void subscribeVodObservers() override {
    // Each subscription moves into the service's bag, which keeps it after this method returns.
    // The loop variable is taken by value so that it can be moved from.
    for (jv::rx::Disposable d : DownloadService::shared().subscribeVodObservers()) {
      DownloadService::shared().disposeBag.insert(std::move(d));
    }
  }
  void requestUserAttention() override {
    // The controller or its window may not exist yet, in which case the request is dropped. The
    // alert lasts 1000 ms, and Qt shows none for a window that is already active.
    if (MainWindowController* c = mainController(); c && c->window())
      QApplication::alert(c->window(), 1000);
  }
  void activateIgnoringOtherApps() override {
    // Does nothing before the main window exists.
    if (MainWindowController* c = mainController(); c && c->window()) c->window()->activateWindow();
  }
  void setAccessoryActivationPolicy() override {}
  void resolveFile(const QString& url) override {
    VipPrivilegeManager::shared().drivespan()->resolveFile(url);
  }
  QString buildVersion() override {
    // A build without a number gives an empty string, since this interface has no "none" here.
    return jv::BuildInfo::shared().buildNumber.value_or(QString());
  }
  std::optional<QString> currentUserId() override {
    return VipPrivilegeManager::shared().currentUserId();
  }
  QJsonObject allDefaults() override {
    return jv::DefaultsStore::standard().dictionaryRepresentation();
  }
  std::optional<QByteArray> eventsLogData() override {
    const QByteArray data = LocalEventsRecord::shared().logData();
    // An empty log is reported as none, so callers need only one check.
    if (data.isEmpty()) return std::nullopt;
    return data;
  }
  jv::rx::Scheduler& scheduler() override { return jv::rx::MainThreadScheduler::instance(); }

 private:
  // Set by startReporter() and never cleared, so recording stays on for the life of this object.
  bool analyticsStarted_ = false;
};

}  // namespace

std::shared_ptr<ShellEnvironment> makeSystemShellEnvironment() {
  return std::make_shared<SystemShellEnvironment>();
}
