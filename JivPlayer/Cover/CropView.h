// The box editor of subtitle cover mode: the user draws a rectangle over
// the video and drags its four edges; the rectangle is filled dark and
// outlined in blue. The geometry is cover::CropModel's, in its upward y;
// this view converts the pointer and the painting at its edges.
//
// Main thread only.
#pragma once

#include <QWidget>
#include <functional>

#include "Cover/CropGeometry.h"

class CropView : public QWidget {
 public:
  explicit CropView(QWidget* parent = nullptr);

  cover::CropModel& model() { return model_; }
  const cover::CropModel& model() const { return model_; }
  // The main window's size (the space of the cover rectangle).
  std::function<QSizeF()> windowSize;

  void dragRectChnaged(const QRectF& rect);
  void updateCoverRect();
  void layoutCoverRect();
  void updateHandleRects();

  // The model's rectangle in this widget's top-down coordinates, and back.
  QRectF toWidget(const QRectF& rect) const;
  QPointF fromWidget(QPointF point) const;

  static QColor cropRectLineColor();
  static QColor cropRectFillColor();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QSizeF currentWindowSize() const;
  // The resize cursors over the handles (the pointer's rectangles).
  void resetCursorRects(QPointF modelPoint);

  cover::CropModel model_;
};
