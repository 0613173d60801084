// The panorama view modes. Two forms live side by side: PanoramaMode, which
// the picker and the statistics use, and the engine's show-mode number
// (VRMode, 0 the flat picture), which the settings store and the engine use.
// There is no conversion from a number back to a mode: holders of a number
// compare it with vrMode() of each candidate.
#pragma once

#include <QString>
#include <QVariantMap>
#include <array>

#include "platform/orbplayer/OrbPlayerTypes.h"

// Case order; the picker shows them in pickerOrder().
enum class PanoramaMode { normal, pano2d, horizontal180, verticle, horizontal, none };

namespace panorama_mode {

VRMode vrMode(PanoramaMode mode);

// The picker's order: normal, pano2d, horizontal180, horizontal, verticle,
// none (a placeholder filling the last cell).
const std::array<PanoramaMode, 6>& pickerOrder();

// The name shown in the picker, from the language tables; empty for none.
QString name(PanoramaMode mode);

// The theme image number of the picker cell; 0 (no image) for none.
int imageNumber(PanoramaMode mode);

// The statistics record of a pick: "video_mode" is the MD5 of the mode's
// statistics name.
QVariantMap trackRecord(PanoramaMode mode);

}  // namespace panorama_mode

// Sends the statistics event of a pick through the shared tracker.
void trackPanoramaModeEvent(PanoramaMode mode);

// One entry of the mode picker.
class PanoramaModel {
 public:
  explicit PanoramaModel(PanoramaMode mode) : mode(mode) {}
  bool isSelected = false;
  PanoramaMode mode;
};

// Posted (no object) whenever the stored panorama mode is written.
inline constexpr const char* kPanoramaModeChange = "PanoramaModeChange";
