// The application's delegate: what the application does while it finishes
// launching, and the values it supplies to the configuration service as its
// provider.
//
// Every provider value is computed afresh at each read. The configuration
// service reads only configDirectory(): the player's folder in the
// application-support folder, with a trailing separator, so the cache file
// is "<application support>/JivPlayer/AppConfig/config.dat".
#pragma once

#include <memory>

#include "JVConfigService/AppConfigProvider.h"

class AppDelegate : public AppConfigProvider, public std::enable_shared_from_this<AppDelegate> {
 public:
  // Sets the configuration service up with this delegate as its provider,
  // the build's client UUID and the text "external".
  void applicationDidFinishLaunching();

  QString reservedText() const override;
  std::optional<QString> userId() const override;
  QString peerId() const override;
  QString deviceId() const override;
  QString appVersion() const override;
  QString buildVersion() const override;
  QString configDirectory() const override;

  // The build's client UUID: 36 lower-case characters.
  static QString clientUUID();
};
