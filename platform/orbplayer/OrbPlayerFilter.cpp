/*
 * Holds the picture settings of the filter in force and turns the colour look, the blur and the
 * picture values into libmpv filter strings. Setters store a value, then changed() or
 * panoramaChanged() has each live engine read the settings back through current(); the static
 * builders are called from there. Only the filter made last reaches the engines. The engine list
 * has no lock of its own and belongs to the GUI thread, so setters that notify must run there.
 */
#include "platform/orbplayer/OrbPlayerFilter.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/orbplayer/OrbPlayerMac.h"

namespace {

std::mutex currentMutex;
// Weak, so the caller's shared_ptr alone keeps the filter alive; once it is gone, current() gives
// null.
std::weak_ptr<OrbPlayerFilter> currentFilter;

}  // namespace

std::shared_ptr<OrbPlayerFilter> OrbPlayerFilter::filterWithDelegate(
    OrbPlayerFilterDelegate* delegate) {
  std::shared_ptr<OrbPlayerFilter> filter(new OrbPlayerFilter(delegate));
  {
    std::lock_guard<std::mutex> guard(currentMutex);
    currentFilter = filter;
  }
  // Called after the guard's scope has ended: the engines call current(), which takes the same
  // non-recursive mutex and would deadlock.
  OrbPlayerMac::filterChanged();
  return filter;
}

std::shared_ptr<OrbPlayerFilter> OrbPlayerFilter::current() {
  std::lock_guard<std::mutex> guard(currentMutex);
  return currentFilter.lock();
}

OrbPlayerFilter::~OrbPlayerFilter() = default;

void OrbPlayerFilter::addFilterWithImagePath(const QString& path) {
  colorImage_ = path;
  if (path.isEmpty()) {
    active_.erase(FILTER_ID_COLOR);
  } else {
    active_.insert(FILTER_ID_COLOR);
  }
  changed();
}

QString OrbPlayerFilter::escapeFilterGraphValue(const QString& value) {
  auto escape = [](const QString& text, QLatin1StringView special) {
    QString out;
    out.reserve(text.size() * 2);
    for (const QChar c : text) {
      if (special.contains(c)) out += QLatin1Char('\\');
      out += c;
    }
    return out;
  };
  // Two passes because two parsers each strip one level of backslashes: "a:b" becomes "a\:b" for
  // the option list, then "a\\:b" for the graph.
  return escape(escape(value, QLatin1StringView("\\':")), QLatin1StringView("\\'[],;"));
}

QString OrbPlayerFilter::haldClutFilter(const QString& imagePath) {
  const QString graph = QStringLiteral("movie=") + escapeFilterGraphValue(imagePath) +
                        QStringLiteral("[c];[in][c]haldclut");
  // The prefix counts UTF-8 bytes, not QChars. The graph is appended after arg(), so a "%1" in the
  // path is left alone.
  return QStringLiteral("@orbcolor:lavfi=graph=%%1%").arg(graph.toUtf8().size()) + graph;
}

QString OrbPlayerFilter::equalizerFilter(const std::map<std::uint32_t, double>& values) {
  const auto value = [&values](std::uint32_t type) {
    const auto it = values.find(type);
    // Rounding to whole steps comes first, so 0.2 counts as neutral and the exact comparisons with
    // 0 below hold.
    return it == values.end() ? 0.0 : std::clamp(std::round(it->second), -100.0, 100.0);
  };
  const double brightness = value(VideoEqualizerTypeBrightness);
  const double contrast = value(VideoEqualizerTypeContrast);
  const double saturation = value(VideoEqualizerTypeSaturation);
  const double gamma = value(VideoEqualizerTypeGamma);
  const double hue = value(VideoEqualizerTypeHue);
  if (brightness == 0 && contrast == 0 && saturation == 0 && gamma == 0 && hue == 0) return {};
  const auto number = [](double v) { return QString::number(v, 'g', 6); };
  QString graph = QStringLiteral("eq=brightness=%1:contrast=%2:saturation=%3:gamma=%4")
                      .arg(number(brightness / 100), number(1 + contrast / 100),
                           // Contrast scales the colour as well as the
                           // light, as libmpv's own does.
                           number((1 + saturation / 100) * (1 + contrast / 100)),
                           number(std::pow(8.0, gamma / 100)));
  if (hue != 0) graph += QStringLiteral(",hue=h=") + number(hue * 1.8);
  return QStringLiteral("@orbeq:lavfi=[") + graph + QLatin1Char(']');
}

void OrbPlayerFilter::setColorFilterWithImage(const QString& path) { addFilterWithImagePath(path); }

void OrbPlayerFilter::addFilterWithFilterID(FILTER_ID filterId) {
  active_.insert(filterId);
  changed();
}

void OrbPlayerFilter::removeFilterWithFilterId(FILTER_ID filterId) {
  active_.erase(filterId);
  if (filterId == FILTER_ID_DELOGO) delogo_.clear();
  // Engines look at the path, not at the id set, so erasing the id alone would leave the look in
  // place.
  if (filterId == FILTER_ID_COLOR) colorImage_.clear();
  changed();
}

// Picture values, show mode, view angles and the capture flag survive this.
void OrbPlayerFilter::removeAllFilter() {
  active_.clear();
  delogo_.clear();
  blur_.reset();
  colorImage_.clear();
  changed();
}

void OrbPlayerFilter::setBlurFilterWithCoord(const QList<double>& coord, int radius) {
  // Engines index all four numbers unchecked. A rejected call keeps the earlier blur.
  if (coord.size() != 4 || radius <= 0) return;
  blur_ = BlurArea{coord, radius};
  changed();
}

void OrbPlayerFilter::removeBlurFilter() {
  if (!blur_) return;
  blur_.reset();
  changed();
}

QString OrbPlayerFilter::blurFilter(int x, int y, int w, int h, int radius) {
  // boxblur's radius may not exceed half the smaller side of a plane; the
  // chroma planes are half as large in 4:2:0 pictures.
  const int luma = std::min(radius, std::min(w, h) / 2);
  // For a 300 x 12 area and radius 8, luma gets 6 and chroma 3; a side under 4 gives chroma 0 and
  // so no filter.
  const int chroma = std::min(radius, std::min(w, h) / 4);
  if (luma < 1 || chroma < 1) return {};
  const QString graph =
      QStringLiteral("[in]split[a][b];[b]crop=%1:%2:%3:%4,boxblur=%5:1:%6:1[c];[a][c]overlay=%3:%4")
          .arg(w)
          .arg(h)
          .arg(x)
          .arg(y)
          .arg(luma)
          .arg(chroma);
  return QStringLiteral("@orbblur:lavfi=graph=%%1%").arg(graph.toUtf8().size()) + graph;
}

void OrbPlayerFilter::setDelogoFilterWithCoord(const QList<double>& coord) {
  if (coord.size() != 4) return;
  delogo_ = coord;
  active_.insert(FILTER_ID_DELOGO);
  changed();
}

std::optional<QList<double>> OrbPlayerFilter::delogoArea() const {
  // The id can be active without an area, through addFilterWithFilterID, so both are checked.
  if (!active_.count(FILTER_ID_DELOGO) || delogo_.size() != 4) return std::nullopt;
  return delogo_;
}

void OrbPlayerFilter::setShowMode(VRMode mode) {
  showMode_ = mode;
  // Only the projection is renewed; filterChanged() would also take out and re-add the logo
  // removal and blur.
  if (current().get() == this) OrbPlayerMac::panoramaChanged();
}

void OrbPlayerFilter::updateTransformAngleX(double angleX, double angleY) {
  angleX_ = angleX;
  angleY_ = angleY;
  if (current().get() == this) OrbPlayerMac::panoramaChanged();
}

void OrbPlayerFilter::setEqualizerValue(double value, std::uint32_t type) {
  // Stored as given; equalizerFilter() does the rounding and clamping and ignores types it does
  // not know.
  equalizers_[type] = value;
  changed();
}

// Needs no notice: engines read the flag at each frame that arrives.
void OrbPlayerFilter::setIsNeedGif(bool isNeedGif) { needGif_ = isNeedGif; }

void OrbPlayerFilter::changed() {
  // A replaced filter may still be held and edited; its values are kept but must not disturb the
  // one in force.
  if (current().get() == this) OrbPlayerMac::filterChanged();
}
