/*
 * Maps a PanoramaMode to its engine number, shown name, theme image and statistics record. The
 * mappings are switches without a default branch, so a compiler that warns about unhandled enum
 * values can point at a switch that lacks a new mode. A pick is reported through
 * trackPanoramaModeEvent, which builds the record and hands it to the shared tracker.
 */
#include "Panorama/PanoramaMode.h"

#include "JVBasicService/Checksum.h"
#include "JVBasicService/LocalizedString.h"
#include "JVTrack/TrackEventHelper.h"

namespace panorama_mode {

// The numbers must stay distinct: PanoramaPicker::initData accepts a stored number only when
// exactly one entry maps to it. They do not follow the enum, so a cast cannot replace the switch:
// pano2d has the enum value 1 and gives 4.
VRMode vrMode(PanoramaMode mode) {
  switch (mode) {
    case PanoramaMode::normal:
      return 0;
    case PanoramaMode::pano2d:
      return 4;
    case PanoramaMode::horizontal180:
      return 3;
    case PanoramaMode::verticle:
      return 6;
    case PanoramaMode::horizontal:
      return 5;
    case PanoramaMode::none:
      return 8;
  }
  return 0;
}

const std::array<PanoramaMode, 6>& pickerOrder() {
  // Built once and returned by reference. Here horizontal comes before verticle, the reverse of
  // the enum, so a position in this list is not an enum value.
  static const std::array<PanoramaMode, 6> order = {
      PanoramaMode::normal,     PanoramaMode::pano2d,   PanoramaMode::horizontal180,
      PanoramaMode::horizontal, PanoramaMode::verticle, PanoramaMode::none};
  return order;
}

QString name(PanoramaMode mode) {
  switch (mode) {
    case PanoramaMode::normal:
      return LocalizedString::panorama_mode_normal();
    case PanoramaMode::pano2d:
      return LocalizedString::panorama_mode_2d();
    case PanoramaMode::horizontal180:
      return LocalizedString::panorama_mode_lr_half_3d();
    case PanoramaMode::verticle:
      return LocalizedString::panorama_mode_ud_full_3d();
    case PanoramaMode::horizontal:
      return LocalizedString::panorama_mode_lr_full_3d();
    case PanoramaMode::none:
      return {};
  }
  return {};
}

int imageNumber(PanoramaMode mode) {
  switch (mode) {
    case PanoramaMode::normal:
      return 75;
    case PanoramaMode::pano2d:
      return 76;
    case PanoramaMode::horizontal180:
      return 77;
    case PanoramaMode::verticle:
      return 79;
    case PanoramaMode::horizontal:
      return 78;
    case PanoramaMode::none:
      return 0;
  }
  return 0;
}

QVariantMap trackRecord(PanoramaMode mode) {
  // Statistics names: fixed texts the collection side knows, never shown.
  QString statName;
  switch (mode) {
    case PanoramaMode::normal:
      statName = QStringLiteral("normal");
      break;
    case PanoramaMode::pano2d:
      // The digest depends on the exact characters, so an edit to one of these texts changes the
      // value sent.
      statName = QString::fromUtf8("2D全景");
      break;
    case PanoramaMode::horizontal180:
      statName = QString::fromUtf8("3D半景左右");
      break;
    case PanoramaMode::verticle:
      statName = QString::fromUtf8("3D全景上下");
      break;
    case PanoramaMode::horizontal:
      statName = QString::fromUtf8("3D全景左右");
      break;
    case PanoramaMode::none:
      break;
  }
  return {{QStringLiteral("QJTrackEventName"), QStringLiteral("revari_palyer")},
          {QStringLiteral("QJTrackEventAttribution"), QStringLiteral("wyv_player_function_click")},
          {QStringLiteral("QJTrackEventExtraData"),
           QVariantMap{{QStringLiteral("button"), QStringLiteral("selectPanorama")},
                       {QStringLiteral("video_mode"), md5(statName)}}}};
}

}  // namespace panorama_mode

void trackPanoramaModeEvent(PanoramaMode mode) {
  TrackEventHelper::shared().trackEvent(panorama_mode::trackRecord(mode));
}
