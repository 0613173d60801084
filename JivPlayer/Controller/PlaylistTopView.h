// The playlist strip's top bar: a 194-point tab centred on the strip with
// the position of the current entry ("3 / 12") and an arrow; a click
// toggles the strip. It follows the application theme.
#pragma once

#include <QLabel>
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
  // The arrow turned for an expanded strip (pointing down) or not.
  void setArrowExpanded(bool expanded);
  void onThemeChange();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  bool expanded_ = false;
  jv::NotificationCenter::Token themeToken_{};
};
