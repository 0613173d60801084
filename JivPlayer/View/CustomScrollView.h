// Scroll views of the settings and side panels.
//
// JVClearScroller is an overlay scroller that takes no room and draws
// nothing: the panel scrolls by wheel and gesture with no visible bar.
// CustomScrollView keeps its visible content 264 wide whatever its own
// width, with a narrow vertical scroller (14) along its right edge.
#pragma once

#include <QScrollArea>
#include <QScrollBar>

class JVClearScroller : public QScrollBar {
 public:
  explicit JVClearScroller(Qt::Orientation orientation, QWidget* parent = nullptr);
  // The room the scroller takes in a layout: none, for every size.
  static int scrollerWidth() { return 0; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class CustomScrollView : public QScrollArea {
 public:
  static constexpr int kContentWidth = 264;
  static constexpr int kScrollerWidth = 14;

  explicit CustomScrollView(QWidget* parent = nullptr);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private:
  void tile();
};
