// The decisions of the cast device cells, apart from their widgets: the
// look of a device's cast state, the status display, what hovering does,
// and the layout of the TV application's tags.
#pragma once

#include <QRectF>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace cast_cell {

enum class Cell { other, qjtv };

struct StateLook {
  enum Kind { idle, shown, unknown } kind = idle;
  QString text;
  QString image;
  int iconOffset = 0;
};
// The look of cast state `state` in a cell of kind `cell`.
StateLook stateLook(Cell cell, qint64 state);

struct Status {
  bool iconHidden = true;
  bool labelHidden = true;
  bool buttonHidden = true;
  QString text;
  QString image;
  bool rotate = false;
};
// showStatus(idle:text:image:) of either cell.
Status status(bool idle, const QString& text, const QString& image, bool isLastCastDevice,
              double rowHeight);

struct Hover {
  bool idleFirst = false;  // show the idle status first
  bool showButton = false;
  bool hideButton = false;
  bool hideIcon = false;
  bool iconFollowsLabel = false;
};
Hover entered(bool panelHidden, bool castting, bool isCurrentDevice, qint64 state);
Hover exited(bool castting);

// The tags' frames from x 0, stopping at the first empty text; `width`
// measures a text in the tags' font.
std::vector<QRectF> tagFrames(const QStringList& tags,
                              const std::function<qreal(const QString&)>& width);

}  // namespace cast_cell
