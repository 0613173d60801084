// The cast views' picture names and what the pointer changes on their
// buttons, without widgets: the views ask here and only apply the answer.
#pragma once

#include <QString>
#include <optional>

namespace cast_looks {

// `base` followed by "_dark" or "_light" for the theme, then "_hover" while
// the pointer is over the view.
QString themed(const QString& base, bool dark, bool hover = false);

// The control panel's buttons that react to the pointer.
enum class PanelButton { help, tipsClose, refresh, endCast, changeCast, trengthen };

// What one pointer entry (`inside`) or exit changes on a panel button: its
// picture, and whether its title takes the brand colour (else white). Empty
// parts change nothing. `visible` is whether the tip's close button shows,
// or, for the enhanced-cast button, whether its background shows: a hidden
// one ignores the pointer.
struct Hover {
  std::optional<QString> picture;
  std::optional<bool> brandTitle;
};
Hover panelHover(PanelButton button, bool inside, bool visible, bool dark);

}  // namespace cast_looks
