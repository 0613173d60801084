#include "Controller/ControlButtonTables.h"

namespace {

ButtonReaction image(int id, int state) {
  ButtonReaction r;
  r.image = id;
  r.state = state;
  return r;
}

// The play button shows what a click would do: the pause image while the
// cast renderer (when casting) or the engine plays.
bool playing(const ButtonContext& c) {
  return c.casting ? c.castState == 10001 : (c.engineState == 4 || c.engineState == 5);
}

ToolTip pipTip(const ButtonContext& c) {
  return c.inMiniMode ? ToolTip{QString::fromUtf8(kRestoreWindowText), false}
                      : ToolTip{QStringLiteral("player_control_tool_tip_pip")};
}

ButtonReaction down(ControlButton b, const ButtonContext& c) {
  using B = ControlButton;
  switch (b) {
    case B::player:
      return image(10, 1);
    case B::setting:
      return c.enabled ? image(42, 1) : ButtonReaction{};
    case B::voice:
      return image(c.muted ? 12 : 11, 1);
    case B::front:
      return c.enabled ? image(c.frontAlways ? 28 : 27, 1) : ButtonReaction{};
    case B::windowSize: {
      ButtonReaction r;
      if (c.enabled) r.actions << "updateWindowSizeButton:YES";
      return r;
    }
    case B::pip: {
      ButtonReaction r;
      if (c.casting) {
        r.actions << QStringLiteral("toast:player_toast_unsupported_while_casting")
                  << "castPanelPageClickTrack:2";
      } else if (c.enabled) {
        r = image(41, 1);
        r.actions << "clickPipAction:";
        r.toolTip = pipTip(c);
      }
      return r;
    }
    case B::playfromBegin: {
      ButtonReaction r;
      r.actions << "clickPlayFromBegin";
      return r;
    }
    default:
      return {};
  }
}

ButtonReaction up(ControlButton b, const ButtonContext& c) {
  using B = ControlButton;
  ButtonReaction r;
  switch (b) {
    case B::player:
      r.actions << "clickPlay:";
      break;
    case B::setting:
      if (c.enabled) r.actions << "clickSettingAction:";
      break;
    case B::front:
      if (c.enabled) {
        // The image of the state the button is about to leave.
        r = image(c.frontAlways ? 27 : 28, 0);
        r.actions << "windowFrontToggle";
      }
      break;
    case B::windowSize:
      if (c.enabled)
        r.actions << "updateWindowSizeButton:NO"
                  << "showWindowSize";
      break;
    case B::cast:
      if (c.enabled)
        r.actions << "castFuncClick"
                  << "showCastDevicesListView";
      break;
    case B::voice:
      r = image(c.muted ? 12 : 11, 0);
      r.actions << "clickVoiceButtonAction:";
      break;
    case B::openVideo:
      if (c.enabled) r.actions << "clickOpenVideoButtonAction:";
      break;
    case B::pip:
      if (c.enabled && !c.inMiniMode) r = image(41, 0);
      break;
    case B::forward:
      if (c.enabled) r.actions << "clickFarwordAction:YES";
      break;
    case B::backward:
      if (c.enabled) r.actions << "clickFarwordAction:NO";
      break;
    case B::rename:
      if (c.enabled && c.urlFrom == URLOpenFrom::local) r.actions << "initRenamePopOver:";
      break;
    default:
      break;
  }
  return r;
}

ButtonReaction enter(ControlButton b, const ButtonContext& c) {
  using B = ControlButton;
  if (b == B::playfromBegin) {
    ButtonReaction r;
    r.actions << "stopReplayViewTimer";
    return r;
  }
  if (!c.enabled) return {};
  ButtonReaction r;
  switch (b) {
    case B::player:
      r = image(playing(c) ? 9 : 10, 1);
      r.toolTip = ToolTip{playing(c) ? QStringLiteral("player_control_tool_tip_pause")
                                     : QStringLiteral("player_control_tool_tip_play")};
      break;
    case B::forward:
      r = image(69, 1);
      break;
    case B::backward:
      r = image(70, 1);
      break;
    case B::setting:
      r = image(42, 1);
      r.toolTip = ToolTip{QStringLiteral("player_control_tool_tip_setting")};
      break;
    case B::cast:
      r = image(71, 1);
      r.toolTip = ToolTip{QStringLiteral("player_control_tool_tip_cast")};
      break;
    case B::voice:
      r = image(c.muted ? 12 : 11, 1);
      r.toolTip = ToolTip{c.muted ? QStringLiteral("player_control_tool_tip_mute_cancel")
                                  : QStringLiteral("player_control_tool_tip_mute")};
      break;
    case B::openVideo:
      r = image(13, 1);
      break;
    case B::front:
      r = image(c.frontAlways ? 28 : 27, 1);
      r.toolTip = ToolTip{c.frontAlways ? QStringLiteral("tool_bar_front_cancel_item_tips")
                                        : QStringLiteral("tool_bar_front_item_tips")};
      break;
    case B::windowSize:
      r.toolTip = ToolTip{QStringLiteral("tool_bar_window_size_tips")};
      r.actions << "updateWindowSizeButton:YES";
      break;
    case B::pip:
      r = image(41, 1);
      r.toolTip = pipTip(c);
      break;
    default:
      break;
  }
  return r;
}

ButtonReaction exit(ControlButton b, const ButtonContext& c) {
  using B = ControlButton;
  ButtonReaction r;
  switch (b) {
    case B::player:
      return image(playing(c) ? 9 : 10, 0);
    case B::forward:
      return image(69, 0);
    case B::backward:
      return image(70, 0);
    case B::setting:
      return c.enabled && !c.settingVisible ? image(42, 0) : r;
    case B::cast:
      return c.enabled && !c.castPreSearch ? image(71, 0) : r;
    case B::voice:
      return image(c.muted ? 12 : 11, 0);
    case B::openVideo:
      return c.enabled ? image(13, 0) : r;
    case B::front:
      return c.enabled ? image(c.frontAlways ? 28 : 27, 0) : r;
    case B::windowSize:
      if (c.enabled) r.actions << "updateWindowSizeButton:NO";
      return r;
    case B::pip:
      return c.enabled && !c.inMiniMode ? image(41, 0) : r;
    case B::playfromBegin:
      r.actions << "hidePlayPositionInfoView";
      return r;
    default:
      return r;
  }
}

}  // namespace

ButtonReaction buttonReaction(ControlButton button, ButtonEvent event, const ButtonContext& c) {
  switch (event) {
    case ButtonEvent::down:
      return down(button, c);
    case ButtonEvent::up:
      return up(button, c);
    case ButtonEvent::enter:
      return enter(button, c);
    case ButtonEvent::exit:
      return exit(button, c);
  }
  return {};
}
