// A scroll view that turns vertical wheel motion into sideways scrolling
// (see WheelRouting), for rows of items wider than the view.
#pragma once

#include <QScrollArea>

#include "Main/WheelRouting.h"

class QWheelEvent;

class JVHorizonScrollView : public QScrollArea {
 public:
  explicit JVHorizonScrollView(QWidget* parent = nullptr);

  bool isScrollingHorizontally() const { return routing_.isScrollingHorizontally(); }
  // Moves the horizontal origin by deltaY * -5, kept within the document.
  void scrollHorizontally(double deltaY);

  double enclosingOffsetX() const;
  double enclosingWidth() const;
  double boundsWidth() const { return width(); }

  static WheelPhase phaseOf(const QWheelEvent& event);

 protected:
  void wheelEvent(QWheelEvent* event) override;

 private:
  WheelRouting routing_;
};
