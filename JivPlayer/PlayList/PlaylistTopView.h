// The playlist strip's top bar: a 194-point tab centred on the strip with
// the position of the current entry ("3 / 12") and an arrow; a click
// toggles the strip. It follows the application theme.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>

#include "platform/NotificationCenter.h"

class PlaylistTopView : public QWidget {
 public:
  static constexpr int kContentWidth = 194;

  explicit PlaylistTopView(QWidget* parent = nullptr);
  ~PlaylistTopView() override;

  QWidget* contentView;
  QLabel* bgImageView;
  QLabel* titleLabel;
  QLabel* arrow;
  // Run when the bar is clicked.
  std::function<void()> clickAction;

  // Zero-based `index` of `count` entries.
  void updateIndexLabel(int index, int count);
  // The arrow turned for an expanded strip (pointing down) or not: each
  // call turns it from its resting place, by a full turn when expanded and
  // by half a turn when not, in 0.2 s, and it keeps its final place.
  void setArrowExpanded(bool expanded);
  // The arrow's angle now, degrees from its resting place.
  double arrowAngle() const { return angle_; }
  bool isTurning() const { return turn_ && turn_->state() == QAbstractAnimation::Running; }
  void onThemeChange();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void showArrow();
  bool expanded_ = false;
  double angle_ = 180;  // folded: half a turn
  QPointer<QVariantAnimation> turn_;
  jv::NotificationCenter::Token themeToken_{};
};
