/*
 * Maps plain values to what the cast panel shows, keeping no state, so the same input gives the
 * same look. Texts and pictures come back as keys and names for the caller to resolve.
 */
#include "CastScreen/CastPanelStatus.h"

namespace cast_panel {

std::optional<StatusLook> statusLook(qint64 state, bool reCastPending) {
  // Built before the switch because a pending re-cast and states 10000 and 20000 all return it.
  // The values are positional, so the order of StatusLook's fields matters.
  const StatusLook connecting{StatusLook::Kind::connecting,
                              16,
                              QStringLiteral("cast_panel_statu_transitioning"),
                              true,
                              QStringLiteral("cast_status_connecting"),
                              false,
                              false};
  if (reCastPending) return connecting;
  switch (state) {
    case 0:
    case 10002:
    case 20002:
    case 30003:
      return StatusLook{StatusLook::Kind::interrupted,
                        20,
                        QStringLiteral("cast_panel_statu_stop"),
                        true,
                        QStringLiteral("cast_status_interrupted"),
                        true,
                        true};
    case 10000:
    case 20000:
      return connecting;
    // Playing (10001) and paused (30001) both read as casting; the icon is hidden and the text
    // offset drops to 0.
    case 10001:
    case 20001:
    case 30001:
      return StatusLook{StatusLook::Kind::casting,
                        0,
                        QStringLiteral("cast_panel_statu_transitioning"),
                        false,
                        QStringLiteral("cast_status_casting"),
                        false,
                        false};
    default:
      return std::nullopt;
  }
}

TrengthenButton trengthenButton(bool enhancedOn, const std::optional<FileKind>& file) {
  TrengthenButton b;
  b.titleKey =
      enhancedOn ? QStringLiteral("cast_mode_trengthen") : QStringLiteral("cast_mode_normal");
  const bool noneOrCloud = !file || std::holds_alternative<CloudFile>(*file);
  // A cloud file with the enhanced mode off gets no tip; with it on it gets the open tip. Another
  // kind of file with the mode off gets the normal tip.
  if (noneOrCloud && !enhancedOn) return b;
  b.tipShown = true;
  b.tipImage = enhancedOn ? QStringLiteral("trengthen_cast_tips_open")
                          : QStringLiteral("trengthen_cast_tips_normal");
  return b;
}

}  // namespace cast_panel
