/*
 * Checks buttonReaction against one table of expected results, where a row pairs a button, an
 * event and a context with the image, state, tool tip and actions it must give. The contexts come
 * from ctx, which starts from a default ButtonContext and changes just the named fields, and the
 * localised tips come from key, so a row spells out what matters to it. A single loop at the end
 * runs the rows and compares the four parts of the reaction one by one. Everything buttonReaction
 * is told arrives as arguments, so no widget or window is built here.
 */
#include "Controller/ControlButtonTables.h"

#include <gtest/gtest.h>

namespace {

using B = ControlButton;
using E = ButtonEvent;

// One expected reaction, filled by position, so the order of these fields must match the rows
// below. `{}` for the image or the tip is an empty optional: the reaction must leave that part
// out, which is not the same as image 0 or an empty text.
struct Row {
  const char* name;
  B button;
  E event;
  ButtonContext context;
  std::optional<int> image;
  int state;
  std::optional<ToolTip> tip;
  QStringList actions;
};

// Builds a context from name and number pairs: ctx({{"engine", 4}}) is the default context with
// engineState 4. For the flags a nonzero number means true. A name that matches none of the lines
// below changes nothing.
ButtonContext ctx(std::initializer_list<std::pair<const char*, qint64>> values) {
  ButtonContext c;
  for (const auto& [k, v] : values) {
    const QString key = QString::fromLatin1(k);
    // Inverted, because a context is enabled by default: {"disabled", 1} gives enabled = false.
    if (key == "disabled") c.enabled = !v;
    if (key == "muted") c.muted = v;
    if (key == "front") c.frontAlways = v;
    if (key == "casting") c.casting = v;
    if (key == "castState") c.castState = v;
    if (key == "engine") c.engineState = v;
    if (key == "mini") c.inMiniMode = v;
    if (key == "settingVisible") c.settingVisible = v;
    if (key == "preSearch") c.castPreSearch = v;
    // The number becomes the enumerator unchecked. The rename rows rely on it: 3 must give no
    // action, while the default, local, opens the rename popover.
    if (key == "urlFrom") c.urlFrom = static_cast<URLOpenFrom>(v);
  }
  return c;
}

// Leaves `localised` at its default of true, so a match also demands that the reaction marks the
// text as a key. The mini mode pip row holds literal text and therefore builds its ToolTip by hand
// with false.
ToolTip key(const char* k) { return ToolTip{QString::fromLatin1(k)}; }

// Rows that look alike differ on purpose. While casting, castState decides the play button's look
// and not the engine: castState 10001 with engine 3 gives the pause image 9, though engine 3 alone
// gives 10. Front on mouse up shows the image for the state after the toggle, so frontAlways gives
// 27 there but 28 on mouse down.
TEST(ControlButtonTables, TheFourTables) {
  const Row rows[] = {
      // Mouse down.
      {"play down", B::player, E::down, {}, 10, 1, {}, {}},
      {"setting down", B::setting, E::down, {}, 42, 1, {}, {}},
      {"setting down disabled", B::setting, E::down, ctx({{"disabled", 1}}), {}, 0, {}, {}},
      {"volume down muted", B::voice, E::down, ctx({{"muted", 1}}), 12, 1, {}, {}},
      {"volume down", B::voice, E::down, {}, 11, 1, {}, {}},
      {"front down always", B::front, E::down, ctx({{"front", 1}}), 28, 1, {}, {}},
      {"window size down", B::windowSize, E::down, {}, {}, 0, {}, {"updateWindowSizeButton:YES"}},
      {"pip down casting",
       B::pip,
       E::down,
       ctx({{"casting", 1}}),
       {},
       0,
       {},
       {QStringLiteral("toast:player_toast_unsupported_while_casting"),
        "castPanelPageClickTrack:2"}},
      {"pip down",
       B::pip,
       E::down,
       {},
       41,
       1,
       key("player_control_tool_tip_pip"),
       {"clickPipAction:"}},
      {"pip down mini",
       B::pip,
       E::down,
       ctx({{"mini", 1}}),
       41,
       1,
       ToolTip{QStringLiteral("恢复窗口播放"), false},
       {"clickPipAction:"}},
      {"cast down", B::cast, E::down, {}, {}, 0, {}, {}},
      {"replay down", B::playfromBegin, E::down, {}, {}, 0, {}, {"clickPlayFromBegin"}},
      // Mouse up.
      {"play up disabled", B::player, E::up, ctx({{"disabled", 1}}), {}, 0, {}, {"clickPlay:"}},
      {"front up always", B::front, E::up, ctx({{"front", 1}}), 27, 0, {}, {"windowFrontToggle"}},
      {"front up", B::front, E::up, {}, 28, 0, {}, {"windowFrontToggle"}},
      {"window size up",
       B::windowSize,
       E::up,
       {},
       {},
       0,
       {},
       {"updateWindowSizeButton:NO", "showWindowSize"}},
      {"cast up", B::cast, E::up, {}, {}, 0, {}, {"castFuncClick", "showCastDevicesListView"}},
      {"volume up muted",
       B::voice,
       E::up,
       ctx({{"muted", 1}}),
       12,
       0,
       {},
       {"clickVoiceButtonAction:"}},
      {"pip up mini", B::pip, E::up, ctx({{"mini", 1}}), {}, 0, {}, {}},
      {"forward up", B::forward, E::up, {}, {}, 0, {}, {"clickFarwordAction:YES"}},
      {"backward up disabled", B::backward, E::up, ctx({{"disabled", 1}}), {}, 0, {}, {}},
      {"rename up cloud", B::rename, E::up, ctx({{"urlFrom", 3}}), {}, 0, {}, {}},
      {"rename up local", B::rename, E::up, {}, {}, 0, {}, {"initRenamePopOver:"}},
      // Mouse enter.
      {"play enter playing",
       B::player,
       E::enter,
       ctx({{"engine", 4}}),
       9,
       1,
       key("player_control_tool_tip_pause"),
       {}},
      {"play enter paused",
       B::player,
       E::enter,
       ctx({{"engine", 3}}),
       10,
       1,
       key("player_control_tool_tip_play"),
       {}},
      {"play enter cast plays",
       B::player,
       E::enter,
       ctx({{"casting", 1}, {"castState", 10001}, {"engine", 3}}),
       9,
       1,
       key("player_control_tool_tip_pause"),
       {}},
      {"play enter cast paused",
       B::player,
       E::enter,
       ctx({{"casting", 1}, {"castState", 30001}, {"engine", 4}}),
       10,
       1,
       key("player_control_tool_tip_play"),
       {}},
      {"play enter disabled", B::player, E::enter, ctx({{"disabled", 1}}), {}, 0, {}, {}},
      {"forward enter", B::forward, E::enter, {}, 69, 1, {}, {}},
      {"volume enter muted",
       B::voice,
       E::enter,
       ctx({{"muted", 1}}),
       12,
       1,
       key("player_control_tool_tip_mute_cancel"),
       {}},
      {"front enter", B::front, E::enter, {}, 27, 1, key("tool_bar_front_item_tips"), {}},
      {"window size enter",
       B::windowSize,
       E::enter,
       {},
       {},
       0,
       key("tool_bar_window_size_tips"),
       {"updateWindowSizeButton:YES"}},
      {"open enter", B::openVideo, E::enter, {}, 13, 1, {}, {}},
      {"replay enter", B::playfromBegin, E::enter, {}, {}, 0, {}, {"stopReplayViewTimer"}},
      // Mouse exit.
      {"play exit playing", B::player, E::exit, ctx({{"engine", 5}}), 9, 0, {}, {}},
      {"setting exit panel shown",
       B::setting,
       E::exit,
       ctx({{"settingVisible", 1}}),
       {},
       0,
       {},
       {}},
      {"setting exit", B::setting, E::exit, {}, 42, 0, {}, {}},
      {"cast exit presearch", B::cast, E::exit, ctx({{"preSearch", 1}}), {}, 0, {}, {}},
      {"cast exit", B::cast, E::exit, {}, 71, 0, {}, {}},
      {"pip exit mini", B::pip, E::exit, ctx({{"mini", 1}}), {}, 0, {}, {}},
      {"backward exit", B::backward, E::exit, {}, 70, 0, {}, {}},
      {"replay exit", B::playfromBegin, E::exit, {}, {}, 0, {}, {"hidePlayPositionInfoView"}},
      {"other exit", B::other, E::exit, {}, {}, 0, {}, {}},
  };
  for (const Row& r : rows) {
    const ButtonReaction got = buttonReaction(r.button, r.event, r.context);
    EXPECT_EQ(got.image, r.image) << r.name;
    EXPECT_EQ(got.state, r.state) << r.name;
    // Compares through ToolTip's own operator==, so both the text and the localised flag must
    // agree, and an empty optional matches only an empty one.
    EXPECT_EQ(got.toolTip, r.tip) << r.name;
    // List equality includes the order, which matters because the actions run in sequence.
    EXPECT_EQ(got.actions, r.actions) << r.name;
  }
}

}  // namespace
