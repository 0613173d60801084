/*
 * Turns a choice on a settings tab into a stored value, an engine config or a report, reaching the
 * outside through the functions in hooks_. The constructor fills the hooks for storage and the
 * engine, so these are called unchecked, while trace, reportClick and showTip are tested before
 * use. load() comes first, since changeLoopMode() compares the new row with selectIndex.
 */
#include "Setting/MoreTabModel.h"

#include "JVPlayerCore/OrbPlayerManager.h"

MoreTabModel::MoreTabModel(Hooks hooks) : hooks_(std::move(hooks)) {
  if (!hooks_.storedMode) hooks_.storedMode = [] { return SettingService::playLoopMode(); };
  if (!hooks_.storeMode) hooks_.storeMode = [](int mode) { SettingService::setPlayLoopMode(mode); };
  if (!hooks_.setConfig) {
    hooks_.setConfig = [](qint64 id, const QString& v) {
      return OrbPlayerManager::orbPlayerSetConfigShared(id, v);
    };
  }
}

void MoreTabModel::load() {
  // Set before the search, so a stored value that matches no listed mode, such as 7, leaves row 0
  // marked.
  selectIndex = 0;
  const PlayLoopMode stored = hooks_.storedMode();
  for (std::size_t i = 0; i < playLoopModes.size(); ++i) {
    if (playLoopModes[i] == stored) selectIndex = static_cast<int>(i);
  }
}

QString MoreTabModel::rowTitleKey(int row) const {
  if (row < 0 || row >= static_cast<int>(playLoopModes.size())) return QString();
  switch (playLoopModes[row]) {
    case PlayLoopMode::list:
      return QStringLiteral("more_loop_mode_list_title");
    case PlayLoopMode::repeat:
      return QStringLiteral("more_loop_mode_repeat_title");
    case PlayLoopMode::pause:
      return QStringLiteral("more_loop_mode_pause_title");
  }
  return QString();
}

void MoreTabModel::changeLoopMode(int index) {
  // Choosing the marked row again neither reports nor stores anything.
  if (index == selectIndex) return;
  selectIndex = index;
  if (hooks_.trace) hooks_.trace(QStringLiteral("选择了第%1个模式").arg(index));
  // selectIndex has already moved by now: index 5 stays there as the mark, but is neither reported
  // nor stored.
  if (index < 0 || index >= static_cast<int>(playLoopModes.size())) return;
  const PlayLoopMode mode = playLoopModes[index];
  if (hooks_.reportClick) {
    hooks_.reportClick(mode == PlayLoopMode::list     ? QStringLiteral("loop")
                       : mode == PlayLoopMode::repeat ? QStringLiteral("repeat")
                                                      : QStringLiteral("pause"));
  }
  hooks_.storeMode(static_cast<int>(mode));
}

void MoreTabModel::hardwareDecodingSwitched(bool on) {
  const QString value = on ? QStringLiteral("1") : QStringLiteral("0");
  hooks_.setConfig(kHardwareDecoding, value);
  hooks_.setConfig(kHardwareDetection, value);
  if (hooks_.showTip) hooks_.showTip(on ? kTipHardwareOn : kTipHardwareOff);
}
