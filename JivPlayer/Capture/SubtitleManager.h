// The subtitle layer as the captures read it: the texts shown by screen
// place, whether they are hidden, their font and size, and where the bottom
// line stands in the player view. libmpv draws the subtitles of the playing
// media into the frames itself, so the layer holds only texts the player
// draws over the video on its own (none yet); captures draw those in.
//
// Written on the main thread; read from any thread as one snapshot.
#pragma once

#include <QMap>
#include <QRectF>
#include <QString>
#include <mutex>

#include "Capture/SubtitleOverlay.h"

class SubtitleManager {
 public:
  static SubtitleManager& shard();

  void setSubtitleDic(const QMap<QString, QString>& texts);
  void setIsHideSubtitle(bool hidden);
  void setFontName(const QString& name);
  // The subtitle size setting (thousandths of the picture's height).
  void setSize(double size);
  // The bottom line's position slider: 100 puts it on the bottom edge,
  // 0 at the top.
  void setBottomPosition(double position);

  // The player view's rectangle: the bottom line moves with its height.
  void updateSubtitleFrame(const QRectF& rect);
  QRectF frame() const;
  double bottomCenterTextFieldY() const;

  // Everything a capture needs, read at once.
  subtitle_overlay::Snapshot snapshot() const;

  // The height of the bottom text field, in points.
  static constexpr double kBottomFieldHeight = 40;

 private:
  mutable std::mutex mutex_;
  QMap<QString, QString> texts_;
  bool hidden_ = false;
  QString fontName_ = QStringLiteral("PingFang SC");
  double size_ = 50;
  double position_ = 95;
  QRectF frame_;
  double bottomY_ = 0;
};
