#include "JVDataStatistics/DataStaticConstant.h"

#include <iterator>

namespace DataStaticConstant {

namespace {

// In enumerator order.
const char* const kActionNames[] = {
    "openFile",        "play",           "pause",         "mute",
    "unmute",          "updateVolume",   "setting",       "existSetting",
    "progress",        "miniMode",       "existMini",     "panorama",
    "filter",          "existFileter",   "fullScreen",    "existFullScreen",
    "selectHistory",   "deleteHistory",  "searchHistory", "showListHistory",
    "showThumHistory", "selectPanorama", "selectFilter",  "miniaturizeWindow",
    "playPre",         "playNext"};

const char* const kSettingNames[] = {"selectAudioTrack",
                                     "audioTrackOffset",
                                     "aspectRatio",
                                     "rotate",
                                     "speed",
                                     "selectSubtitle",
                                     "addSubtitle",
                                     "subtitleOffset",
                                     "subtitleFontName",
                                     "subtitleFontSize",
                                     "subtitlePosition",
                                     "frameEqualizerreset",
                                     "frameBrightness",
                                     "frameContrast",
                                     "frameSaturation",
                                     "frameGamma",
                                     "frameHue",
                                     "play_contral_type_entry",
                                     "play_conctol_suspension",
                                     "play_conctol_bottom",
                                     "meida_info",
                                     "default_player",
                                     "surround_sound",
                                     "no_sign_play",
                                     "auto_add",
                                     "playLoopMode"};

const char* const kSourceNames[] = {"button", "gesture", "shortCut", "touchBar"};

static_assert(std::size(kActionNames) == static_cast<size_t>(ActionId::playNext) + 1);
static_assert(std::size(kSettingNames) == static_cast<size_t>(SettingActionId::playLoopMode) + 1);
static_assert(std::size(kSourceNames) == static_cast<size_t>(ActionSource::touchBar) + 1);

}  // namespace

QString textOf(ActionId id) { return QString::fromLatin1(kActionNames[static_cast<int>(id)]); }
QString textOf(SettingActionId id) {
  return QString::fromLatin1(kSettingNames[static_cast<int>(id)]);
}
QString textOf(ActionSource source) {
  return QString::fromLatin1(kSourceNames[static_cast<int>(source)]);
}

QString rawValue(ActionId id) {
  switch (id) {
    case ActionId::showListHistory:
      return QStringLiteral("list_type_word");
    case ActionId::showThumHistory:
      return QStringLiteral("list_type_picture");
    default:
      return textOf(id);
  }
}

std::optional<ActionId> actionIdFromRawValue(const QString& raw) {
  for (size_t i = 0; i < std::size(kActionNames); ++i) {
    const auto id = static_cast<ActionId>(i);
    if (rawValue(id) == raw) return id;
  }
  return std::nullopt;
}

}  // namespace DataStaticConstant
