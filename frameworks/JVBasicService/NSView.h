// Decorations for any widget: hover effects applied while the pointer is
// over it, a hover tint layer, background and border shortcuts, a small red
// badge pinned to its top trailing corner, and the endless rotation of
// refresh buttons.
//
// Per-view state is kept by the view itself (child objects): its mouse
// tracker, its layer (ViewLayer), its hover layer and its badge binding.
// Everything runs on the GUI thread, except that the refresh animation
// calls may come from any thread: they queue their work on the main queue,
// in call order.
#pragma once

#include <QColor>
#include <QSizeF>
#include <QTransform>
#include <QWidget>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

// The hover tint of a view: a child widget covering the view, above its
// content and its children, that lets every mouse event through.
class HoverLayer : public QWidget {
 public:
  // `atTop`: stays above children added to the view later as well.
  HoverLayer(QWidget* view, bool atTop);

  QColor color() const { return color_; }
  void setColor(const QColor& color);
  qreal cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(qreal radius);
  bool atTop() const { return atTop_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QColor color_ = Qt::transparent;
  qreal cornerRadius_ = 0;
  const bool atTop_;
};

struct NSView {
  // One hover effect: what happens when the pointer enters and leaves.
  class HoverEffect {
   public:
    // Entry: the hover layer's corner radius becomes `radius`; exit: 0. Only
    // acts on a hover layer that exists already.
    static HoverEffect cornerRadius(qreal radius);
    // Entry: hover tint `color`; exit: hover tint clear.
    static HoverEffect background(const QColor& color);
    // Entry: hover tint of what `color()` returns at that moment; exit:
    // hover tint clear (without calling it).
    static HoverEffect dynamicBackgroundColor(std::function<QColor()> color);
    // Entry: the view's layer transform becomes `transform`; exit: identity.
    static HoverEffect transform(const QTransform& transform);

    void enter(QWidget* view) const;
    void exit(QWidget* view) const;

   private:
    struct CornerRadius {
      qreal radius;
    };
    struct Background {
      QColor color;
    };
    struct DynamicBackground {
      std::function<QColor()> color;
    };
    struct Transform {
      QTransform transform;
    };
    using Payload = std::variant<CornerRadius, Background, DynamicBackground, Transform>;
    explicit HoverEffect(Payload payload) : payload_(std::move(payload)) {}
    Payload payload_;
  };

  // Whether the pointer entering the view may apply hover effects: the
  // view's "canHover" property when it has one, else whether it is enabled
  // for a button, else true.
  static bool canHover(const QWidget* view);

  // Sets the view's hover tint. The first call makes the hover layer, over
  // the view's bounds (`atTop` decides whether it stays above children added
  // later); later calls only move it over the view's bounds again and change
  // its colour.
  static void setHoverColor(QWidget* view, const QColor& color, bool atTop);
  // The view's hover layer, null before the first tint.
  static HoverLayer* hoverLayer(const QWidget* view);

  // Applies `effects` in list order while the pointer is over the view,
  // replacing any earlier subscription on the view's tracker. A view hidden
  // by its own flag ignores entry and exit; entry applies nothing when
  // canHover() is false, exit always restores.
  static void hoverEffects(QWidget* view, std::vector<HoverEffect> effects);

  static void setBackgroundColor(QWidget* view, const QColor& color);
  // Without `cornerRadius` the layer keeps its corner radius.
  static void setBorderColor(QWidget* view, const QColor& color, qreal width,
                             std::optional<qreal> cornerRadius = std::nullopt);

  // Shows `value` in a red capsule pinned to the view's top trailing corner
  // (offset by `topAnchor` down and `trailingAnchor` right), `size.height`
  // high and at least `size.width` wide, inside `parentView` or the view.
  // The badge hides and shows with the view's own hidden flag. With a badge
  // already there only its text changes.
  static void qj_showBadge(QWidget* view, const QString& value, QSizeF size, QWidget* parentView,
                           qreal topAnchor, qreal trailingAnchor);
  // Removes and deletes the view's badge; nothing without one.
  static void qj_removeBadge(QWidget* view);
  // The view's badge, null without one.
  static QWidget* qj_badgeView(const QWidget* view);

  // Queues on the main queue: turn the view about its centre from upright
  // to `radian` (counterclockwise) in `duration` seconds, endlessly when
  // `isRepeat` (each turn goes on from where the last ended), else once.
  // With `isForward` the view stays at the final angle until its animations
  // are removed; without it, it snaps back upright when the turn ends. A
  // second start adds a second animation.
  static void startRefreshAnimation(QWidget* view, double duration, bool isRepeat, bool isForward,
                                    double radian);
  // Queues on the main queue: remove every animation of the view's layer.
  static void stopRefreshAnimation(QWidget* view);
};
