// What the cast cells ask of the casting framework and the main window:
// whether a cast runs, which device it uses, the last devices cast to and
// whether the cast panel is hidden. The shared facts read the DLNA
// framework's shared manager; tests install their own.
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "platform/dlna/QJUpnpDevice.h"

class CastFacts {
 public:
  virtual ~CastFacts() = default;
  virtual bool isCastting() const = 0;
  virtual bool isCurrentConnect(const QJUpnpDevicePtr& device) const = 0;
  virtual QString lastCastDeviceCID() const = 0;
  virtual QString lastCastQJDeviceCID() const = 0;
  // The main window's cast panel is hidden (also when there is no window).
  virtual bool castPanelHidden() const = 0;

  static const CastFacts& shared();
  // Tests: replaces the shared facts; nullptr restores the framework's.
  static void install(std::shared_ptr<CastFacts> facts);
  // The main window tells whether its cast panel is hidden; without it the
  // panel counts as hidden.
  static void setCastPanelHiddenProvider(std::function<bool()> provider);
};
