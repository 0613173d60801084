/*
 * Switches the main window between flat and panorama viewing and decides the picker's slide and
 * the pointer shape. A switch enters at selectPanorama, which reshapes the window and then updates
 * engine, drag view, settings and picker. The size saved on leaving the flat shape is what
 * fixedSizeBeforPanorama considers for the way back.
 */
#include "Panorama/PanoramaWindow.h"

#include <QLocale>
#include <algorithm>

#include "Setting/SettingService.h"

void PanoramaWindow::selectPanorama(VRMode mode) {
  // Has to run before setPanoramaMode: it compares `mode` with the mode still stored, and after
  // the store a switch would look like no change.
  resizeWindowFor(mode);
  host_.removeGestureView();
  host_.setShowMode(mode);
  host_.updateAngle(0, 0);
  SettingService::setPanoramaMode(mode);
  if (mode != 0) host_.addGestureView();
  host_.pickerShowSelection(mode);
}

void PanoramaWindow::resizeWindowFor(VRMode mode) {
  if (!host_.hasWindow()) return;
  const VRMode stored = SettingService::panoramaMode();
  if (stored != 0) {
    if (mode != 0) return;
    host_.setResizeAspectRatio(fixedSizeBeforPanorama());
    host_.setDisplayRatioConfig(panoramaRatioText(SettingService::displayAspectRatio()));
    resizeWindowToNormal();
    return;
  }
  if (mode == 0) return;
  // While the renderer is changing, the size saved earlier is kept. The frame must be read before
  // resizeWindowToVR alters it.
  if (!host_.isChangingRenderer()) {
    windowSizeBeforPanorama = host_.isFullScreen() ? QSizeF(0, 0) : host_.windowFrame().size();
  }
  host_.setResizeAspectRatio(QSizeF(2, 1));
  host_.setDisplayRatioConfig("2.0");
  resizeWindowToVR();
}

// Width and top edge stay: a 1200 x 700 frame at (100, 200) gets height 600 and y = 200 + 700 -
// 600 = 300, so the top is still 900.
void PanoramaWindow::resizeWindowToVR() {
  if (!host_.hasWindow() || host_.isFullScreen()) return;
  const QRectF f = host_.windowFrame();
  const double w = f.width();
  const double h = w * 0.5;
  // Bottom-left coordinates: the top edge is y + height.
  host_.setWindowFrame(QRectF(f.x() + f.width() - w, f.y() + f.height() - h, w, h));
}

void PanoramaWindow::resizeWindowToNormal() {
  if (!host_.hasWindow() || host_.isFullScreen()) return;
  const QSizeF z = fixedSizeBeforPanorama();
  if (z.width() == 0 && z.height() == 0) return;
  const QRectF f = host_.windowFrame();
  // The top right corner stays: a 1200 x 600 frame at (100, 300) going back to 1000 x 700 moves to
  // x = 300, y = 200.
  host_.setWindowFrame(QRectF(f.x() + f.width() - z.width(), f.y() + f.height() - z.height(),
                              z.width(), z.height()));
}

QSizeF PanoramaWindow::fixedSizeBeforPanorama() const {
  const std::optional<QSizeF> visible = host_.visibleScreenSize();
  if (!visible) return QSizeF(0, 0);
  const QSizeF& v = *visible;
  const QSizeF& s = windowSizeBeforPanorama;
  const bool zero = s.width() == 0 && s.height() == 0;
  // The saved size is used if it is not (0, 0), fits the visible area and differs from it.
  if (!zero && v.width() >= s.width() && v.height() >= s.height() && s != v) return s;
  const double r = SettingService::displayAspectRatio();
  return QSizeF(std::max(v.width() * r, 980.0), v.width());
}

QString panoramaRatioText(double value) {
  QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
  if (!text.contains('.') && !text.contains('e') && !text.contains("inf") && !text.contains("nan"))
    text += ".0";
  return text;
}

PickerSlide pickerSlide(double windowWidth, double pickerX, double pickerWidth, bool hide) {
  // With a 1000 wide window and a 244 wide picker, a picker at 1000 slides in to 756; from there
  // 1000 > 786 holds, so the next call slides it out to 1000.
  if (windowWidth > pickerX + 30 || hide) return {true, windowWidth};
  return {false, windowWidth - pickerWidth};
}

bool isCursorArrow(const CursorInputs& in) {
  if (in.panoramaMode == 0) return true;
  if (!in.controllerExists || !in.hasGestureView || !in.windowExists || !in.windowIsKey)
    return true;
  // Panels are tested before the drag view's rectangle so that they win where the two overlap.
  for (const std::optional<QRectF>& panel : in.panels) {
    if (panel && panel->contains(in.point)) return true;
  }
  if (in.captureVisible && in.captureButtonType == 1) return true;
  if (in.titleBand && in.titleBand->contains(in.point)) return true;
  if (in.gestureVisibleRect.contains(in.point)) return !in.windowIsKey;
  return true;
}

CursorAction cursorAction(bool arrow, bool subtitleCoverMode, qint64 engineState) {
  // Tested first, so the engine state can hold back the arrow but not the open hand: false with
  // state 6 still gives openHand.
  if (!arrow) return CursorAction::openHand;
  if (subtitleCoverMode) return CursorAction::leave;
  if (engineState == 0 || engineState == 1 || engineState == 6 || engineState == 100)
    return CursorAction::leave;
  return CursorAction::arrow;
}
