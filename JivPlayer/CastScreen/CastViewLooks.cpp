/*
 * Computes picture names and hover changes purely from the arguments, with no stored state, so
 * equal calls give equal answers.
 */
#include "CastScreen/CastViewLooks.h"

namespace cast_looks {

QString themed(const QString& base, bool dark, bool hover) {
  return base + (dark ? QStringLiteral("_dark") : QStringLiteral("_light")) +
         (hover ? QStringLiteral("_hover") : QString());
}

Hover panelHover(PanelButton button, bool inside, bool visible, bool dark) {
  // Shared by endCast, changeCast and trengthen. Leaving gives the "_bg_dark" name in either
  // theme, since `dark` is not read here.
  const QString endCast = inside ? QStringLiteral("cast_panelview_endcastbtn_bg_hover")
                                 : QStringLiteral("cast_panelview_endcastbtn_bg_dark");
  switch (button) {
    case PanelButton::help:
      return {themed(QStringLiteral("cast_icon_cast_help"), dark, inside), inside};
    case PanelButton::tipsClose:
      if (!visible) return {};
      return {inside ? QStringLiteral("trengthen_cast_close_hover")
                     : QStringLiteral("trengthen_cast_close_normal"),
              {}};
    case PanelButton::refresh:
      return {{}, inside};
    case PanelButton::endCast:
    case PanelButton::changeCast:
      return {endCast, {}};
    case PanelButton::trengthen:
      if (!visible) return {};
      return {endCast, {}};
  }
  // Reached only by a value outside the enum; without a default label, compilers can warn about an
  // unhandled new button.
  return {};
}

}  // namespace cast_looks
