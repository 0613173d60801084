// Draws the subtitle texts the player shows into a captured frame, so that a
// screenshot looks like what the user saw. The texts are keyed by their place
// on screen, numbered like a phone keypad ("7" top left ... "3" bottom right).
#pragma once

#include <QImage>
#include <QMap>
#include <QString>

namespace subtitle_overlay {

// One consistent reading of the subtitle layer, taken under its lock.
struct Snapshot {
  QMap<QString, QString> texts;  // place code -> text
  bool hidden = false;
  QString fontName;
  double size = 0;        // font size in thousandths of the image height
  double bottomY = 0;     // bottom line's y, origin at the bottom, in view points
  double viewHeight = 0;  // the player view's height in points
};

struct Lines {
  QString top, middle, bottom;
};

// top = "7"+"8"+"9", middle = "4"+"5"+"6", bottom = "2"; "1" and "3" are not
// drawn; hidden subtitles give no line.
Lines linesOf(const Snapshot& snapshot);

// The font's pixel size for an image of `imageHeight`.
double fontPixelSize(double imageHeight, double size);

// `frame` with the lines drawn in white, centred, 10 points in from each side.
QImage draw(const QImage& frame, const Snapshot& snapshot);

}  // namespace subtitle_overlay
