// Two JSON files the player reads from folders the user can write: the
// cached server configuration (AppConfig/config.dat) and a plug-in copy's
// manifest.json, whose version texts choose between the built-in and the
// update copy. Each input is read as both.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "JVConfigService/AppConfigModel.h"
#include "Main/BundleManager.h"
#include "support/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  if (const std::optional<AppConfigModel> model = AppConfigModel::decode(bytes)) {
    // A decoded configuration can be written and read again.
    const AppConfigModel again = AppConfigModel::fromJson(model->toJson());
    FUZZ_CHECK(again.update == model->update);
  }
  const QString version = BundleManager::manifestVersionText(bytes);
  FUZZ_CHECK(version.contains(QLatin1Char('.')));
  return 0;
}
