/*
 * Maps casting and panel visibility to one press result; casting wins.
 */
#include "Controller/MainWindowButtons.h"

SettingPress settingPress(bool isCastting, bool panelOnScreen) {
  if (isCastting) return SettingPress::toastOnly;
  return panelOnScreen ? SettingPress::closePanel : SettingPress::openPanel;
}
