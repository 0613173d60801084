// The main window's panorama view: the mode picker sliding in from the
// right edge, the drag view over the picture while a panorama mode is on,
// and the pointer rule over both. The rules are PanoramaWindow's,
// PanoramaPicker's and PanoramaGesture's; this class joins them to the
// window's widgets.
//
// Main thread only.
#pragma once

#include <QPointer>
#include <memory>

#include "platform/orbplayer/OrbPlayerTypes.h"

class PanoramaGestureView;
class PanoramaListViewController;
class PanoramaWindow;
class QJMainWindowController;
class QPointF;

namespace jv::rx {
class Scheduler;
}

class MainWindowPanorama {
 public:
  MainWindowPanorama(QJMainWindowController& window, jv::rx::Scheduler& scheduler);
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
  QJMainWindowController& w_;
  jv::rx::Scheduler& scheduler_;
  PanoramaListViewController* picker_ = nullptr;
  // The drag view over the picture while a panorama mode is on.
  QPointer<PanoramaGestureView> gestureView_;
  std::shared_ptr<PanoramaWindow> panoramaWindow_;
  std::shared_ptr<Ports> ports_;
};
