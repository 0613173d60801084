// The cast control panel's rules without a widget: the status line by cast
// state, the enhanced-cast button's title and tip, and whether the
// TV-application card shows.
#pragma once

#include <QString>
#include <optional>

#include "Main/HostTypes.h"

namespace cast_panel {

enum class PanelType { help, stop, change, refresh, install, trengthen };

struct StatusLook {
  enum class Kind { interrupted, connecting, casting };
  Kind kind = Kind::connecting;
  int textOffset = 16;
  QString icon;
  bool iconShown = true;
  QString textKey;             // language-table key of the status text
  bool warningColour = false;  // RGB 245, 102, 73; else white
  bool reconnectShown = false;
};
// The look for `state`; none leaves the status line as it is (the
// reconnect button hides). A pending re-cast after a resolution switch
// shows connecting whatever the state.
std::optional<StatusLook> statusLook(qint64 state, bool reCastPending);

struct TrengthenButton {
  QString titleKey;
  bool tipShown = false;
  QString tipImage;
};
TrengthenButton trengthenButton(bool enhancedOn, const std::optional<FileKind>& file);

// The card is hidden while the renderer is the maker's TV application.
inline bool qjtvCardHidden(bool deviceIsQJTV) { return deviceIsQJTV; }

}  // namespace cast_panel
