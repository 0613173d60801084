// The names of the player's action statistics: which player action, which
// settings action and which kind of input caused an event. Their texts go
// into the extra data of tracked events, so they are spelled exactly as the
// collection server knows them, odd spellings included ("existFileter",
// "meida_info", "play_conctol_bottom", ...).
#pragma once

#include <QString>
#include <optional>

namespace DataStaticConstant {

// Player actions. Each has a text form (its name) and a raw text, which is
// the name except for showListHistory and showThumHistory.
enum class ActionId {
  openFile,
  play,
  pause,
  mute,
  unmute,
  updateVolume,
  setting,
  existSetting,
  progress,
  miniMode,
  existMini,
  panorama,
  filter,
  existFileter,
  fullScreen,
  existFullScreen,
  selectHistory,
  deleteHistory,
  searchHistory,
  showListHistory,
  showThumHistory,
  selectPanorama,
  selectFilter,
  miniaturizeWindow,
  playPre,
  playNext
};

// Settings actions.
enum class SettingActionId {
  selectAudioTrack,
  audioTrackOffset,
  aspectRatio,
  rotate,
  speed,
  selectSubtitle,
  addSubtitle,
  subtitleOffset,
  subtitleFontName,
  subtitleFontSize,
  subtitlePosition,
  frameEqualizerreset,
  frameBrightness,
  frameContrast,
  frameSaturation,
  frameGamma,
  frameHue,
  play_contral_type_entry,
  play_conctol_suspension,
  play_conctol_bottom,
  meida_info,
  default_player,
  surround_sound,
  no_sign_play,
  auto_add,
  playLoopMode
};

// The input that caused an action.
enum class ActionSource { button, gesture, shortCut, touchBar };

QString rawValue(ActionId id);
// The action whose raw text is exactly `raw` (case-sensitive); none else.
std::optional<ActionId> actionIdFromRawValue(const QString& raw);
QString textOf(ActionId id);
QString textOf(SettingActionId id);
QString textOf(ActionSource source);

}  // namespace DataStaticConstant
