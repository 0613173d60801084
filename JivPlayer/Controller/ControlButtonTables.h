// What the control buttons do on mouse down, up, enter and exit: the theme
// image and its show state, the tool tip and the controller actions, per
// button, as data. The window looks its reaction up here and applies it.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "JVPlayInfo/PlayInfo.h"

enum class ControlButton {
  player,
  setting,
  voice,
  front,
  windowSize,
  pip,
  cast,
  openVideo,
  forward,
  backward,
  rename,
  playfromBegin,  // the resume notice's link button
  other
};
enum class ButtonEvent { down, up, enter, exit };

struct ButtonContext {
  bool enabled = true;
  bool muted = false;        // the volume button's tool tip says "mute cancel"
  bool frontAlways = false;  // isFrontAlways
  bool casting = false;      // isCastting
  qint64 castState = 0;      // the cast renderer's state (10001 plays)
  qint64 engineState = 0;
  bool inMiniMode = false;
  bool settingVisible = false;
  bool castPreSearch = false;
  URLOpenFrom urlFrom = URLOpenFrom::local;  // PlayInfo urlFrom
};

struct ToolTip {
  QString text;
  bool localised = true;  // `text` is a localisation key
  bool operator==(const ToolTip&) const = default;
};

struct ButtonReaction {
  std::optional<int> image;  // theme image id
  int state = 0;             // 0 normal, 1 press
  std::optional<ToolTip> toolTip;
  // The controller's actions to run, in order ("clickPlay:", ...).
  QStringList actions;
};

ButtonReaction buttonReaction(ControlButton button, ButtonEvent event, const ButtonContext& c);

// The literal text of the pip button in mini mode.
inline const char* const kRestoreWindowText = "恢复窗口播放";
