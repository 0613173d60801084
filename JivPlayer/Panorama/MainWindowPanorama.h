// The main window's panorama view: the mode picker sliding in from the
// right edge, the drag view over the picture while a panorama mode is on,
// and the pointer rule over both. The rules are PanoramaWindow's,
// PanoramaPicker's and PanoramaGesture's; this class joins them to the
// window's widgets.
//
// Main thread only.
#pragma once

#include <QPointer>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>

#include "platform/orbplayer/OrbPlayerTypes.h"

class PanoramaGestureView;
class PanoramaListViewController;
class PanoramaWindow;
class QPointF;
class QWidget;
class SidePanels;

// What the panorama view needs of the main window: the window and its
// content, the view the drag view stays under, the views that keep the
// plain arrow over them, the side panels once made, and the window's shape,
// play state and engine.
struct PanoramaWindowPorts {
  QWidget* window = nullptr;
  QWidget* content = nullptr;
  // The drag view stands over the picture, under this view and every
  // control.
  QWidget* underView = nullptr;
  QWidget* bottomBar = nullptr;
  QWidget* floatingBar = nullptr;
  // The top bar once made.
  std::function<QWidget*()> titleBar;
  // The capture panel once made.
  std::function<QWidget*()> capturePanel;
  // The side panels once made; none before.
  std::function<SidePanels*()> sidePanels;
  // The window's aspect ratio (width over height) for its resize rule.
  std::function<void(double ratio)> setWindowRatio;
  std::function<bool()> isChangingRenderer;
  std::function<void(const QString& value)> setDisplayRatioConfig;
  std::function<qint64()> engineState;
  std::function<void()> checkResignFirstResponder;
  // A mode chosen on the picker.
  std::function<void(VRMode mode)> selectPanorama;
  // The picker slides in (false toggles it) or out (true).
  std::function<void(bool hide)> showPanoramaListView;
};

namespace jv::rx {
class Scheduler;
}

class MainWindowPanorama {
 public:
  MainWindowPanorama(PanoramaWindowPorts window, jv::rx::Scheduler& scheduler);
  ~MainWindowPanorama();

  // Installs the pointer rule (once).
  void initPanorama();
  // Makes the mode picker once, outside the right edge.
  void initPanoramaListViewController();
  // false toggles the picker, true slides it out.
  void showPanoramaListView(bool hide);
  void selectPanorama(VRMode mode);
  void updataPanoramaData();
  // Whether the pointer at `point` (in the content) is the plain arrow.
  bool isCursorArrow(const QPointF& point) const;

  PanoramaListViewController* picker() const { return picker_; }
  QPointer<PanoramaGestureView> gestureView() const { return gestureView_; }
  PanoramaWindow* panoramaWindow() const { return panoramaWindow_.get(); }

 private:
  class Ports;
  PanoramaWindowPorts port_;
  jv::rx::Scheduler& scheduler_;
  PanoramaListViewController* picker_ = nullptr;
  // The drag view over the picture while a panorama mode is on.
  QPointer<PanoramaGestureView> gestureView_;
  std::shared_ptr<PanoramaWindow> panoramaWindow_;
  std::shared_ptr<Ports> ports_;
};
