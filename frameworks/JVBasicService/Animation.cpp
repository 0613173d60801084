/*
 * Both entrances go through slide(), which makes one animation covering the wait and the run, and
 * gives the layer a function turning that animation's current time into a translation. They differ
 * in easing, run time and what shows during the wait. Only the slide-in is named with kSlideInKey,
 * and by that name a later slide-in finds and removes it; move-ins stay unnamed and are not
 * replaced.
 */
#include "JVBasicService/Animation.h"

#include <QEasingCurve>
#include <QVariantAnimation>
#include <QWidget>
#include <cmath>

#include "JVBasicService/ViewLayer.h"

namespace {

// A translation from `fromX` to 0 over `seconds`, started `delay` seconds
// from now; `waitAtStart`: shown at `fromX` while waiting, else untouched.
QVariantAnimation* slide(ViewLayer& layer, double fromX, double delay, double seconds,
                         QEasingCurve curve, bool waitAtStart) {
  const int delayMs = std::max(0, static_cast<int>(std::lround(delay * 1000)));
  // At least 1 ms, because the progress below divides by runMs.
  const int runMs = std::max(1, static_cast<int>(std::lround(seconds * 1000)));
  auto* animation = new QVariantAnimation;
  animation->setStartValue(0.0);
  animation->setEndValue(1.0);
  animation->setDuration(delayMs + runMs);
  QObject::connect(animation, &QVariantAnimation::finished, &layer,
                   [layer = &layer, animation] { layer->removeAnimation(animation); });
  layer.addAnimation(animation, [=](const QVariantAnimation& running) {
    // With fromX 120, a 500 ms delay and a 1000 ms run easing out, time 1000 gives t = 500,
    // progress 0.75 and an offset of 30.
    const int t = running.currentTime() - delayMs;
    if (t < 0) return waitAtStart ? QTransform::fromTranslate(fromX, 0) : QTransform();
    const double progress = curve.valueForProgress(std::min(1.0, t / static_cast<double>(runMs)));
    return QTransform::fromTranslate(fromX * (1 - progress), 0);
  });
  return animation;
}

}  // namespace

void Animation::addLayerAnimationTranformTranslationXWithLayer(ViewLayer& layer, double delay) {
  for (QVariantAnimation* running : layer.findChildren<QVariantAnimation*>()) {
    if (running->objectName() == kSlideInKey) layer.removeAnimation(running);
  }
  const double width = layer.view() ? layer.view()->width() : 0;
  slide(layer, width, delay, 1.0, QEasingCurve(QEasingCurve::OutQuad), false)
      ->setObjectName(kSlideInKey);
}

void Animation::addViewAnimation(QWidget* view, double delay) {
  ViewLayer* layer = view ? ViewLayer::existing(view) : nullptr;
  if (!layer) return;
  slide(*layer, view->width(), delay, 0.5, QEasingCurve(QEasingCurve::InOutQuad), true);
}
