// The settings document that dispatch reads: the engine's, or an empty one
// (every read answers its default) while the engine has none.
#pragma once

#include "utility/setting.h"
#include "utility/singleton_ex.h"

inline const Setting& DispatchSetting() {
  static const Setting empty;
  const Setting* setting = SingletonEx<Setting>::GetInstance();
  return setting != nullptr ? *setting : empty;
}
