/*
 * Drawing runs in two stages: TouchbarSlider::drawingInput gathers a snapshot of size, value,
 * touch, play state and thumbnails, and TouchBarSliderCell paints from that snapshot alone. The
 * cell keeps the filmstrip between drawings, and drawingInput asks the same cell whether that
 * strip is stale before it decides to read the pictures. Touch handlers change bisTouch first,
 * then post their notification, then request a redraw. Value changes pass through setDoubleValue
 * for clamping before the action runs.
 */
#include "TouchBar/TouchbarSlider.h"

#include <QPainterPath>
#include <algorithm>

#include "Main/ShellNotifications.h"
#include "platform/NotificationCenter.h"
#include "JVPlayerCore/PlayerContext.h"

namespace {

QPainterPath rounded(const QRectF& r, double radius) {
  QPainterPath path;
  path.addRoundedRect(r, radius, radius);
  return path;
}

const QColor kLabel(255, 255, 255);  // the label colour on the bar's dark ground

}  // namespace

// ---- Cell -----------------------------------------------------------------

QRectF TouchBarSliderCell::inheritedKnobRect(const Input& in) const {
  // The platform's knob: knobThickness wide, travelling the full width.
  const double range = std::max(0.0, in.size.width() - knobThickness());
  return QRectF(range * std::clamp(in.value, 0.0, 100.0) / 100.0, 0, knobThickness(),
                in.size.height());
}

// The bar leaves 2 free above and below: a slider 30 high gets a bar from y 2 to y 28.
QRectF TouchBarSliderCell::barRect(const Input& in) const {
  return QRectF(0, 2, in.size.width(), in.size.height() - 4);
}

// Untouched at value 50 in a width of 300, the inherited x is 296 * 0.5 = 148 and is used as it
// is, since k.width() - 4 is 0. Under a touch with thumbnails the x is scaled to the travel left
// for a knob 60 wide: 244 * 148 / 300, about 120.4.
QRectF TouchBarSliderCell::knobRect(const Input& in) const {
  const QRectF k = inheritedKnobRect(in);
  if (in.touched && !in.thumbnails.empty()) {
    const double bw = barRect(in).width();
    if (bw <= 0) return k;
    return QRectF((bw - (60 - k.width())) * k.x() / bw, k.y(), 60, k.height());
  }
  if (in.touched) return k;
  return QRectF(k.x() + in.value / 100.0 * (k.width() - 4), k.y(), 4, k.height());
}

void TouchBarSliderCell::drawBar(QPainter& painter, const Input& in) {
  const QRectF b = barRect(in);
  // A count of 0 or more means the pictures were left out on purpose; -1 means the list itself is
  // given and its size counts.
  const qint64 n =
      in.thumbnailCount >= 0 ? in.thumbnailCount : static_cast<qint64>(in.thumbnails.size());
  // With no thumbnails the strip is stale on every drawing, because filmstripStale needs a count
  // of at least 1.
  if (filmstripStale(n)) {
    // A slider less than 4 high gives barRect a negative height, so both sides are held at 0; the
    // strips are then skipped.
    QImage image(std::max(0, static_cast<int>(b.width())),
                 std::max(0, static_cast<int>(b.height())), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (b.width() > 0 && !image.isNull()) {
      QPainter p(&image);
      p.setClipPath(rounded(QRectF(0, 0, b.width(), b.height()), 2.5));
      const bool open = in.playState != 0 && in.playState != 6;
      for (double x = 0; x < b.width() + 3; x += 3) {
        const int i = static_cast<int>(x / b.width() * 100);
        const QRectF strip(x, 0, 2, b.height());
        // Comparing with n - 1 leaves out the newest thumbnail and also keeps the index inside the
        // list, as the loop runs a little past the right edge. With 11 thumbnails and a width of
        // 100, x 9 gives i 9 and a picture, x 12 gives i 12 and the flat colour.
        if (open && i < n - 1) {
          p.setCompositionMode(QPainter::CompositionMode_Source);  // copy
          p.drawImage(strip, in.thumbnails[i], QRectF(in.thumbnails[i].rect()));
        } else {
          p.setCompositionMode(QPainter::CompositionMode_SourceOver);
          p.fillRect(strip, solidColor);
        }
      }
    }
    drawImage = image;
    // Stored as n - 1 to match the test in filmstripStale; an empty list stores -1, the same as a
    // reset.
    thumbnailIndex = n - 1;
    ++filmstripBuilds;
  }
  painter.drawImage(b, *drawImage);
}

void TouchBarSliderCell::drawKnob(QPainter& painter, const Input& in) {
  const QRectF r = knobRect(in);
  const int i = static_cast<int>(in.value);
  // Unlike the strips, the knob may show the newest thumbnail. With 50 thumbnails and a value of
  // 80 there is no picture, so the plain knob is drawn at the left of the 60-wide rectangle.
  if (in.touched && i >= 0 && i < static_cast<int>(in.thumbnails.size())) {
    painter.save();
    painter.setClipPath(rounded(r, 3));
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(r, in.thumbnails[i], QRectF(in.thumbnails[i].rect()));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // The clip was for the picture only; the white and black outlines are drawn without it.
    painter.setClipping(false);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::white, 1));
    painter.drawRoundedRect(r.adjusted(1, 1, -1, -1), 3, 3);
    painter.setPen(QPen(Qt::black, 1));
    painter.drawRoundedRect(r.adjusted(2, 2, -2, -2), 2, 2);
    painter.restore();
    return;
  }
  // The drawn knob is 6 wide although its rectangle says 4.
  painter.fillPath(rounded(QRectF(r.x(), r.y(), 6, r.height()), 2), kLabel);
}

void TouchBarSliderCell::draw(QPainter& painter, const Input& in) {
  painter.fillRect(QRectF(QPointF(0, 0), in.size), Qt::black);  // the ground the gaps show
  drawBar(painter, in);
  drawKnob(painter, in);
}

QImage TouchBarSliderCell::render(const Input& in) {
  QImage image(in.size.toSize(), QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds uninitialised pixels, so it is cleared before painting.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  draw(painter, in);
  painter.end();
  return image;
}

// ---- Slider ---------------------------------------------------------------

TouchbarSlider::TouchbarSlider() = default;

void TouchbarSlider::setDoubleValue(double value) {
  value_ = std::clamp(value, minValue, maxValue);
  setNeedsDisplay();
}

void TouchbarSlider::setNeedsDisplay() {
  if (needsDisplay) needsDisplay();
}

TouchBarSliderCell::Input TouchbarSlider::drawingInput(QSizeF size) const {
  TouchBarSliderCell::Input in{size, value_, bisTouch, enginePlayState(), {}};
  // The pictures are read only for a drawing that shows them (a filmstrip
  // drawn anew, the knob under a touch): reading them decodes every one,
  // and the slider is drawn each time the playing position moves.
  if (thumbnailCount && !bisTouch) {
    const qint64 count = thumbnailCount();
    if (!cell.filmstripStale(count)) {
      // The count stands in for the pictures. drawBar finds the strip current for this count and
      // so never indexes the empty list.
      in.thumbnailCount = count;
      return in;
    }
  }
  in.thumbnails = thumbnails();
  return in;
}

void TouchbarSlider::touchesBegan() {
  bisTouch = true;
  jv::NotificationCenter::defaultCenter().post(
      QString::fromLatin1(ShellNotifications::progressBarTouchBegin));
  setNeedsDisplay();
}

// The position is posted before value_ may drop to 0, so observers get the value the finger was
// lifted at. The play state is read after the post.
void TouchbarSlider::endTouch() {
  bisTouch = false;
  jv::NotificationCenter::defaultCenter().post(
      QString::fromLatin1(ShellNotifications::progressBarTouchEnd), QVariant(),
      QVariantMap{{QStringLiteral("position"), doubleValue()}});
  const qint64 state = enginePlayState();
  if (state == PlayerContext::State::ready || state == PlayerContext::State::closing) value_ = 0;
  setNeedsDisplay();
}

void TouchbarSlider::touchesEnded() { endTouch(); }

void TouchbarSlider::touchesCancelled() { endTouch(); }  // as a lifted finger

// The action finds the clamped value already stored and can read the phase through currentEvent().
// The event is dropped once the action returns, so it is set only during that call.
void TouchbarSlider::changeValue(double value, std::optional<int> phase) {
  setDoubleValue(value);
  currentEvent_ = phase ? std::optional<TouchEvent>(TouchEvent{{*phase}}) : std::nullopt;
  if (action) action(this);
  currentEvent_.reset();
}
