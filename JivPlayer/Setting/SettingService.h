// The player's store of playback settings. Class-level state only.
//
// Three kinds of values:
//  - those of the file now playing, in memory, put back to their start
//    values at every play start and completion (PlayResets);
//  - preferences in the user defaults: the renderer choice
//    ("RendererConfig") and the five picture-equalizer values
//    ("VideoEqualizerType.<type>", 0...1, 0.5 neutral);
//  - the loop mode, kept as text under "playLoopMode" in setting.plist, a
//    file other parts of the player keep their own keys in too; it is
//    written only through Common::saveSettingInfo.
//
// Everything runs on the main thread. Writes of setting.plist are queued on
// the main queue, so two quick changes land in the order they were made.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "Setting/SettingTypes.h"
#include "platform/orbplayer/OrbPlayerTypes.h"

// What happens at the end of a file.
enum class PlayLoopMode { list = 0, repeat = 1, pause = 2 };

namespace SettingNotification {
inline constexpr const char* panoramaModeChange = "PanoramaModeChange";
inline constexpr const char* updateRenderer = "updateRenderer";
inline constexpr const char* aspectRatioChange = "WINDOW_ASPECTRATIO_CHANGE_NOTIFICATION";
}  // namespace SettingNotification

// The display aspect ratio of the open video: engine config 106 when it
// holds a non-zero number, else width / height, else 0.
double currentVideoAspectRatio();

class SettingService {
 public:
  SettingService() = delete;

  static double audioOffset();  // seconds
  static void setAudioOffset(double seconds);
  static double subtitleOffset();  // seconds
  static void setSubtitleOffset(double seconds);
  // The engine's show mode (0 the flat picture); setting posts
  // "PanoramaModeChange".
  static VRMode panoramaMode();
  static void setPanoramaMode(VRMode mode);
  // The renderer in use (0 Metal, 1 OpenGL); setting posts "updateRenderer".
  static int renderer();
  static void setRenderer(int renderer);
  // The renderer preference (0 automatic, 1 OpenGL, 2 Metal). A stored
  // value outside 0...2 is repaired to 0 when read.
  static int rendererConfig();
  static void setRendererConfig(int config);
  static QString filterPath();
  static void setFilterPath(const QString& path);
  // Read from setting.plist at every call; anything but 1 or 2 reads as 0.
  static PlayLoopMode playLoopMode();
  // Queues the write of "playLoopMode" on the main queue.
  static void setPlayLoopMode(int mode);
  static std::optional<QString> name();
  static void setName(std::optional<QString> name);
  // The key of the open media in the per-file play configuration: its URL
  // or path text with percent escapes removed (not a digest).
  static std::optional<QString> md5();
  static void setMd5(std::optional<QString> key);

  // The ratio chosen for the current file (width / height, 0 for none). On
  // first use: the open media's own ratio. A new value recomputes the
  // displayed ratio and posts "WINDOW_ASPECTRATIO_CHANGE_NOTIFICATION";
  // setting the current value posts nothing.
  static double aspectRatio();
  static void setAspectRatio(double ratio);
  // `aspectRatio`, or its inverse under a quarter turn.
  static double displayAspectRatio();
  // Degrees (0, 90, 180, 270). Recomputes and posts the displayed ratio
  // unless `aspectRatio` is 0, also when the rotation did not change.
  static int rotation();
  static void setRotation(int degrees);
  static FilterModel currentFilter();
  static void setCurrentFilter(const FilterModel& filter);
  static AudioChannel audioChannel();
  static void setAudioChannel(AudioChannel channel);

  // The stored picture value of an equalizer type; 0.5 when none is stored.
  static double equalizerValue(VideoEqualizerType type);
  // Stores `value` (0...1) and hands the engine (value - 0.5) * 200.
  static void setEqualizerValue(double value, VideoEqualizerType type);

  // The writer of setting.plist (Common::saveSettingInfo).
  static bool saveSettingInfo(const QString& key, const QString& value);

  // Tests: every in-memory value back to its start value.
  static void resetForTesting();
};
