// The configuration service: the player's server-side configuration, read
// from the cache file "<configDirectory>AppConfig/config.dat" and falling
// back to the built-in defaults for whatever is missing or unreadable.
//
// The configuration in force is, in this order: a configuration fetched in
// this run (newConfig; nothing fetches one at present), the cache file when
// it exists and decodes, the defaults. Nothing writes the cache file; the
// refresh from a server, updateConfig(), does nothing.
//
// The application sets the service up once while it finishes launching
// (setupAppConfigService) and reads AppConfigService::config() afterwards;
// that value is fixed at its first read for the rest of the run. Nothing is
// logged and no operation reports an error.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "JVBasicService/Atomic.h"
#include "JVConfigService/AppConfigModel.h"
#include "JVConfigService/AppConfigProvider.h"
#include "platform/NotificationCenter.h"

enum class environmentType : int { release = 0, debug = 1 };
// None for any raw value other than 0 and 1.
std::optional<environmentType> environmentTypeFromRawValue(int rawValue);

class AppConfigService {
 public:
  using Completion = std::function<void(bool)>;

  // The shared instance (the platform's `default`, a reserved word here).
  static AppConfigService& defaultInstance();
  // Tests: drops the shared instance, the fixed class-level configuration
  // and the class-level values, as at the start of a process.
  static void resetShared();

  // Stores `path` and `c_uuid` and makes `target` the provider of the shared
  // instance (replacing any earlier one). The completion is neither kept nor
  // called.
  static void setupAppConfigService(std::shared_ptr<AppConfigProvider> target,
                                    const QString& c_uuid, const QString& path,
                                    Completion completion = {});

  // The configuration in force of the shared instance as it was at the first
  // read in the process (once, also under concurrent first reads).
  static AppConfigModel config();
  // The update feed: the configuration in force, resolved afresh, or the
  // built-in feed when it names none.
  static QString appcastURL();
  static QString builtInAppcastURL();

  static environmentType env();
  static void setEnv(environmentType value);
  static QString path();
  static void setPath(const QString& value);
  static QString c_uuid();
  static void setC_uuid(const QString& value);

  // The name under which a refreshed configuration would be announced.
  static inline const QString serverConfigDidUpdateNotifationName =
      QStringLiteral("QJ.Noti.ServerConfigDidUpdate");

  AppConfigService() = default;
  AppConfigService(const AppConfigService&) = delete;
  AppConfigService& operator=(const AppConfigService&) = delete;

  // The refresh from a server: does nothing and never calls `completion`.
  void updateConfig(Completion completion = {});

  // The configuration in force, resolved at every call.
  AppConfigModel currentConfig();

  std::shared_ptr<AppConfigProvider> provider() const;
  void setProvider(std::shared_ptr<AppConfigProvider> provider);

  // An observation of the user's sign-in state; nothing sets it at present.
  std::optional<jv::NotificationCenter::Token> userStatusObservation;

 private:
  // The cache file's model, or none (no provider, no file, unreadable,
  // undecodable).
  std::optional<AppConfigModel> getCacheCongig();
  // Computed on first use and then kept, even if the provider changes.
  QString cachePath();

  mutable std::mutex mutex_;
  std::shared_ptr<AppConfigProvider> provider_;
  std::optional<QString> cachePath_;
  Atomic<std::optional<AppConfigModel>> newConfig;
};
