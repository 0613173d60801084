// How the engine's process-wide information asks for fresh settings when the
// user changes.
//
// The engine information sits in the foundation layer and cannot link the
// settings manager, so the settings manager implements this and the download
// main thread registers it (GlobalInfo::SetSettingQueryTrigger) while it
// exists.
#pragma once

class ISettingQueryTrigger {
 public:
  virtual ~ISettingQueryTrigger() = default;
  // Arms a query of the control server when one is due, or at once when
  // `force` is set; does nothing while a query is armed or under way.
  virtual void TryQueryNewSetting(bool force) = 0;
};
