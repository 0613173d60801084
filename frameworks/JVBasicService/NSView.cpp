/*
 * Decorates widgets by hanging helper objects on them and changing those helpers later. Hover
 * effects run from the view's mouse tracker and act on a tint widget or on the view's layer
 * transform. A badge is a pair: the capsule, which may live in another parent, and a binding owned
 * by the view, which watches the view's events to place and hide the capsule. The refresh rotation
 * is queued on the main queue and computes a transform for the view's layer from the animation's
 * running time.
 */
#include "JVBasicService/NSView.h"

#include <QAbstractButton>
#include <QChildEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <cmath>

#include "JVBasicService/MouseTracker.h"
#include "JVBasicService/ViewLayer.h"
#include "platform/MainQueue.h"

// ---- hover layer ----------------------------------------------------------

HoverLayer::HoverLayer(QWidget* view, bool atTop) : QWidget(view), atTop_(atTop) {
  setObjectName(QStringLiteral("qj_hoverLayer"));
  // The layer covers the whole view, so without this it would take the clicks and pointer moves
  // meant for the view.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  if (atTop_) view->installEventFilter(this);
}

void HoverLayer::setColor(const QColor& color) {
  color_ = color;
  update();
}

void HoverLayer::setCornerRadius(qreal radius) {
  cornerRadius_ = radius;
  update();
}

void HoverLayer::paintEvent(QPaintEvent*) {
  if (color_.alpha() == 0) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), cornerRadius_, cornerRadius_);
  painter.fillPath(path, color_);
}

// Returning false lets the view handle the event as usual. The queued call has the layer as its
// context, so it is dropped if the layer is deleted before it runs.
bool HoverLayer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parent() && event->type() == QEvent::ChildAdded &&
      static_cast<QChildEvent*>(event)->child() != this) {
    // The new child is stacked once it is fully made; stay above it then.
    QMetaObject::invokeMethod(
        this, [this] { raise(); }, Qt::QueuedConnection);
  }
  return false;
}

// ---- hover effects --------------------------------------------------------

NSView::HoverEffect NSView::HoverEffect::cornerRadius(qreal radius) {
  return HoverEffect(CornerRadius{radius});
}

NSView::HoverEffect NSView::HoverEffect::background(const QColor& color) {
  return HoverEffect(Background{color});
}

NSView::HoverEffect NSView::HoverEffect::dynamicBackgroundColor(std::function<QColor()> color) {
  return HoverEffect(DynamicBackground{std::move(color)});
}

NSView::HoverEffect NSView::HoverEffect::transform(const QTransform& transform) {
  return HoverEffect(Transform{transform});
}

void NSView::HoverEffect::enter(QWidget* view) const {
  if (const auto* radius = std::get_if<CornerRadius>(&payload_)) {
    // The radius is set only on a layer that is already there, so in a list of effects a tint that
    // makes the layer should stand before the corner radius.
    if (HoverLayer* layer = hoverLayer(view)) layer->setCornerRadius(radius->radius);
  } else if (const auto* background = std::get_if<Background>(&payload_)) {
    setHoverColor(view, background->color, false);
  } else if (const auto* dynamic = std::get_if<DynamicBackground>(&payload_)) {
    // An empty function counts as a clear tint instead of being called.
    setHoverColor(view, dynamic->color ? dynamic->color() : QColor(Qt::transparent), false);
  } else if (const auto* transform = std::get_if<Transform>(&payload_)) {
    ViewLayer::of(view).setTransform(transform->transform);
  }
}

void NSView::HoverEffect::exit(QWidget* view) const {
  if (std::holds_alternative<CornerRadius>(payload_)) {
    if (HoverLayer* layer = hoverLayer(view)) layer->setCornerRadius(0);
  } else if (std::holds_alternative<Transform>(payload_)) {
    ViewLayer::of(view).setTransform(QTransform());
  } else {
    // Both kinds of background end here, and the colour function of the dynamic one is not needed
    // to clear the tint.
    setHoverColor(view, Qt::transparent, false);
  }
}

bool NSView::canHover(const QWidget* view) {
  // The property wins over everything else: false blocks even an enabled button, and true allows a
  // disabled one. Being disabled matters only for buttons.
  const QVariant own = view->property("canHover");
  if (own.isValid()) return own.toBool();
  if (qobject_cast<const QAbstractButton*>(view)) return view->isEnabled();
  return true;
}

HoverLayer* NSView::hoverLayer(const QWidget* view) {
  return view->findChild<HoverLayer*>(QString(), Qt::FindDirectChildrenOnly);
}

void NSView::setHoverColor(QWidget* view, const QColor& color, bool atTop) {
  HoverLayer* layer = hoverLayer(view);
  if (!layer) {
    ViewLayer::of(view);
    layer = new HoverLayer(view, atTop);
    layer->raise();
    // Qt keeps a child added to an already visible widget hidden until it is shown explicitly.
    layer->show();
  }
  // The layer does not follow the view's size by itself, so each call fits it to the current
  // bounds.
  layer->setGeometry(view->rect());
  layer->setColor(color);
}

void NSView::hoverEffects(QWidget* view, std::vector<HoverEffect> effects) {
  // The tracker belongs to the view, so the view outlives the observer.
  mouseTracker(view).subscribeMouseMoveEvent(
      {}, [view, effects = std::move(effects)](MouseMoveEvent event) {
        if (view->isHidden()) return;
        if (event == MouseMoveEvent::entered) {
          if (!canHover(view)) return;
          ViewLayer::of(view);
          for (const HoverEffect& effect : effects) effect.enter(view);
        } else {
          // canHover() is not asked here: a button that was disabled while the pointer was over it
          // must still lose its tint and transform.
          for (const HoverEffect& effect : effects) effect.exit(view);
        }
      });
}

// ---- background and border ------------------------------------------------

void NSView::setBackgroundColor(QWidget* view, const QColor& color) {
  ViewLayer::of(view).setBackgroundColor(color);
}

void NSView::setBorderColor(QWidget* view, const QColor& color, qreal width,
                            std::optional<qreal> cornerRadius) {
  ViewLayer& layer = ViewLayer::of(view);
  layer.setBorderWidth(width);
  layer.setBorderColor(color);
  if (cornerRadius) layer.setCornerRadius(*cornerRadius);
}

// ---- badge ----------------------------------------------------------------

namespace {

// The red capsule of a badge.
class Badge : public QWidget {
 public:
  Badge(const QString& value, QSizeF size, QWidget* parent)
      : QWidget(parent), size_(size), label_(new QLabel(value, this)) {
    setObjectName(QStringLiteral("qj_badge"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label_, 0, Qt::AlignCenter);
    QPalette palette = label_->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label_->setPalette(palette);
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(10);
    label_->setFont(font);
    label_->setAlignment(Qt::AlignCenter);
    label_->adjustSize();
  }

  QLabel* label() const { return label_; }
  QSizeF badgeSize() const { return size_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The radius comes from the requested width, not the actual one. A 16 x 16 badge widened to 30
    // by its text keeps radius 8, half its height, so its ends stay round.
    const qreal radius = size_.width() * 0.5;
    path.addRoundedRect(QRectF(rect()), radius, radius);
    painter.fillPath(path, QColor(0xFF, 0x3B, 0x30));  // the platform's system red
  }

 private:
  QSizeF size_;
  QLabel* label_;
};

// Keeps a view's badge in place and hidden with the view. A child of the
// view, so it goes with it; it deletes nothing but the badge on removal.
class BadgeBinding : public QObject {
 public:
  BadgeBinding(QWidget* view, Badge* badge, qreal top, qreal trailing)
      : QObject(view), view_(view), badge_(badge), top_(top), trailing_(trailing) {
    setObjectName(QStringLiteral("qj_badgeBinding"));
    view->installEventFilter(this);
    followHidden();
    // followHidden() places the badge only when the view is not hidden, so this call gives a
    // hidden one its position too.
    place();
  }

  Badge* badge() const { return badge_; }

  void place() {
    // Badge and view can be deleted apart from each other, as the badge may belong to another
    // parent, so both are checked.
    if (!badge_ || !view_) return;
    QWidget* host = badge_->parentWidget();
    const QSizeF size = badge_->badgeSize();
    const int height = qRound(size.height());
    // Long text widens the badge beyond the requested size, and a short one leaves it at that
    // size.
    const int width = std::max(qRound(size.width()), badge_->label()->sizeHint().width());
    // The view's top-right corner in the badge's parent, by way of the screen,
    // as the parent need not contain the view.
    const QPoint corner = host->mapFromGlobal(view_->mapToGlobal(QPoint(view_->width(), 0)));
    // The right edge is the pinned one, so a wider badge grows to the left. With the corner at
    // (100, 0), trailing 6, top -4 and width 30, the badge starts at (76, -4) and ends at x = 106.
    badge_->setGeometry(corner.x() + qRound(trailing_) - width, corner.y() + qRound(top_), width,
                        height);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != view_) return false;
    switch (event->type()) {
      // The two ToParent events also arrive while an ancestor is hidden, when a change of the
      // view's own flag brings no plain Show or Hide.
      case QEvent::ShowToParent:
      case QEvent::HideToParent:
      case QEvent::Show:
      case QEvent::Hide:
        followHidden();
        break;
      case QEvent::Move:
      case QEvent::Resize:
        place();
        break;
      default:
        break;
    }
    return false;
  }

 private:
  // The badge takes the view's own hidden flag (not whether an ancestor
  // hides it).
  void followHidden() {
    if (!badge_ || !view_) return;
    // A child widget that has not been shown yet also reports isHidden(). The attribute tells
    // whether someone showed or hid it by a call, so a badge added before the window opens is not
    // hidden by mistake.
    const bool hidden = view_->testAttribute(Qt::WA_WState_ExplicitShowHide) && view_->isHidden();
    badge_->setVisible(!hidden);
    if (!hidden) place();
  }

  QPointer<QWidget> view_;
  QPointer<Badge> badge_;
  const qreal top_;
  const qreal trailing_;
};

BadgeBinding* badgeBindingOf(const QWidget* view) {
  for (QObject* child : view->children()) {
    // BadgeBinding has no Q_OBJECT macro, so the language's own cast is used to recognise it.
    if (auto* binding = dynamic_cast<BadgeBinding*>(child)) return binding;
  }
  return nullptr;
}

}  // namespace

QWidget* NSView::qj_badgeView(const QWidget* view) {
  BadgeBinding* binding = badgeBindingOf(view);
  return binding ? binding->badge() : nullptr;
}

void NSView::qj_showBadge(QWidget* view, const QString& value, QSizeF size, QWidget* parentView,
                          qreal topAnchor, qreal trailingAnchor) {
  if (BadgeBinding* binding = badgeBindingOf(view)) {
    if (Badge* badge = binding->badge()) {
      badge->label()->setText(value);
      badge->label()->adjustSize();
      // The new text may need another width, so the badge is placed again to keep its right edge
      // where it was.
      binding->place();
    }
    return;
  }
  // The badge belongs to the widget it is drawn in, while the binding made below belongs to the
  // decorated view.
  auto* badge = new Badge(value, size, parentView ? parentView : view);
  badge->raise();
  new BadgeBinding(view, badge, topAnchor, trailingAnchor);
}

void NSView::qj_removeBadge(QWidget* view) {
  BadgeBinding* binding = badgeBindingOf(view);
  if (!binding) return;
  delete binding->badge();
  // The binding has to go as well: qj_showBadge() takes its presence to mean that a badge is
  // already set up and would make no new one.
  delete binding;
}

// ---- refresh animation ----------------------------------------------------

void NSView::startRefreshAnimation(QWidget* view, double duration, bool isRepeat, bool isForward,
                                   double radian) {
  jv::MainQueue::shared().async(
      [view = QPointer<QWidget>(view), duration, isRepeat, isForward, radian] {
        // The view may be deleted between the call and the moment the queue runs this.
        if (!view) return;
        ViewLayer& layer = ViewLayer::of(view);
        layer.setAnchorPoint(QPointF(0.5, 0.5));
        const double degrees = radian * 180.0 / M_PI;
        // At least 1 ms, because the progress below divides by it; a duration of 0 would otherwise
        // divide by zero.
        const int ms = std::max(1, static_cast<int>(std::lround(duration * 1000.0)));
        auto* animation = new QVariantAnimation;
        animation->setStartValue(0.0);
        animation->setEndValue(1.0);
        animation->setDuration(ms);
        // In Qt a loop count of -1 repeats until the animation is stopped.
        animation->setLoopCount(isRepeat ? -1 : 1);
        if (!isForward) {
          // Not kept after the end: the view goes back upright.
          QObject::connect(animation, &QVariantAnimation::finished, &layer,
                           [layer = &layer, animation] { layer->removeAnimation(animation); });
        }
        layer.addAnimation(animation, [degrees, ms](const QVariantAnimation& running) {
          // Cumulative: each repeat goes on from the angle the last one ended
          // at. A finished animation stays at its end time: the final angle.
          const double progress =
              running.currentLoop() + running.currentLoopTime() / static_cast<double>(ms);
          // With a radian of pi and a duration of 1 s, half way through the third turn gives
          // progress 2 + 500 / 1000 = 2.5, so 450 degrees, which fmod brings to 90. The minus sign
          // makes it counterclockwise, as Qt's positive angles turn clockwise on a top-down
          // screen.
          return QTransform().rotate(-std::fmod(degrees * progress, 360.0));
        });
      });
}

void NSView::stopRefreshAnimation(QWidget* view) {
  // This uses the same queue as the start, so a stop called right after a start runs after it and
  // finds its animation.
  jv::MainQueue::shared().async([view = QPointer<QWidget>(view)] {
    if (!view) return;
    // A view without a layer has no animation to remove, so nothing is done for it.
    if (ViewLayer* layer = ViewLayer::existing(view)) layer->removeAllAnimations();
  });
}
