/*
 * Carries calls between the shell and the Drivespan facade, turning Qt records into the bridge's
 * standard ones and back. Commands from the host enter through HostCommandDelegate, which looks up
 * the manager and passes them on; requests from the shell leave through DrivespanHostBridge, and
 * answers return through the callbacks given to the facade. The one piece of state shared with
 * those callbacks is a counter of player events still being handed over. At shutdown
 * finishPendingEvents waits for that counter to reach zero, so it has to be called after the last
 * event was sent.
 */
#include "Main/DrivespanHostBridge.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QThread>

#include "JVBasicService/LocalizableLanguage.h"
#include "JVBasicService/LocalizableManager.h"
#include "JVPublic/Common.h"
#include "JVTheme/ThemeColorManager.h"
#include "Main/VipPrivilegeManager.h"
#include "bridge/transport/json_text.h"

namespace bridge = jv::bridge;

namespace {

// Keeps the difference between no text and an empty one: nullopt stays nullopt, while "" becomes a
// present, empty QString.
std::optional<QString> shellText(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return QString::fromStdString(*text);
}

DriveFileMedia shellMedia(const bridge::DriveFileMedia& media) {
  DriveFileMedia out;
  out.media_id = shellText(media.media_id);
  out.media_name = shellText(media.media_name);
  // The link is created only when the bridge has one, so a media without a link can be told from
  // one whose url is missing.
  if (media.link)
    out.link = DriveFileLink{shellText(media.link->url), shellText(media.link->token)};
  out.is_default = media.is_default;
  out.is_origin = media.is_origin;
  out.is_visible = media.is_visible;
  return out;
}

DriveFileEntity shellEntity(const bridge::DriveFileEntity& entity) {
  DriveFileEntity out;
  out.id = shellText(entity.id);
  out.parent_id = shellText(entity.parent_id);
  out.name = shellText(entity.name);
  out.hash = shellText(entity.hash);
  out.thumbnail_link = shellText(entity.thumbnail_link);
  if (entity.medias) {
    // Created before the loop so that an empty list stays an empty list; without this it would
    // look the same as no list at all.
    out.medias.emplace();
    for (const bridge::DriveFileMedia& m : *entity.medias) out.medias->push_back(shellMedia(m));
  }
  return out;
}

}  // namespace

FileKind shellFileKind(const bridge::FileKind& kind) {
  if (kind.isLocal()) return LocalFile{QString::fromStdString(kind.asLocal().path)};
  // Anything not local is read as cloud, so a further kind added to the bridge would need its own
  // branch before this line.
  const bridge::FileKind::Cloud& cloud = kind.asCloud();
  return CloudFile{shellEntity(cloud.file), shellText(cloud.resId)};
}

DriveUserInfo shellUserInfo(const bridge::DriveUserInfo& user) {
  return DriveUserInfo{shellText(user.userId), user.isVip};
}

// Converts by writing the JSON as text and letting Qt parse it. A value that cannot be written
// gives an empty map, and so does one that is not a JSON object, such as an array.
QVariantMap shellParams(const Json::Value& params) {
  const std::optional<std::string> text = bridge::writeJson(params);
  if (!text) return {};
  return QJsonDocument::fromJson(QByteArray::fromStdString(*text)).toVariant().toMap();
}

QString bridgeErrorText(const bridge::BridgeError& error) {
  QString text = QStringLiteral("Error Domain=%1 Code=%2")
                     .arg(QString::fromStdString(error.domain))
                     .arg(error.code);
  if (!error.message.empty())
    text += QStringLiteral(" \"%1\"").arg(QString::fromStdString(error.message));
  return text;
}

// Both arguments are functions called anew for each command, not once here. The manager therefore
// need not exist yet when the delegate is built.
HostCommandDelegate::HostCommandDelegate(Manager manager, AppInfo appInfo)
    : manager_(std::move(manager)), appInfo_(std::move(appInfo)) {}

bridge::PlayerAppInfo HostCommandDelegate::playerAppInfo() {
  // Raw value 0 is the dark theme; every other value is reported as light.
  const bool dark = ThemeColorManager::shard().appTheme.rawValue() == 0;
  return bridge::PlayerAppInfo(
      Common::shared().getMainVersion().toStdString(),
      Common::shared().getBuildVersion().toStdString(), std::string("mjalrp_225"),
      LocalizableManager::systemLanguage().toStdString(),
      localizable_language::accept_language(LocalizableManager::currentLanguage()).toStdString(),
      std::string(dark ? "dark" : "light"));
}

bridge::PlayerAppInfo HostCommandDelegate::getPlayerAppInfo() { return appInfo_(); }

bool HostCommandDelegate::playFile(const bridge::FileKind& kind, double position, bool flag,
                                   const bridge::DriveUserInfo& userInfo) {
  return manager_().playFile(shellFileKind(kind), position, flag, shellUserInfo(userInfo));
}

void HostCommandDelegate::playClose() { manager_().playClose(); }

void HostCommandDelegate::onDriveEvent(bridge::DriveEventType type, const Json::Value& params) {
  // The event type crosses by its number, so the two enums must keep equal values; renumbering one
  // would silently turn an event into another.
  manager_().onDriveEvent(static_cast<DriveEventType>(static_cast<int>(type)), shellParams(params));
}

void HostCommandDelegate::driveDidConnect() { manager_().driveDidConnect(); }

void HostCommandDelegate::driveDidDisconnect() { manager_().driveDidDisconnect(); }

// The facade is built from delegate_, not from the parameter, which has been moved from by then.
// This relies on delegate_ being declared before facade_ in the class.
DrivespanHostBridge::DrivespanHostBridge(std::shared_ptr<bridge::DrivespanDelegate> delegate,
                                         bridge::DrivespanEnvironment environment)
    : delegate_(std::move(delegate)),
      facade_(bridge::Drivespan::create(delegate_, std::move(environment))) {}

void DrivespanHostBridge::resolveFile(const QString& url) {
  facade_->resolveFile(url.toStdString());
}

void DrivespanHostBridge::onPlayerEvent(PlayerEventType type) {
  // Counted before the hand-over: if the callback ran first, the counter would drop below zero and
  // finishPendingEvents could return too early.
  pendingEvents_->fetch_add(1);
  facade_->onPlayerEvent(static_cast<bridge::PlayerEventType>(static_cast<int>(type)),
                         [pending = pendingEvents_] { pending->fetch_sub(1); });
}

void DrivespanHostBridge::playCloudFile(const QString& fileId, const QString& resId,
                                        PlayDone done) {
  std::optional<std::string> res;
  if (!resId.isNull()) res = resId.toStdString();
  // An empty done is allowed and drops the answer. Otherwise a value means the host answered, even
  // if it answered false, and nullopt means the call failed, with the reason in the second
  // argument. Nothing here switches threads before calling done.
  facade_->playCloudFile(fileId.toStdString(), std::move(res), [done](bridge::Result<bool> r) {
    if (!done) return;
    if (r.ok()) {
      done(r.value(), QString());
    } else {
      done(std::nullopt, bridgeErrorText(r.error()));
    }
  });
}

namespace {
std::optional<std::string> stdText(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  return text->toStdString();
}
}  // namespace

void DrivespanHostBridge::getPlaylist(const QString& fileId, PlaylistDone done) {
  facade_->getPlaylist(fileId.toStdString(),
                       [done](bridge::Result<std::vector<bridge::DriveFileEntity>> r) {
                         if (!done) return;
                         if (!r.ok()) {
                           done(std::nullopt, bridgeErrorText(r.error()));
                           return;
                         }
                         std::vector<DriveFileEntity> files;
                         for (const bridge::DriveFileEntity& entity : r.value())
                           files.push_back(shellEntity(entity));
                         done(std::move(files), QString());
                       });
}

void DrivespanHostBridge::reportPlayRecord(const DrivePlayRecord& record) {
  facade_->reportPlayRecord(bridge::DrivePlayRecord(stdText(record.fileId),
                                                    stdText(record.file_name), record.play_seconds,
                                                    record.play_duration));
}

void DrivespanHostBridge::changeResolution(const QString& fileId, const QString& resId) {
  // Both ids are sent as texts, so a null resId arrives as an empty one here, unlike in
  // playCloudFile.
  facade_->changeResolution(bridge::DriveResolutionInfo(fileId.toStdString(), resId.toStdString()));
}

void DrivespanHostBridge::finishPendingEvents(std::chrono::milliseconds bound) {
  // The hand-over to the host finishes on the main thread, whose loop has
  // ended: its tasks are run here.
  QDeadlineTimer deadline(bound);
  // Ends when the counter reaches zero or the time is up, and does not tell the caller which. A
  // bound of zero returns at once.
  while (pendingEvents_->load() > 0 && !deadline.hasExpired()) {
    if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // The pause keeps the loop from spinning at full load when there are no events to run or no
    // application object.
    QThread::msleep(2);
  }
}

std::shared_ptr<HostBridge> makeDrivespanHostBridge() {
  // The manager is fetched inside the function, so making the bridge does not itself touch the
  // shared instance.
  return std::make_shared<DrivespanHostBridge>(std::make_shared<HostCommandDelegate>(
      []() -> VipPrivilegeManager& { return VipPrivilegeManager::shared(); }));
}
