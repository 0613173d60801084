// The layer behind a widget, for the view decorations: a background colour,
// a border and a corner radius, a transform with an anchor point, and
// animations of that transform.
//
// ViewLayer::of(view) makes the view "layer-backed" on first use: it attaches
// a ViewLayer (a child object) that paints the background, rounded by the
// corner radius, before the view paints its own content, and a border over
// the view and its children (a child widget that lets every mouse event
// through). The transform, about the anchor point (a fraction of the
// bounds, (0, 0) being the top-left corner), is applied when the view is
// drawn, through a graphics effect that the layer installs while the
// transform is not the identity or an animation runs; a view that already
// has a graphics effect of its own keeps it and is drawn untransformed.
// While animations run, the newest one decides the transform shown.
// Everything runs on the GUI thread.
#pragma once

#include <QColor>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QTransform>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <vector>

class ViewLayer : public QObject {
  Q_OBJECT

 public:
  // The view's layer, attached on first use.
  static ViewLayer& of(QWidget* view);
  // The view's layer if it has one.
  static ViewLayer* existing(const QWidget* view);
  ~ViewLayer() override;

  QWidget* view() const { return view_; }

  QColor backgroundColor() const { return background_; }
  void setBackgroundColor(const QColor& color);
  QColor borderColor() const { return borderColor_; }
  void setBorderColor(const QColor& color);
  qreal borderWidth() const { return borderWidth_; }
  void setBorderWidth(qreal width);
  qreal cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(qreal radius);

  QTransform transform() const { return transform_; }
  void setTransform(const QTransform& transform);
  QPointF anchorPoint() const { return anchorPoint_; }
  void setAnchorPoint(QPointF anchor);

  // An animation of the transform: `transformAt(animation)` gives the
  // transform to show for the animation's current state. The layer owns and
  // starts the animation.
  using TransformAt = std::function<QTransform(const QVariantAnimation&)>;
  void addAnimation(QVariantAnimation* animation, TransformAt transformAt);
  void removeAllAnimations();
  // Removes one animation (deleted later, so it may call this from its own
  // signals); nothing when the layer does not hold it.
  void removeAnimation(QVariantAnimation* animation);
  int animationCount() const { return static_cast<int>(animations_.size()); }

  // The transform shown now, about the anchor point, in the view's
  // coordinates.
  QTransform presentationTransform() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit ViewLayer(QWidget* view);
  void paintBackground();
  void updateBorder();
  void updateEffect();

  struct Animation {
    QPointer<QVariantAnimation> animation;
    TransformAt transformAt;
  };

  QPointer<QWidget> view_;
  QColor background_ = Qt::transparent;
  QColor borderColor_ = Qt::black;
  qreal borderWidth_ = 0;
  qreal cornerRadius_ = 0;
  QTransform transform_;
  QPointF anchorPoint_;
  std::vector<Animation> animations_;
  QWidget* border_ = nullptr;
  class Effect;
  QPointer<Effect> effect_;
};
