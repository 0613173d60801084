/*
 * Decorates a widget without subclassing it: an event filter paints the background just before the
 * widget's own paint, a child widget draws the border on top, and a graphics effect redraws the
 * finished picture through a transform. The setters store a value and then refresh the piece that
 * shows it. Overlay and effect read the layer through guarded pointers and keep no copy of its
 * values. The view owns the layer, the overlay and the effect.
 */
#include "JVBasicService/ViewLayer.h"

#include <QEvent>
#include <QGraphicsEffect>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace {

QPainterPath roundedPath(const QRectF& rect, qreal radius) {
  QPainterPath path;
  path.addRoundedRect(rect, radius, radius);
  return path;
}

// The border, drawn over the view and its children. The view deletes its
// children in turn, so the layer may go first.
class BorderOverlay : public QWidget {
 public:
  explicit BorderOverlay(QWidget* view, const ViewLayer* layer) : QWidget(view), layer_(layer) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setObjectName(QStringLiteral("qj_layerBorder"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!layer_ || layer_->borderWidth() <= 0) return;
    const qreal width = layer_->borderWidth();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke lies inside the bounds, as a layer's border does.
    const QRectF inner = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
    painter.setPen(QPen(layer_->borderColor(), width));
    painter.setBrush(Qt::NoBrush);
    // The path is the middle of the stroke: with radius 10 and width 4 it has radius 8, and its
    // outer edge radius 10. A stroke wider than twice the radius would make it negative, hence the
    // 0.
    painter.drawPath(roundedPath(inner, std::max<qreal>(0, layer_->cornerRadius() - width / 2)));
  }

 private:
  QPointer<const ViewLayer> layer_;
};

}  // namespace

// Draws the view through the layer's presentation transform. The view owns
// the effect and may delete it after the layer; without the layer the view
// is drawn as it is.
class ViewLayer::Effect : public QGraphicsEffect {
 public:
  explicit Effect(const ViewLayer* layer) : layer_(layer) {}

  void transformChanged() {
    // The covered area depends on the transform, so Qt must be told of the new bounds as well as
    // of the redraw.
    updateBoundingRect();
    update();
  }

  QRectF boundingRectFor(const QRectF& rect) const override {
    return layer_ ? layer_->presentationTransform().mapRect(rect) : rect;
  }

 protected:
  void draw(QPainter* painter) override {
    if (!layer_) {
      drawSource(painter);
      return;
    }
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, NoPad);
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // Combined with the painter's own transform; replacing it would lose the view's place in the
    // window.
    painter->setTransform(layer_->presentationTransform(), true);
    painter->drawPixmap(offset, pixmap);
    painter->restore();
  }

 private:
  QPointer<const ViewLayer> layer_;
};

ViewLayer& ViewLayer::of(QWidget* view) {
  if (ViewLayer* layer = existing(view)) return *layer;
  return *new ViewLayer(view);
}

ViewLayer* ViewLayer::existing(const QWidget* view) {
  // Direct children only, or the layer of a nested widget would be taken for this view's. The view
  // must not be null.
  return view->findChild<ViewLayer*>(QString(), Qt::FindDirectChildrenOnly);
}

ViewLayer::ViewLayer(QWidget* view) : QObject(view), view_(view) {
  setObjectName(QStringLiteral("qj_viewLayer"));
  view->installEventFilter(this);
}

ViewLayer::~ViewLayer() = default;

void ViewLayer::setBackgroundColor(const QColor& color) {
  background_ = color;
  view_->update();
}

void ViewLayer::setBorderColor(const QColor& color) {
  borderColor_ = color;
  updateBorder();
}

void ViewLayer::setBorderWidth(qreal width) {
  borderWidth_ = std::max<qreal>(0, width);
  updateBorder();
}

void ViewLayer::setCornerRadius(qreal radius) {
  cornerRadius_ = std::max<qreal>(0, radius);
  view_->update();
  updateBorder();
}

void ViewLayer::setTransform(const QTransform& transform) {
  transform_ = transform;
  updateEffect();
}

void ViewLayer::setAnchorPoint(QPointF anchor) {
  anchorPoint_ = anchor;
  updateEffect();
}

void ViewLayer::addAnimation(QVariantAnimation* animation, TransformAt transformAt) {
  animation->setParent(this);
  connect(animation, &QVariantAnimation::valueChanged, this, [this] {
    if (effect_) effect_->transformChanged();
  });
  animations_.push_back({animation, std::move(transformAt)});
  // The effect has to be in place before start(), so that value changes are drawn from the first
  // one on.
  updateEffect();
  animation->start();
}

void ViewLayer::removeAllAnimations() {
  // Deleted at once, unlike in removeAnimation(), so this must not run from a signal of an
  // animation the layer holds.
  for (Animation& entry : animations_) delete entry.animation.data();
  animations_.clear();
  updateEffect();
}

void ViewLayer::removeAnimation(QVariantAnimation* animation) {
  const auto it =
      std::find_if(animations_.begin(), animations_.end(),
                   [animation](const Animation& entry) { return entry.animation == animation; });
  if (it == animations_.end()) return;
  // Without its entry the animation no longer affects the transform, even if it ticks on until it
  // is deleted.
  animations_.erase(it);
  animation->deleteLater();
  updateEffect();
}

QTransform ViewLayer::presentationTransform() const {
  QTransform shown = transform_;
  // Skips animations deleted elsewhere. The one found replaces transform_ rather than adding to
  // it, and one that has stopped still counts until it is removed.
  for (auto it = animations_.rbegin(); it != animations_.rend(); ++it) {
    if (it->animation) {
      shown = it->transformAt(*it->animation);
      break;
    }
  }
  if (shown.isIdentity() || !view_) return shown;
  const QPointF anchor(anchorPoint_.x() * view_->width(), anchorPoint_.y() * view_->height());
  // Factors apply from left to right: anchor to origin, transform, back. For a 100 x 50 view with
  // anchor (0.5, 0.5) and a scale of 2, the corner (0, 0) goes to (-50, -25), (-100, -50) and then
  // (-50, -25), while the centre stays.
  return QTransform::fromTranslate(-anchor.x(), -anchor.y()) * shown *
         QTransform::fromTranslate(anchor.x(), anchor.y());
}

bool ViewLayer::eventFilter(QObject* watched, QEvent* event) {
  if (watched != view_) return false;
  if (event->type() == QEvent::Paint) {
    // Painting on the view from outside works here because its paint event is being delivered.
    paintBackground();
  } else if (event->type() == QEvent::Resize && border_) {
    border_->setGeometry(view_->rect());
  }
  return false;  // the view paints its content over the background
}

void ViewLayer::paintBackground() {
  if (background_.alpha() == 0) return;
  QPainter painter(view_);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(roundedPath(QRectF(view_->rect()), cornerRadius_), background_);
}

void ViewLayer::updateBorder() {
  if (!border_ && borderWidth_ > 0) {
    border_ = new BorderOverlay(view_, this);
    border_->setGeometry(view_->rect());
    border_->show();
  }
  if (border_) {
    // Puts the border above the children present now; one added later lies over it until the next
    // border update.
    border_->raise();
    border_->update();
  }
}

void ViewLayer::updateEffect() {
  const bool needed = !transform_.isIdentity() || !animations_.empty();
  // setGraphicsEffect() deletes the effect it replaces, so one that the view already has is left
  // alone.
  if (needed && !effect_ && !view_->graphicsEffect()) {
    effect_ = new Effect(this);
    view_->setGraphicsEffect(effect_);  // the view owns it
  } else if (!needed && effect_) {
    view_->setGraphicsEffect(nullptr);  // deletes it
  }
  // Null again after the removal above, since the guarded pointer clears itself.
  if (effect_) effect_->transformChanged();
}
