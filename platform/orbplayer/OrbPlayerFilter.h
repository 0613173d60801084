// The engine's picture filter object: colour filter, logo removal, picture
// equalizers, panorama show mode, and the hand-over of rendered frames for
// captures.
//
// The filter serves every engine of the process: the one made last is the
// one in force, and each change is applied at once to the media that every
// engine has open, and again to each media opened later.
//
// How the settings reach libmpv:
//   equalizers (types 0, 1, 2, 5, 6, -100..100)  FFmpeg's eq and hue
//       filters (equalizerFilter), the same on every renderer: libmpv's own
//       brightness, contrast, ... are left alone by its software renderer
//   logo removal (FILTER_ID_DELOGO)               FFmpeg's delogo filter over
//       the given area of the picture
//   area blur (setBlurFilterWithCoord)          FFmpeg's boxblur over the
//       area cropped out of the picture, overlaid back in place
//   colour filter image                            a 512 x 512 Hald colour
//       table applied by FFmpeg's haldclut (haldClutFilter), read once by
//       its movie source each time the look changes
//   show mode, view angles                        the panorama projection
//       (OrbPanoramaProjection.h): a shader on the OpenGL renderers, libmpv's
//       v360 filter on the software one
//
// Its delegate hears, on the engine's thread: prepareAddFilter when a media
// with a picture has opened, didCompleteFirstFrameRender at the first frame
// of each media, and receiveGifData with every rendered frame while the
// capture flag (setIsNeedGif) is on.
#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "platform/orbplayer/OrbPlayerTypes.h"

class OrbPlayerFilterDelegate {
 public:
  virtual ~OrbPlayerFilterDelegate() = default;
  virtual void prepareAddFilter() = 0;
  virtual void didCompleteFirstFrameRender() = 0;
  // A rendered frame; stands in for the texture the engine hands over.
  virtual void receiveGifData(const QImage& frame) = 0;
};

class OrbPlayerFilter {
 public:
  // The delegate is not owned; it must outlive the filter.
  static std::shared_ptr<OrbPlayerFilter> filterWithDelegate(OrbPlayerFilterDelegate* delegate);
  // The filter in force, if one lives.
  static std::shared_ptr<OrbPlayerFilter> current();

  ~OrbPlayerFilter();

  OrbPlayerFilterDelegate* delegate() const { return delegate_; }

  // An empty path removes the colour filter.
  void addFilterWithImagePath(const QString& path);
  // The libmpv video filter that applies the Hald colour table at `imagePath`:
  // "@orbcolor:lavfi=graph=%<bytes>%movie=<path>[c];[in][c]haldclut". The
  // path is escaped for the movie option and for the graph; the graph goes
  // in libmpv's length-prefixed quoting, since its bracket quoting cannot
  // hold a path with an unmatched "]".
  static QString haldClutFilter(const QString& imagePath);
  // `value` escaped as one option value inside a filter graph (first for the
  // filter's option list, then for the graph).
  static QString escapeFilterGraphValue(const QString& value);
  void setColorFilterWithImage(const QString& path);
  void addFilterWithFilterID(FILTER_ID filterId);
  void removeFilterWithFilterId(FILTER_ID filterId);
  void removeAllFilter();
  // left, right, top, bottom as fractions of the picture, vertical ones
  // measured from the top. Anything but four numbers is ignored.
  void setDelogoFilterWithCoord(const QList<double>& coord);
  // A blur of `radius` pixels over the area (fractions as for the logo
  // removal); it stays until removeBlurFilter or removeAllFilter.
  void setBlurFilterWithCoord(const QList<double>& coord, int radius);
  void removeBlurFilter();
  // The libmpv video filter that blurs the area (x, y, w, h in pixels of a
  // picture of `width` x `height`) with `radius`, or "" when the area is
  // too small to blur; the radius shrinks to what the area holds.
  static QString blurFilter(int x, int y, int w, int h, int radius);
  // The libmpv video filter for the picture values (type to -100...100, a
  // missing type neutral), "" when all are neutral:
  // "@orbeq:lavfi=[eq=brightness=B:contrast=C:saturation=S:gamma=G,hue=h=H]"
  // with libmpv's own scales: B = brightness / 100, C = 1 + contrast / 100,
  // S = (1 + saturation / 100) x C (contrast scales the colour too),
  // G = 8 ^ (gamma / 100), H = hue x 1.8 degrees.
  static QString equalizerFilter(const std::map<std::uint32_t, double>& values);
  void setShowMode(VRMode mode);
  void updateTransformAngleX(double angleX, double angleY);
  void setEqualizerValue(double value, std::uint32_t type);
  void setIsNeedGif(bool isNeedGif);

  // What is in force.
  QString colorFilterImagePath() const { return colorImage_; }
  std::optional<QList<double>> delogoArea() const;
  struct BlurArea {
    QList<double> coord;
    int radius = 0;
  };
  std::optional<BlurArea> blurArea() const { return blur_; }
  VRMode showMode() const { return showMode_; }
  std::pair<double, double> transformAngle() const { return {angleX_, angleY_}; }
  // Type -> value, for the types set so far.
  const std::map<std::uint32_t, double>& equalizers() const { return equalizers_; }
  const std::set<int>& activeFilterIds() const { return active_; }
  bool isNeedGif() const { return needGif_; }

 private:
  explicit OrbPlayerFilter(OrbPlayerFilterDelegate* delegate) : delegate_(delegate) {}
  void changed();

  OrbPlayerFilterDelegate* delegate_;
  QString colorImage_;
  QList<double> delogo_;
  std::optional<BlurArea> blur_;
  VRMode showMode_ = 0;
  double angleX_ = 0;
  double angleY_ = 0;
  std::map<std::uint32_t, double> equalizers_;
  std::set<int> active_;
  bool needGif_ = false;
};
