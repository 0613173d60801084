// The play state machine: the renderer choice and the per-file play
// settings put back when a media opens and when its first frame shows.
//
// A switch while a media plays goes: choice -> finishSelectRendererWithResult
// -> saveSetting (snapshot, switch under way) -> updateRenderAtPlay reopens
// the media -> open success (filter, offsets, speed) -> first frame
// (equalizers, rotation, ratio, panorama; snapshot dropped, switch over).
// A media without picture gets no first frame, so its open success ends the
// switch.
#include "Controller/RendererChoice.h"

#include "Controller/PlaybackController.h"
#include "JVPlayerCore/OrbPlayerManager.h"
#include "Main/DataStaticManager.h"
#include "Setting/SettingService.h"
#include "platform/orbplayer/OrbConfigId.h"

#include <utility>

using renderer_choice::doubleText;

namespace {
// The renderer tip of the on-video tips.
constexpr int kRendererTip = 8;
}  // namespace

void PlaybackController::initRenderer() {
  if (!rendererHost) return;
  RendererHost& host = *rendererHost;
  if (!host.gpuEnabled()) {
    engine_.setConfig(OrbConfigId::renderer, QStringLiteral("1"));
    host.hideVideoMenu();
    return;
  }
  const int config = SettingService::rendererConfig();
  // Without the renderer menu the engine keeps its own default.
  if (!host.checkRendererItem(config)) return;
  const int renderer = renderer_choice::rendererFor(config, host.gpuSuggested());
  SettingService::setRenderer(renderer);  // announces "updateRenderer"
  engine_.setConfig(OrbConfigId::renderer, QString::number(renderer));
}

void PlaybackController::updateRenderer(const QString& title) {
  if (isChangingRenderer || !rendererHost) return;
  RendererHost& host = *rendererHost;
  if (!host.mainWindowVisible()) host.bringWindowToFront();
  const std::optional<int> config = renderer_choice::configForTitle(title);
  if (!config || *config == SettingService::rendererConfig()) return;
  if (*config == 2 && !host.gpuSuggested()) {
    DataStaticManager::shared().tipSwitchMetal();
    std::weak_ptr<int> alive = alive_;
    host.askToUseGpu([this, alive](bool useGpu) {
      DataStaticManager::shared().switchMetalTipActionWithIsCancel(!useGpu);
      if (!useGpu) return;
      SettingService::setRendererConfig(2);
      if (alive.expired() || !rendererHost) return;
      rendererHost->checkRendererItem(SettingService::rendererConfig());
      finishSelectRendererWithResult(0);
    });
    return;
  }
  const int renderer = renderer_choice::rendererFor(*config, host.gpuSuggested());
  SettingService::setRendererConfig(*config);
  host.checkRendererItem(SettingService::rendererConfig());
  finishSelectRendererWithResult(renderer);
}

void PlaybackController::finishSelectRendererWithResult(int renderer) {
  if (renderer == SettingService::renderer()) return;
  const bool visible = rendererHost ? rendererHost->mainWindowVisible() : view_.isWindowVisible();
  if (!visible) return;
  SettingService::setRenderer(renderer);  // announces "updateRenderer"
  saveSetting();
  if (engine_.state() != 0) {
    // The restore steps at open success and first frame finish the switch.
    updateRenderAtPlay();
    return;
  }
  engine_.setConfig(OrbConfigId::renderer, QString::number(renderer));
  if (!rendererHost || !rendererHost->screenShotPending()) setLeftTopLabelShow(true, kRendererTip);
  isChangingRenderer = false;
}

void PlaybackController::saveSetting() {
  playSetting = PlaySetting::current([this] { return engine_.getConfig(OrbConfigId::speed); });
  isChangingRenderer = true;
}

void PlaybackController::restoreAutoConfig() {
  ::restoreAutoConfig([this](qint64 id, const QString& value) { engine_.setConfig(id, value); });
}

void PlaybackController::restoreEqualizers() {
  for (const VideoEqualizerType type :
       {VideoEqualizerTypeBrightness, VideoEqualizerTypeContrast, VideoEqualizerTypeSaturation,
        VideoEqualizerTypeGamma, VideoEqualizerTypeHue}) {
    // Stores the value back and hands the engine its -100...100 form.
    SettingService::setEqualizerValue(SettingService::equalizerValue(type), type);
  }
}

bool PlaybackController::isPlayerInactive() {
  return renderer_choice::isPlayerInactive(engine_.state());
}

void PlaybackController::restoreSettingAtOpenSuccess() {
  later(__func__);
  restoreAutoConfig();
  if (!isChangingRenderer || !playSetting) return;
  const PlaySetting& saved = *playSetting;
  SettingService::setFilterPath(saved.filter);
  OrbPlayerManager::shard().modifyFilter(saved.filter);
  engine_.setConfig(OrbConfigId::audioOffset, doubleText(saved.audioOffset * 1000));
  SettingService::setAudioOffset(saved.audioOffset);
  engine_.setConfig(OrbConfigId::subtitleOffset, doubleText(1000 * saved.subtitleOffset));
  SettingService::setSubtitleOffset(saved.subtitleOffset);
  engine_.setConfig(OrbConfigId::speed, saved.speed);
  if (const std::optional<qint64> position = std::exchange(switchSeekPosition, std::nullopt))
    engine_.setPosition(*position, true);
  if (engine_.videoWidth() == 0 || engine_.videoHeight() == 0) {
    // No picture, so no first frame: the switch ends here.
    view_.setOpenBufferVisible(false);
    view_.setOpenLabel(false, QString());
    isChangingRenderer = false;
    if (rendererSwitchEnded) rendererSwitchEnded();
  }
  if (!rendererHost || !rendererHost->screenShotPending()) setLeftTopLabelShow(true, kRendererTip);
}

void PlaybackController::restoreSettingAtFirstFrame() {
  later(__func__);
  restoreEqualizers();
  view_.setOpenBufferVisible(false);
  view_.setOpenLabel(false, QString());
  if (!isChangingRenderer || !playSetting) return;
  const PlaySetting saved = *playSetting;
  saved.apply();
  engine_.setConfig(OrbConfigId::rotation,
                    QString::number(renderer_choice::rotationCode(saved.rotation)));
  engine_.setConfig(OrbConfigId::displayAspectRatio,
                    doubleText(SettingService::displayAspectRatio()));
  if (rendererHost) rendererHost->selectPanorama(saved.panoramaMode);
  playSetting.reset();
  switchSeekPosition.reset();
  isChangingRenderer = false;
  if (rendererSwitchEnded) rendererSwitchEnded();
}
