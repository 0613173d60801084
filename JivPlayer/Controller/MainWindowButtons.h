// The settings button of the main window: what each press decides.
//
// Widget-free; main thread only.
#pragma once

// The settings button: while casting only a toast, else the panel toggles.
enum class SettingPress { toastOnly, closePanel, openPanel };
SettingPress settingPress(bool isCastting, bool panelOnScreen);
