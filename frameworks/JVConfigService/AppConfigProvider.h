// What the application supplies to the configuration service. Each value is
// read afresh whenever the service needs it.
#pragma once

#include <QString>
#include <optional>

class AppConfigProvider {
 public:
  virtual ~AppConfigProvider() = default;

  virtual QString reservedText() const = 0;
  virtual std::optional<QString> userId() const = 0;
  virtual QString peerId() const = 0;
  virtual QString deviceId() const = 0;
  virtual QString appVersion() const = 0;
  virtual QString buildVersion() const = 0;
  // The folder of the cache file. It must end with a separator: the service
  // appends "AppConfig/config.dat" to it as it is.
  virtual QString configDirectory() const = 0;
};
