// The geometry of subtitle cover mode, without widgets: the selection
// layout that shrinks the player view, the crop rectangle the user draws
// and drags over the video with its four edge handles, its mapping to a
// player view that fills the window, and what a confirmed cover asks of the
// picture (a blur over the subtitle text, or the engine's logo removal).
//
// Coordinates are the crop view's with y growing upwards: the `top` handle
// lies along the rectangle's minimum-y edge, `bottom` along its maximum-y
// edge. The window's widgets convert at their edges.
#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace cover {

// What entering the mode does to the window and the player view.
struct SelectionLayout {
  bool resized = false;  // the window becomes `window` about its centre
  QSizeF window;
  QRectF playerView;           // y upwards from the window's bottom
  bool aspectChanged = false;  // the window's aspect ratio became `window`'s
};

// The window (W x H) grows to 980 wide about its centre when narrower,
// keeping its aspect ratio (`aspect` width over height; the window's own
// when 0) within the screen's visible height; the player view is then
// H - 130 high with the window's proportions, centred, 90 above the bottom.
SelectionLayout selectionLayout(QSizeF window, double aspect, double visibleHeight);

enum class DragSize { top, bottom, left, right };

// The crop view's state (CropView draws it and feeds it the pointer).
struct CropModel {
  QSizeF originSize;  // the window's size: the space of coverRect
  QRectF videoRect;   // the shrunken player view, in crop view coordinates
  QRectF cropRect;
  QRectF coverRect;
  QRectF topRect, bottomRect, leftRect, rightRect;
  QPointF lastMousePoint;
  bool isDragging = false;
  DragSize dragSize = DragSize::top;
  bool cropRectChanging = false;

  // The four 6-point handles along the edges of cropRect.
  void updateHandleRects();
  // A press: on a handle starts its drag, inside the video a new
  // rectangle; false when neither (the press goes on to the view's base).
  bool mouseDown(QPointF p);
  // A drag to p (held inside the video): the handle's edge moves, or the
  // new rectangle spans from the press to p. False when nothing is dragged.
  bool mouseDragged(QPointF p, QSizeF windowSize);
  // The end of a drag; originSize follows the window. False when nothing
  // was dragged.
  bool mouseUp(QSizeF windowSize);
  // Takes `rect` as cropRect and maps it (updateCoverRect).
  void dragRectChnaged(const QRectF& rect, QSizeF windowSize);
  // cropRect mapped to a player view of the window's size; an origin
  // coordinate within 6 of 0 becomes 0, an edge within 6 of the window's
  // edge reaches it.
  void updateCoverRect(QSizeF windowSize);
  // The reverse, after videoRect changed with the window.
  void layoutCoverRect();
};

// The blur radius a confirmed cover `r` takes: 8 when it overlaps the
// player's own subtitle text (`subtitleRect` with a height), else 0.
int blurValueFor(const QRectF& r, const QRectF& subtitleRect);

// A cover worth applying: origin not negative, width and height above 0.
bool isCoverRect(const QRectF& r);

// The engine cover's fractions of a player view of `playerSize` for the
// overlay `frame`: left, right, top and bottom, vertical ones measured from
// the top of the picture.
QList<double> delLogoFractions(QSizeF playerSize, const QRectF& frame);

}  // namespace cover
