/*
 * Ranks the medias of a cloud file by resolution and picks one of them.
 * resolveResolutionPreference either stores the resolution of the visible media the host named, or
 * reads the stored name back and lets preferredMedia choose by exact match, then nearest rank,
 * then default flag, then list order. Enum value, table position and rank are the same number, so
 * a larger rank means a lower resolution.
 */
#include "bridge/Drivespan/ResolutionRatio.h"

#include <algorithm>
#include <array>

#include "JVLogger/GlobalLoggers.h"
#include "platform/DefaultsStore.h"

namespace jv::bridge {
namespace {

// Indexed by the enum's value, so both orders must change together.
constexpr std::array<const char*, 9> kRawValues = {"Original", "4K",   "2K",   "1080P", "720P",
                                                   "480P",     "360P", "240P", ""};

}  // namespace

const std::vector<ResolutionRatio>& allResolutionRatios() {
  static const std::vector<ResolutionRatio> all = {
      ResolutionRatio::_ORIGINAL, ResolutionRatio::_4K,   ResolutionRatio::_2K,
      ResolutionRatio::_1080P,    ResolutionRatio::_720P, ResolutionRatio::_480P,
      ResolutionRatio::_360P,     ResolutionRatio::_240P, ResolutionRatio::empty};
  return all;
}

const char* rawValue(ResolutionRatio ratio) { return kRawValues[static_cast<std::size_t>(ratio)]; }

std::optional<ResolutionRatio> resolutionRatioFrom(const std::string& raw) {
  for (std::size_t i = 0; i < kRawValues.size(); ++i) {
    if (raw == kRawValues[i]) return static_cast<ResolutionRatio>(i);
  }
  return std::nullopt;
}

// The origin flag is tested before the name: an origin named "1080P" ranks 0, not 3.
std::optional<int> resolutionRank(const DriveFileMedia& media) {
  if (media.is_origin) return 0;
  auto ratio = resolutionRatioFrom(media.media_name.value_or(""));
  if (!ratio) return std::nullopt;
  return static_cast<int>(*ratio);
}

// Empty only when no media is visible; otherwise the last resort is the first visible one.
std::optional<DriveFileMedia> DriveFileEntity::preferredMedia(const std::string& preference) const {
  if (!medias) return std::nullopt;
  std::vector<const DriveFileMedia*> visible;
  for (const DriveFileMedia& m : *medias) {
    if (m.is_visible) visible.push_back(&m);
  }
  if (visible.empty()) return std::nullopt;
  if (!preference.empty()) {
    for (const DriveFileMedia* m : visible) {
      // One pass tests name and origin flag together, so for "Original" the earlier list entry
      // wins, whichever way it matches.
      if (m->media_name == preference || (preference == "Original" && m->is_origin)) return *m;
    }
    // A preference without a rank, such as "1080p", goes straight on to the default media.
    if (auto wanted = resolutionRatioFrom(preference)) {
      const int r = static_cast<int>(*wanted);
      // Closest lower first, then closest higher; equal ranks keep list order.
      const DriveFileMedia* lower = nullptr;
      const DriveFileMedia* higher = nullptr;
      for (const DriveFileMedia* m : visible) {
        const auto rank = resolutionRank(*m);
        if (!rank) continue;
        // For "720P" (rank 4), medias of rank 3, 5 and 6 give lower = 5 and higher = 3, and 5 is
        // returned. Rank 4 itself can't occur here, as it would have matched exactly above.
        // Dereferencing the rank of lower or higher is valid because only ranked medias are stored
        // there.
        if (*rank > r && (!lower || *rank < *resolutionRank(*lower))) lower = m;
        if (*rank < r && (!higher || *rank > *resolutionRank(*higher))) higher = m;
      }
      if (lower) return *lower;
      if (higher) return *higher;
    }
  }
  for (const DriveFileMedia* m : visible) {
    if (m->is_default) return *m;
  }
  return *visible.front();
}

// Unlike preferredMedia this also finds invisible medias, and without a default it returns nothing
// rather than the first entry.
std::optional<DriveFileMedia> DriveFileEntity::media(
    const std::optional<std::string>& mediaId) const {
  if (!medias || medias->empty()) return std::nullopt;
  if (mediaId && !mediaId->empty()) {
    for (const DriveFileMedia& m : *medias) {
      if (m.media_id == *mediaId) return m;
    }
  }
  for (const DriveFileMedia& m : *medias) {
    if (m.is_default) return m;
  }
  return std::nullopt;
}

FileKind resolveResolutionPreference(const FileKind& kind) {
  if (!kind.isCloud()) return kind;
  const auto& [entity, resId] = kind.asCloud();
  DefaultsStore& defaults = DefaultsStore::standard();
  const QString key = QString::fromLatin1(kPlayerResolutionKey);
  if (resId && !resId->empty()) {
    if (entity.medias) {
      for (const DriveFileMedia& m : *entity.medias) {
        // An invisible media counts as not found, so the remembered resolution decides instead.
        if (m.media_id != *resId || !m.is_visible) continue;
        if (m.is_origin) {
          defaults.set(key, QStringLiteral("Original"));
        } else if (m.media_name) {
          defaults.set(key, QString::fromStdString(*m.media_name));
        } else {
          // Without a name there is nothing to remember; the earlier value goes too, so it no
          // longer steers later files.
          defaults.remove(key);
        }
        return kind;
      }
    }
    logger().debug(QStringLiteral("resolveResolutionPreference: resId [") +
                   QString::fromStdString(*resId) +
                   QStringLiteral("] not found or not visible, falling back"));
  }
  const auto preference = defaults.string(key);
  // This also discards a resId that matched no visible media.
  if (!preference) return FileKind::cloud(entity, std::nullopt);
  const auto chosen = entity.preferredMedia(preference->toStdString());
  if (!chosen) return FileKind::cloud(entity, std::nullopt);
  logger().debug(QStringLiteral("resolveResolutionPreference: matched preferred [") + *preference +
                 QStringLiteral("] -> media_id [") +
                 QString::fromStdString(chosen->media_id.value_or("")) + QStringLiteral("]"));
  return FileKind::cloud(entity, chosen->media_id);
}

}  // namespace jv::bridge
