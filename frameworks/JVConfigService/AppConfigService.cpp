#include "JVConfigService/AppConfigService.h"

#include <QFile>

#include "ConfigServiceSettings.h"
#include "platform/Paths.h"
#include "platform/SharedInstance.h"

namespace {

jv::SharedInstance<AppConfigService>& sharedService() {
  static jv::SharedInstance<AppConfigService> instance(
      [] { return std::make_unique<AppConfigService>(); });
  return instance;
}

struct ClassState {
  std::mutex mutex;
  environmentType env = environmentType::release;
  QString path;
  QString c_uuid;
  std::optional<AppConfigModel> config;  // fixed at the first read
};

ClassState& classState() {
  static ClassState state;
  return state;
}

}  // namespace

std::optional<environmentType> environmentTypeFromRawValue(int rawValue) {
  switch (rawValue) {
    case 0:
      return environmentType::release;
    case 1:
      return environmentType::debug;
    default:
      return std::nullopt;
  }
}

AppConfigService& AppConfigService::defaultInstance() { return sharedService().get(); }

void AppConfigService::resetShared() {
  sharedService().reset();
  ClassState& state = classState();
  std::lock_guard<std::mutex> guard(state.mutex);
  state.env = environmentType::release;
  state.path.clear();
  state.c_uuid.clear();
  state.config.reset();
}

void AppConfigService::setupAppConfigService(std::shared_ptr<AppConfigProvider> target,
                                             const QString& c_uuid, const QString& path,
                                             Completion) {
  setPath(path);
  setC_uuid(c_uuid);
  defaultInstance().setProvider(std::move(target));
}

AppConfigModel AppConfigService::config() {
  ClassState& state = classState();
  std::lock_guard<std::mutex> guard(state.mutex);
  if (!state.config) state.config = defaultInstance().currentConfig();
  return *state.config;
}

QString AppConfigService::appcastURL() {
  return defaultInstance().currentConfig().update.appcastURL.value_or(builtInAppcastURL());
}

QString AppConfigService::builtInAppcastURL() { return QStringLiteral(JV_BUILTIN_APPCAST_URL); }

environmentType AppConfigService::env() {
  std::lock_guard<std::mutex> guard(classState().mutex);
  return classState().env;
}

void AppConfigService::setEnv(environmentType value) {
  std::lock_guard<std::mutex> guard(classState().mutex);
  classState().env = value;
}

QString AppConfigService::path() {
  std::lock_guard<std::mutex> guard(classState().mutex);
  return classState().path;
}

void AppConfigService::setPath(const QString& value) {
  std::lock_guard<std::mutex> guard(classState().mutex);
  classState().path = value;
}

QString AppConfigService::c_uuid() {
  std::lock_guard<std::mutex> guard(classState().mutex);
  return classState().c_uuid;
}

void AppConfigService::setC_uuid(const QString& value) {
  std::lock_guard<std::mutex> guard(classState().mutex);
  classState().c_uuid = value;
}

void AppConfigService::updateConfig(Completion) {}

AppConfigModel AppConfigService::currentConfig() {
  if (auto fetched = newConfig.wrappedValue()) return *fetched;
  if (auto cached = getCacheCongig()) return *cached;
  return AppConfigModel::global();
}

std::shared_ptr<AppConfigProvider> AppConfigService::provider() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return provider_;
}

void AppConfigService::setProvider(std::shared_ptr<AppConfigProvider> provider) {
  std::lock_guard<std::mutex> guard(mutex_);
  provider_ = std::move(provider);
}

QString AppConfigService::cachePath() {
  std::shared_ptr<AppConfigProvider> current = provider();
  std::lock_guard<std::mutex> guard(mutex_);
  if (!cachePath_) {
    const QString folder = current ? current->configDirectory() : jv::Paths::temporaryDirectory();
    cachePath_ = folder + "AppConfig/config.dat";
  }
  return *cachePath_;
}

std::optional<AppConfigModel> AppConfigService::getCacheCongig() {
  if (!provider()) return std::nullopt;
  QFile file(cachePath());
  if (!file.exists() || !file.open(QIODevice::ReadOnly)) return std::nullopt;
  return AppConfigModel::decode(file.readAll());
}
