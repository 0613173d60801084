#include "Controller/CloudFileControls.h"

#include <QFileInfo>
#include <clocale>
#include <cmath>
#include <cstdlib>

#include "Popups/PopupItems.h"
#include "JVBasicService/FileType.h"
#include "JVPlayInfo/PlayInfo.h"
#include "JVPublic/Common.h"
#include "Main/VipPrivilegeManager.h"

namespace {

const CloudFile* cloudOf(const std::optional<FileKind>& kind) {
  return kind ? std::get_if<CloudFile>(&*kind) : nullptr;
}

bool isLocal(const std::optional<FileKind>& kind) {
  return kind && std::holds_alternative<LocalFile>(*kind);
}

QString mediaTitle(const DriveFileMedia& media,
                   const std::function<QString(const QString&)>& localized) {
  if (media.is_origin) return localized(QStringLiteral("player_control_resolution_original"));
  return media.media_name.value_or(QString());
}

// The speed setting as a single-precision number in the C locale; none when
// the text does not begin with one (leading white space included).
std::optional<float> parseFloat(const QString& text) {
  if (text.isEmpty() || text.front().isSpace()) return std::nullopt;
  const QByteArray bytes = text.toLatin1();
  locale_t c = newlocale(LC_NUMERIC_MASK, "C", nullptr);
  locale_t old = uselocale(c);
  char* end = nullptr;
  const float value = std::strtof(bytes.constData(), &end);
  uselocale(old);
  freelocale(c);
  // The whole text must be the number.
  if (end == bytes.constData() || *end != '\0') return std::nullopt;
  return value;
}

}  // namespace

void CloudFileControls::updateLocalCurrentFileKind() {
  if (PlayInfo::urlFrom != URLOpenFrom::local && PlayInfo::urlFrom != URLOpenFrom::onlineSite)
    return;
  VipPrivilegeManager& host = VipPrivilegeManager::shared();
  const std::optional<FileKind>& kind = host.currentFileKind();
  const LocalFile* local = kind ? std::get_if<LocalFile>(&*kind) : nullptr;
  const std::optional<QString>& path = PlayInfo::filePath;
  if (local && path && local->path == *path) return;
  if (!path && !local) return;
  // The setter keeps the last-play record of the file being replaced.
  host.setCurrentFileKind(FileKind(LocalFile{path.value_or(QString())}));
}

CloudFileControls::ClarityButton CloudFileControls::clarityButton(
    const std::optional<FileKind>& kind, const std::function<QString(const QString&)>& localized) {
  if (const CloudFile* cloud = cloudOf(kind)) {
    if (const auto media = cloud->file.media(cloud->resId)) {
      const size_t count = cloud->file.medias ? cloud->file.medias->size() : 0;
      return {mediaTitle(*media, localized), count >= 2};
    }
  }
  return {localized(QStringLiteral("player_control_resolution_original")), false};
}

QString CloudFileControls::speedButtonText(const QString& enginePercent) {
  const std::optional<float> percent = parseFloat(enginePercent);
  const double speed = percent ? static_cast<double>(*percent) / 100 : 0;
  return labelOf(videoSpeedTypeFromSpeed(speed));
}

std::vector<CloudFileControls::ClarityRow> CloudFileControls::clarityRows(
    const std::optional<FileKind>& kind, const std::function<QString(const QString&)>& localized) {
  std::vector<ClarityRow> rows;
  const CloudFile* cloud = cloudOf(kind);
  if (!cloud || !cloud->file.medias) return rows;
  for (const DriveFileMedia& media : *cloud->file.medias) {
    if (!media.is_visible) continue;
    rows.push_back({mediaTitle(media, localized), media.media_id == cloud->resId, media});
  }
  return rows;
}

bool CloudFileControls::chooseMedia(const DriveFileMedia& media, const DriveFileEntity& entity,
                                    CastManager* castingTo) {
  VipPrivilegeManager& host = VipPrivilegeManager::shared();
  const CloudFile* current = cloudOf(host.currentFileKind());
  const std::optional<QString> currentId = current ? current->resId : std::nullopt;
  // Without a cloud file there is no current media: any choice is new.
  if (current && media.media_id == currentId) return false;
  const QString fileId = entity.id.value_or(QString());
  const QString resId = media.media_id.value_or(QString());
  host.drivespan()->changeResolution(fileId, resId);
  // The new variant starts where the host's play record puts it.
  host.playFile(fileId, resId);
  if (castingTo) castingTo->setNeedReCastByResolutionSwitch(true);
  return true;
}

std::optional<qint64> CloudFileControls::takeLastPosition() {
  VipPrivilegeManager& host = VipPrivilegeManager::shared();
  const CloudFile* cloud = cloudOf(host.currentFileKind());
  if (!cloud || !cloud->file.id) return std::nullopt;
  auto& positions = host.lastCloudFilePlayPositionDic;
  const auto it = positions.find(*cloud->file.id);
  if (it == positions.end()) return std::nullopt;
  const double seconds = it->second;
  positions.erase(it);  // a remembered position is used once
  const double ms = seconds * 1000;
  // 2^63 itself does not fit; anything below it in magnitude does.
  if (!std::isfinite(ms) || std::fabs(ms) >= 9223372036854775808.0) {
    Common::log(QStringLiteral("seekToCloudFileLastPosition: unusable position dropped"));
    return std::nullopt;
  }
  return static_cast<qint64>(ms);
}

std::optional<qint64> CloudFileControls::seekToCloudFileLastPosition(PlayerEngine& engine) {
  const std::optional<qint64> ms = takeLastPosition();
  if (!ms) return std::nullopt;
  PlayInfo::startPosition = *ms;
  engine.setPosition(*ms, true);
  return ms;
}

std::optional<DrivePlayRecord> CloudFileControls::progressRecord(const DriveFileEntity& entity,
                                                                 double seconds, double duration) {
  const QString extension = entity.name ? QFileInfo(*entity.name).suffix() : QStringLiteral("mp4");
  // Only videos and media of at least ten minutes are worth resuming.
  if (!FileType::fileType(extension).isVideo() && duration < 600) return std::nullopt;
  DrivePlayRecord record;
  record.fileId = entity.id;
  record.file_name = entity.name;
  // Watched to the end: the next play starts from the beginning.
  record.play_seconds = seconds >= 0.95 * duration ? 0 : seconds;
  record.play_duration = duration;
  return record;
}

void CloudFileControls::reportCloudFileProgressEventWithFinish(PlayerEngine& engine,
                                                               bool finished) {
  VipPrivilegeManager& host = VipPrivilegeManager::shared();
  const CloudFile* cloud = cloudOf(host.currentFileKind());
  if (!cloud) return;
  double seconds = 0;
  double duration = 0;
  if (!finished) {
    seconds = static_cast<double>(engine.position() / 1000);
    duration = static_cast<double>(engine.duration() / 1000);
  }
  if (const auto record = progressRecord(cloud->file, seconds, duration))
    host.drivespan()->reportPlayRecord(*record);
}

CloudFileControls::Reaction CloudFileControls::hostReaction(HostEvent event,
                                                            const std::optional<FileKind>& kind,
                                                            bool windowAlive) {
  switch (event) {
    case HostEvent::disconnect:
      // Only a local file goes on without the host.
      return windowAlive && isLocal(kind) ? Reaction::nothing : Reaction::terminate;
    case HostEvent::logout:
      return windowAlive && cloudOf(kind) ? Reaction::terminate : Reaction::nothing;
    case HostEvent::login:
      return windowAlive && !isLocal(kind) ? Reaction::refresh : Reaction::nothing;
  }
  return Reaction::nothing;
}
