// The transparent view laid over a panorama picture, below the controls:
// dragging over it turns the view (PanoramaGesture keeps the angles and the
// guide's state), and the first-use guide shows on it until the first drag.
// A press that does not drag is handed to the view underneath, so a click
// on the picture still acts as on the flat picture.
//
// Main thread only.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "Panorama/PanoramaGesture.h"
#include "platform/NotificationCenter.h"

class PanoramaGestureView : public QWidget {
 public:
  // `sendAngle` hands the angles to the engine.
  PanoramaGestureView(const QRect& frame, jv::rx::Scheduler& scheduler,
                      PanoramaGesture::AngleSink sendAngle, QWidget* parent);
  ~PanoramaGestureView() override;

  // The capture panel opens: the guide goes at once.
  void removeUserGuide() { gesture->removeUserGuide(); }

  std::unique_ptr<PanoramaGesture> gesture;
  QPointer<QLabel> guideView;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void fadeGuide();
  void applyTheme();
  void forward(QMouseEvent* event);
  QPointF last_;
  bool dragged_ = false;
  bool pressed_ = false;
  jv::NotificationCenter::Token themeToken_ = 0;
};
