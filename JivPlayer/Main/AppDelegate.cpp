/*
 * Runs the application's start-up, opening and shutdown steps by calling ShellEnvironment in a
 * fixed order and posting notifications for the window to act on. The will-finish step prepares
 * the shared event tracker; the did-finish step then attaches the observer that forwards tracked
 * events, sends the first event, and starts the services. Files opened from outside collect in a
 * pending list and set the launch source, which the did-finish step reports, so files given at
 * launch must be passed in before it runs. The object has to be owned by a shared_ptr, because it
 * hands out shared and weak references to itself.
 */
#include "Main/AppDelegate.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <atomic>

#include "Main/PlayRequest.h"
#include "JVPlayInfo/PlayInfo.h"
#include "JVTrack/TrackEventHelper.h"
#include "Main/MainController.h"
#include "Main/ShellNotifications.h"
#include "Main/SubtitleHostEnvironment.h"
#include "ShellSettings.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"

namespace {

// One flag for the whole process, not one per delegate: a second delegate does not hand over the
// video control again.
std::atomic<bool> gVideoControlSet{false};

// A dictionary as the event observer's trace line shows it.
QString describe(const std::optional<ShellEnvironment::TextMap>& data) {
  // A missing dictionary and an empty one print the same. Otherwise the entries come out in key
  // order, since TextMap is a sorted map: b=2 and a=1 give ["a": "1", "b": "2"].
  if (!data || data->empty()) return QStringLiteral("[:]");
  QStringList parts;
  // The two-argument form of arg() fills both places at once, so a key that itself contains %2 is
  // not expanded again.
  for (const auto& [key, value] : *data) parts << QStringLiteral("\"%1\": \"%2\"").arg(key, value);
  return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

}  // namespace

AppDelegate::AppDelegate(std::shared_ptr<ShellEnvironment> environment)
    : env_(std::move(environment)) {}

void AppDelegate::resetVideoControlOnceForTesting() { gVideoControlSet = false; }

void AppDelegate::applicationWillFinishLaunching() {
  env_->ignoreSigpipe();
  env_->registerDefaults();
  env_->transformProcessType(env_->isApplicationHidden());
  env_->installUrlEventHandler();
  const std::optional<bool> reachable = env_->reachable();
  // The tracker needs its path and ids before the did-finish step tracks the first event. An
  // unknown network state counts as unreachable here.
  TrackEventHelper::shared().prepare(
      {{QStringLiteral("pid"), env_->peerId()},
       {QStringLiteral("version"), env_->appVersion()},
       {QStringLiteral("path"), env_->appStorePath() + QStringLiteral("/qjstat")},
       {QStringLiteral("status"), reachable.value_or(false)}});
  // Tests whether a state is known, not whether it is true: a monitor that reports false is still
  // started, so that a later change reaches the tracker.
  if (reachable) {
    env_->startReachability(
        [](bool status) { TrackEventHelper::shared().changeNetworkStatus(status); });
  }
}

void AppDelegate::applicationDidFinishLaunching(const QStringList& arguments) {
  env_->turnCrashGuardOn();
  installSubtitleHostEnvironment();
  // Without a secret the reporter is not started; the observer still is.
  if (const std::optional<QString> secret = env_->appSecret()) env_->startReporter(*secret);
  // The callbacks below capture the environment rather than the delegate, so they stay valid if
  // they outlive it.
  std::shared_ptr<ShellEnvironment> env = env_;
  // Must come before the track() call below, or the first event would be neither traced nor
  // forwarded.
  TrackEventHelper::shared().setEventObserver(
      [env](TrackEvent::Name name, const QString& attribution,
            const std::optional<TrackEventHelper::TextMap>& data) {
        const QString raw = TrackEvent::rawValue(name);
        env->trace(QStringLiteral("[Report]: name:") + raw + QStringLiteral(" attribute: ") +
                       attribution + QStringLiteral(", data: ") + describe(data),
                   QStringLiteral("applicationDidFinishLaunching(_:)"));
        // The analytics name joins event and attribution with a slash, as in
        // "revari_startup_exit/systemInfo".
        env->sendAnalyticsEvent(raw + QLatin1Char('/') + attribution, data);
      });
  TrackEventHelper::shared().track(
      TrackEvent::Name::startupExit, QStringLiteral("systemInfo"),
      QVariantMap{{QStringLiteral("os_version"), env_->osVersion()},
                  {QStringLiteral("peerId"), env_->peerId()},
                  {QStringLiteral("isAppleSilicon"), env_->isAppleSilicon()}});

  if (!arguments.isEmpty()) {
    const QString function = QStringLiteral("applicationDidFinishLaunching(_:)");
    for (const QString& argument : arguments) {
      env_->trace(QStringLiteral("applicationDidFinishLaunching argument = ") + argument, function);
    }
    env_->trace(
        QStringLiteral("applicationDidFinishLaunching strVideoFilePath = ") + arguments.last(),
        function);
    if (arguments.last().startsWith(QLatin1String("http"))) {
      jv::NotificationCenter::defaultCenter().post(ShellNotifications::initVideoFile);
    }
  }

  // Passes this object as the configuration provider; shared_from_this() throws if no shared_ptr
  // owns it. The defaults are registered again on completion, whatever result it reports.
  env_->setupAppConfigService(shared_from_this(), clientUUID(), QStringLiteral("external"),
                              [env](bool) { env->registerDefaults(); });
  env_->appStartupFrom(launchSource_);
  env_->statStartupDuration(launchSource_);
  env_->clientEffectiveShow();
  env_->updateOldPlayHistoryDatas();
  env_->downloadServiceSetup(env_->appStorePath());
  // exchange() sets the flag and returns its old value in one step, so just the first caller gets
  // in.
  if (!gVideoControlSet.exchange(true)) {
    env_->setVideoControl();
    env_->subscribeVodObservers();
  }
  // There is no Touch Bar on Linux: its customisation item is never added.
  if (MainWindowController* controller = mainController()) {
    controller->registerDistributedNotificationCenter();
    controller->setPlayerDirectoryCacheConfig();
    controller->setPlayerLogDir(engineLogFolder());
  }
  env_->requestUserAttention();
  env_->activateIgnoringOtherApps();
}

void AppDelegate::handleEvent(const std::optional<QString>& url) {
  // An event without a textual URL has nothing to play.
  if (!url) return;
  env_->trace(QStringLiteral("handleEvent = ") + *url,
              QStringLiteral("handleEvent(_:withReplyEvent:)"));
  env_->resolveFile(*url);
}

// Each call schedules its own post, and the first one due takes all the files gathered so far.
// With calls at 0 and 50 ms, the post at 100 ms carries both lists and the one at 150 ms an empty
// list.
void AppDelegate::openFiles(const QStringList& paths, std::optional<qint64> arrivedAtMs) {
  launchSource_ = 1;
  PlayInfo::videoSource = PlaySource::managerRelate;
  pendingOpenedFiles_ << paths;
  constexpr qint64 kGatherMs = 100;
  jv::rx::Scheduler& scheduler = env_->scheduler();
  // An arrival time in the future counts as no wait. Files that arrived 60 ms ago wait 40 ms more;
  // those from 250 ms ago are posted on the scheduler's next turn.
  const qint64 waited = arrivedAtMs ? std::max<qint64>(0, scheduler.nowMs() - *arrivedAtMs) : 0;
  // A weak reference, so that a pending post does not keep the delegate alive; if it is gone, the
  // files are dropped.
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  scheduler.schedule(std::max<qint64>(0, kGatherMs - waited), [weak] {
    std::shared_ptr<AppDelegate> self = weak.lock();
    if (!self) return;
    const QStringList posted = std::exchange(self->pendingOpenedFiles_, {});
    jv::NotificationCenter::defaultCenter().post(ShellNotifications::doubleClickLocalFile, posted);
  });
}

void AppDelegate::openMediaUrl(const QString& url) {
  if (url.isEmpty()) return;
  PlayRequest open;
  open.url = url;
  // An address given for opening, outside the player's own address box.
  open.playSource = PlaySource::openUrl;
  open.urlFrom = URLOpenFrom::onlineSite;
  // The request is captured by value and the delegate not at all, so the post works even after the
  // delegate is gone.
  env_->scheduler().schedule(0, [open] {
    jv::NotificationCenter::defaultCenter().post(ShellNotifications::setVideoNewUrl,
                                                 QVariant::fromValue(open));
  });
}

bool AppDelegate::applicationShouldHandleReopen() {
  env_->clientEffectiveShow();
  jv::NotificationCenter::defaultCenter().post(ShellNotifications::showWindow);
  return true;
}

void AppDelegate::applicationDidUnhide() {
  jv::NotificationCenter::defaultCenter().post(ShellNotifications::showWindow);
}

bool AppDelegate::applicationShouldTerminateAfterLastWindowClosed() {
  env_->windowShowEndTime();
  return false;
}

void AppDelegate::applicationWillTerminate() {
  jv::NotificationCenter::defaultCenter().post(ShellNotifications::applicationExit);
  env_->setAccessoryActivationPolicy();
}

std::vector<AppDelegate::Attachment> AppDelegate::attachmentsForCrashReport() const {
  // A local copy, so removing keys does not touch the stored settings. Only the listed top-level
  // names are left out; everything else goes into the report.
  QJsonObject defaults = env_->allDefaults();
  for (const char* secret : {"appKey", "clientId", "secretKey", "engineAppKey", "statProductKey"})
    defaults.remove(QLatin1String(secret));
  std::vector<Attachment> attachments{{QStringLiteral("defaults.txt"),
                                       QJsonDocument(defaults).toJson(QJsonDocument::Indented),
                                       QStringLiteral("text/plain")}};
  if (const std::optional<QByteArray> events = env_->eventsLogData();
      events && !events->isEmpty()) {
    attachments.push_back({QStringLiteral("events.txt"), *events, QStringLiteral("text/plain")});
  }
  return attachments;
}

QString AppDelegate::reservedText() const { return {}; }

std::optional<QString> AppDelegate::userId() const { return env_->currentUserId(); }

QString AppDelegate::peerId() const { return env_->peerId(); }

// The 32 lowercase hex digits of the MD5 of the peer id, so it changes only when the peer id does.
QString AppDelegate::deviceId() const {
  return QString::fromLatin1(
      QCryptographicHash::hash(peerId().toUtf8(), QCryptographicHash::Md5).toHex());
}

QString AppDelegate::appVersion() const { return env_->appVersion(); }

QString AppDelegate::buildVersion() const {
  const QString build = env_->buildVersion();
  return build.isEmpty() ? QStringLiteral("unknown") : build;
}

QString AppDelegate::configDirectory() const { return jv::Paths::playerSupportDirectory(); }

QString AppDelegate::clientUUID() { return QStringLiteral(JV_CLIENT_UUID); }

QString AppDelegate::engineLogFolder() {
  // Joined without a separator: the support directory's path already ends in a slash.
  return jv::Paths::playerSupportDirectory() + QStringLiteral("OrbPlayerLog");
}
