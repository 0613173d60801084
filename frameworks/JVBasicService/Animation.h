// Two entrance animations of a view, after a delay: a slide-in along x of
// its layer (1 s, easing out, from its width back to its place; a second
// slide-in replaces a running one) and a move-in from the right (0.5 s,
// easing in and out, shown at its start position while it waits). Both act
// at once on the calling (GUI) thread and leave the layer as it was when
// they end.
#pragma once

#include <QString>

class QWidget;
class ViewLayer;

struct Animation {
  static inline const QString kSlideInKey = QStringLiteral("addLayerAnimationTranformTranslationX");

  static void addLayerAnimationTranformTranslationXWithLayer(ViewLayer& layer, double delay);
  // Nothing when the view is not layer-backed.
  static void addViewAnimation(QWidget* view, double delay);
};
