/*
 * Works out how a cast row looks without touching any widget. stateLook() maps a cast state to
 * text, image and a size, status() turns those into visibility flags, and entered() and exited()
 * give the changes for the mouse. tagFrames() lays out the row's tags.
 */
#include "CastScreen/CastCellLook.h"

#include "JVBasicService/LocalizedString.h"
#include "platform/dlna/ZaROVUCastState.h"

namespace cast_cell {

StateLook stateLook(Cell cell, qint64 state) {
  using namespace ZaROVUCastState;
  switch (state) {
    case none:
    case hidden:
    case interrupted:
      return {StateLook::idle, {}, {}, 0};
    case connecting:
    case reconnecting:
      return {StateLook::shown, LocalizedString::cast_status_connecting(),
              QStringLiteral("cast_panel_statu_transitioning"), 60};
    case playing:
    case casting:
    case paused:
      return {StateLook::shown, LocalizedString::cast_status_casting(),
              QStringLiteral("cast_panel_statu_linkking"), 60};
    case failed:
    case reconnectFailed:
      // The ordinary row keeps two blanks after the text, the TV row none.
      return {StateLook::shown,
              LocalizedString::cast_status_failed() +
                  (cell == Cell::other ? QStringLiteral("  ") : QString()),
              QStringLiteral("cast_panel_statu_stop"), 52};
    default:
      return {StateLook::unknown, {}, {}, 0};
  }
}

Status status(bool idle, const QString& text, const QString& image, bool isLastCastDevice,
              double rowHeight) {
  Status out;
  out.text = text;
  out.image = image;
  // An otherwise idle row shows the last-used text if its device was the last one cast to;
  // clearing idle is what makes the label and icon visible.
  if (idle && isLastCastDevice) {
    out.text = LocalizedString::cast_status_last_used();
    idle = false;
  }
  out.buttonHidden = true;
  out.iconHidden = idle;
  out.labelHidden = idle;
  // Rotation is keyed on the displayed text, so it must be the same localized string that
  // stateLook() returns.
  out.rotate = out.text == LocalizedString::cast_status_connecting() && !idle && rowHeight > 10;
  return out;
}

Hover entered(bool panelHidden, bool castting, bool isCurrentDevice, qint64 state) {
  using namespace ZaROVUCastState;
  Hover out;
  if (panelHidden || !castting) {
    out.idleFirst = true;
    out.showButton = true;
    return out;
  }
  const bool busy = state != none && state != failed && state != reconnectFailed &&
                    state != hidden && state != interrupted;
  // The device now being cast to keeps its status on hover, so nothing is changed. Every other
  // row, or this one after a failure or interruption, swaps its icon for the button.
  if (isCurrentDevice && busy) return out;
  out.showButton = true;
  out.hideIcon = true;
  return out;
}

Hover exited(bool castting) {
  Hover out;
  if (!castting) {
    out.idleFirst = true;
    return out;
  }
  out.hideButton = true;
  out.iconFollowsLabel = true;
  return out;
}

std::vector<QRectF> tagFrames(const QStringList& tags,
                              const std::function<qreal(const QString&)>& width) {
  std::vector<QRectF> frames;
  qreal x = 0;
  for (const QString& tag : tags) {
    // An empty tag ends the layout, so there can be fewer frames than tags; frame i still belongs
    // to tag i.
    if (tag.isEmpty()) break;
    // Adds 8 to the text width, with another 8 between tags: texts 20 and 30 wide give frames at x
    // 0, width 28, and x 36, width 38.
    const qreal w = width(tag) + 8;
    frames.emplace_back(x, 0, w, 18);
    x += w + 8;
  }
  return frames;
}

}  // namespace cast_cell
