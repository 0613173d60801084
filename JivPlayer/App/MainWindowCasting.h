// The main window's casting: the device list, the cast start, the
// enhanced-cast panel, the control panel and the window's cast side, made
// over the DLNA framework's shared manager and joined to the window's side
// panels and play state.
#pragma once

#include <memory>

#include "Controller/CastingWindowHost.h"

class MainWindowCasting {
 public:
  explicit MainWindowCasting(CastingWindowHost host);
  ~MainWindowCasting();

  struct Parts;

 private:
  std::unique_ptr<Parts> parts_;
};
