#include "Setting/SettingService.h"

#include <QVariant>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "JVPlayerCore/OrbPlayerManager.h"
#include "JVPublic/Common.h"
#include "platform/DefaultsStore.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/orbplayer/OrbConfigId.h"

namespace {

const QString kRendererConfig = QStringLiteral("RendererConfig");
const QString kPlayLoopMode = QStringLiteral("playLoopMode");

struct State {
  double audioOffset = 0;
  double subtitleOffset = 0;
  VRMode panoramaMode = 0;
  int renderer = 0;
  QString filterPath;
  std::optional<QString> name;
  std::optional<QString> md5;
  std::optional<double> aspectRatio;
  std::optional<double> displayAspectRatio;
  int rotation = 0;
  std::optional<FilterModel> currentFilter;
  AudioChannel audioChannel = AudioChannel::stereo;
};

State& state() {
  static State s;
  return s;
}

void post(const char* name, const QVariant& object = {}) {
  jv::NotificationCenter::defaultCenter().post(QString::fromUtf8(name), object);
}

bool isQuarterTurn(int degrees) { return degrees % 180 != 0; }

QString equalizerKey(VideoEqualizerType type) {
  return QStringLiteral("VideoEqualizerType.") + QString::number(static_cast<std::uint32_t>(type));
}

// A whole decimal number with an optional sign, nothing else.
std::optional<long long> wholeNumber(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  if (bytes.isEmpty()) return std::nullopt;
  int i = (bytes[0] == '+' || bytes[0] == '-') ? 1 : 0;
  if (i == bytes.size()) return std::nullopt;
  for (int j = i; j < bytes.size(); ++j) {
    if (bytes[j] < '0' || bytes[j] > '9') return std::nullopt;
  }
  errno = 0;
  const long long value = std::strtoll(bytes.constData(), nullptr, 10);
  if (errno == ERANGE) return std::nullopt;
  return value;
}

}  // namespace

double currentVideoAspectRatio() {
  OrbPlayerManager& manager = OrbPlayerManager::shard();
  // The text's leading number, as a float value of a text reads it.
  const QByteArray text = manager.orbPlayerGetConfig(OrbConfigId::pictureAspectRatio).toUtf8();
  const double configured = static_cast<float>(std::strtod(text.constData(), nullptr));
  if (configured != 0 && std::isfinite(configured)) return configured;
  const int height = manager.orbPlayerGetVideoHeight();
  if (height == 0) return 0;
  return static_cast<double>(manager.orbPlayerGetVideoWidth()) / height;
}

double SettingService::audioOffset() { return state().audioOffset; }
void SettingService::setAudioOffset(double seconds) { state().audioOffset = seconds; }
double SettingService::subtitleOffset() { return state().subtitleOffset; }
void SettingService::setSubtitleOffset(double seconds) { state().subtitleOffset = seconds; }

VRMode SettingService::panoramaMode() { return state().panoramaMode; }
void SettingService::setPanoramaMode(VRMode mode) {
  state().panoramaMode = mode;
  post(SettingNotification::panoramaModeChange);
}

int SettingService::renderer() { return state().renderer; }
void SettingService::setRenderer(int renderer) {
  state().renderer = renderer;
  post(SettingNotification::updateRenderer);
}

int SettingService::rendererConfig() {
  jv::DefaultsStore& defaults = jv::DefaultsStore::standard();
  const qint64 value = defaults.integer(kRendererConfig);
  if (value >= 0 && value <= 2) return static_cast<int>(value);
  defaults.set(kRendererConfig, 0);
  defaults.synchronize();
  return 0;
}
void SettingService::setRendererConfig(int config) {
  jv::DefaultsStore& defaults = jv::DefaultsStore::standard();
  defaults.set(kRendererConfig, config);
  defaults.synchronize();
}

QString SettingService::filterPath() { return state().filterPath; }
void SettingService::setFilterPath(const QString& path) { state().filterPath = path; }

PlayLoopMode SettingService::playLoopMode() {
  const std::optional<long long> number =
      wholeNumber(Common::shared().getSettingInfo(kPlayLoopMode));
  if (number == 1) return PlayLoopMode::repeat;
  if (number == 2) return PlayLoopMode::pause;
  return PlayLoopMode::list;
}
void SettingService::setPlayLoopMode(int mode) {
  const QString text = QString::number(mode);
  jv::MainQueue::shared().async([text] { (void)saveSettingInfo(kPlayLoopMode, text); });
}

std::optional<QString> SettingService::name() { return state().name; }
void SettingService::setName(std::optional<QString> name) { state().name = std::move(name); }
std::optional<QString> SettingService::md5() { return state().md5; }
void SettingService::setMd5(std::optional<QString> key) { state().md5 = std::move(key); }

double SettingService::aspectRatio() {
  if (!state().aspectRatio) state().aspectRatio = currentVideoAspectRatio();
  return *state().aspectRatio;
}
void SettingService::setAspectRatio(double ratio) {
  const double old = aspectRatio();
  state().aspectRatio = ratio;
  if (ratio == old) return;
  const double shown = ratio == 0 ? 0 : (isQuarterTurn(state().rotation) ? 1 / ratio : ratio);
  state().displayAspectRatio = shown;
  post(SettingNotification::aspectRatioChange, shown);
}
double SettingService::displayAspectRatio() {
  if (!state().displayAspectRatio) state().displayAspectRatio = currentVideoAspectRatio();
  return *state().displayAspectRatio;
}

int SettingService::rotation() { return state().rotation; }
void SettingService::setRotation(int degrees) {
  state().rotation = degrees;
  const double ratio = aspectRatio();
  if (ratio == 0) return;
  const double shown = isQuarterTurn(degrees) ? 1 / ratio : ratio;
  state().displayAspectRatio = shown;
  post(SettingNotification::aspectRatioChange, shown);
}

FilterModel SettingService::currentFilter() {
  if (!state().currentFilter) state().currentFilter = FilterModel::original();
  return *state().currentFilter;
}
void SettingService::setCurrentFilter(const FilterModel& filter) { state().currentFilter = filter; }

AudioChannel SettingService::audioChannel() { return state().audioChannel; }
void SettingService::setAudioChannel(AudioChannel channel) { state().audioChannel = channel; }

double SettingService::equalizerValue(VideoEqualizerType type) {
  const QJsonValue value = jv::DefaultsStore::standard().value(equalizerKey(type));
  if (value.isUndefined() || value.isNull()) return 0.5;
  return static_cast<double>(static_cast<float>(value.toDouble()));
}
void SettingService::setEqualizerValue(double value, VideoEqualizerType type) {
  jv::DefaultsStore::standard().set(equalizerKey(type),
                                    static_cast<double>(static_cast<float>(value)));
  OrbPlayerManager::update(type, (value - 0.5) * 200);
}

bool SettingService::saveSettingInfo(const QString& key, const QString& value) {
  return Common::shared().saveSettingInfo(key, value);
}

void SettingService::resetForTesting() { state() = State(); }
