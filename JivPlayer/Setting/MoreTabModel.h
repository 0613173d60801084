// What the settings panel's More tab decides: which loop-mode row is marked
// and what a choice stores and reports, and what the hardware-decoding
// switch sends to the engine. The loop mode lives in the settings store;
// hardware decoding only in the engine.
//
// Main thread only.
#pragma once

#include <QString>
#include <functional>
#include <vector>

#include "Setting/SettingService.h"

class MoreTabModel {
 public:
  struct Hooks {
    // The stored loop mode, and storing one (queued by the store).
    std::function<PlayLoopMode()> storedMode;
    std::function<void(int mode)> storeMode;
    // Statistics: the playlist click id ("loop", "repeat", "pause").
    std::function<void(const QString& clickId)> reportClick;
    std::function<int(qint64 id, const QString& value)> setConfig;
    // The window's top-left tip by number.
    std::function<void(int tip)> showTip;
    std::function<void(const QString& line)> trace;
  };
  static constexpr qint64 kHardwareDecoding = 209;
  static constexpr qint64 kHardwareDetection = 231;
  static constexpr int kTipHardwareOn = 10;
  static constexpr int kTipHardwareOff = 14;

  // Hooks left empty use the settings store and the shared engine.
  explicit MoreTabModel(Hooks hooks = {});

  const std::vector<PlayLoopMode> playLoopModes{PlayLoopMode::list, PlayLoopMode::repeat,
                                                PlayLoopMode::pause};
  int selectIndex = -1;

  // The view loaded: mark the stored mode (the first row when it is none of them).
  void load();
  // The language key of a row's title; empty outside the list.
  QString rowTitleKey(int row) const;
  // A row chosen (from the list or the main menu).
  void changeLoopMode(int index);
  void hardwareDecodingSwitched(bool on);

 private:
  Hooks hooks_;
};
