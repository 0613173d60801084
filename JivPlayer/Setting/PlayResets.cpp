#include "Setting/PlayResets.h"

#include "Setting/PlayConfig.h"
#include "Setting/SettingService.h"

namespace {
constexpr const char* kPlayStart = "JIVPLAYER_PLAY_START";
constexpr const char* kPlayComplete = "JIVPLAYER_PLAY_COMPLETE";

void flatPicture(PlayResetWindow* window) {
  // Stored before the window switches, so it sees a flat picture already
  // and leaves its shape as it is. Setting the mode posts the change.
  SettingService::setPanoramaMode(0);
  if (window) window->selectPanorama(0);
}
}  // namespace

std::vector<jv::NotificationCenter::Token> PlayResets::initSetting(
    std::function<PlayResetWindow*()> window) {
  PlayConfigArchive::prune();
  jv::NotificationCenter& center = jv::NotificationCenter::defaultCenter();
  std::vector<jv::NotificationCenter::Token> tokens;
  tokens.push_back(
      center.addObserver(QString::fromLatin1(kPlayStart), [window](const jv::Notification&) {
        PlayResetWindow* w = window();
        flatPicture(w);
        SettingService::setAspectRatio(currentVideoAspectRatio());
        if (w) w->updataPanoramaData();
      }));
  tokens.push_back(
      center.addObserver(QString::fromLatin1(kPlayComplete), [window](const jv::Notification&) {
        PlayResetWindow* w = window();
        SettingService::setAudioOffset(0);
        SettingService::setSubtitleOffset(0);
        SettingService::setFilterPath(QString());
        flatPicture(w);
        SettingService::setAspectRatio(0);
        SettingService::setCurrentFilter(FilterModel::original());
        SettingService::setMd5(std::nullopt);
        SettingService::setAudioChannel(AudioChannel::stereo);
        // name, rotation and renderer stay as they are.
      }));
  return tokens;
}
