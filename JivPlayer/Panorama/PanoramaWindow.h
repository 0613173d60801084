// The main window's panorama operations without widgets: switching the
// engine's show mode, reshaping the window between the flat and the
// panorama (2:1) shape, the picker's slide and the pointer rule over the
// picture. The window is reached through PanoramaWindowHost so that the rules
// run against a fake window in tests.
//
// Frames are in screen coordinates with the origin at the bottom left (y
// grows upwards), as the window rules are stated; the host converts once.
//
// Main thread only.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <optional>
#include <vector>

#include "platform/orbplayer/OrbPlayerTypes.h"

class PanoramaWindowHost {
 public:
  virtual ~PanoramaWindowHost() = default;
  virtual bool hasWindow() const = 0;
  // Bottom-left screen coordinates.
  virtual QRectF windowFrame() const = 0;
  virtual void setWindowFrame(const QRectF& frame) = 0;
  // The ratio the window keeps while the user resizes it.
  virtual void setResizeAspectRatio(const QSizeF& ratio) = 0;
  virtual bool isFullScreen() const = 0;
  virtual bool isChangingRenderer() const = 0;
  // The main screen's visible size; none without a main screen.
  virtual std::optional<QSizeF> visibleScreenSize() const = 0;
  // Engine: show mode, view angles (degrees) and setting 204 (the ratio).
  virtual void setShowMode(VRMode mode) = 0;
  virtual void updateAngle(double x, double y) = 0;
  virtual void setDisplayRatioConfig(const QString& value) = 0;
  // The drag view over the picture: dropped (its end marks the guide shown)
  // and made anew, below the controls, taking the keyboard.
  virtual void removeGestureView() = 0;
  virtual void addGestureView() = 0;
  // The picker frames the cell of `mode`.
  virtual void pickerShowSelection(VRMode mode) = 0;
};

class PanoramaWindow {
 public:
  explicit PanoramaWindow(PanoramaWindowHost& host) : host_(host) {}

  // Switches to `mode`: reshapes the window against the mode stored before
  // this call, replaces the drag view, resets the angles and stores `mode`.
  void selectPanorama(VRMode mode);
  void resizeWindowFor(VRMode mode);
  void resizeWindowToVR();
  void resizeWindowToNormal();
  // The size to go back to from a panorama mode.
  QSizeF fixedSizeBeforPanorama() const;

  // Saved when leaving the flat shape; (0, 0) when that was in full screen.
  QSizeF windowSizeBeforPanorama{0, 0};

 private:
  PanoramaWindowHost& host_;
};

// The shortest decimal text that reads back as `value`, with ".0" on whole
// numbers ("2.0", "1.7777777777777777").
QString panoramaRatioText(double value);

// Where the picker goes when `showPanoramaListView(hide)` runs: a picker
// within 30 points of the right edge counts as hidden, so false toggles and
// true always slides it out.
struct PickerSlide {
  bool hide;
  double x;  // the picker's new left edge, in the window
};
PickerSlide pickerSlide(double windowWidth, double pickerX, double pickerWidth, bool hide);

// What the pointer rule looks at, read from the window at one mouse move.
struct CursorInputs {
  VRMode panoramaMode = 0;
  bool controllerExists = true;
  bool hasGestureView = false;
  bool windowExists = true;
  bool windowIsKey = false;
  QPointF point;  // window coordinates
  // The frames of the views over the picture; none when a view is missing:
  // settings panel, bottom bar, filter panel, picker, capture panel,
  // floating controls.
  std::vector<std::optional<QRectF>> panels;
  // The capture panel shows and its button's type (1: a file was made).
  bool captureVisible = false;
  int captureButtonType = 0;
  // The title band, when the title bar shows.
  std::optional<QRectF> titleBand;
  // The drag view's visible rectangle.
  QRectF gestureVisibleRect;
};
// True: the ordinary arrow at the point; false: the open hand.
bool isCursorArrow(const CursorInputs& in);

enum class CursorAction { openHand, arrow, leave };
// The pointer rule's choice for a mouse move: the open hand where
// isCursorArrow says no; otherwise the arrow, except that subtitle-cover mode
// and the engine states 0, 1, 6 and 100 leave the cursor as it is.
CursorAction cursorAction(bool arrow, bool subtitleCoverMode, qint64 engineState);
