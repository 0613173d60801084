// The panels that lie over the right-hand part of the video: the settings
// panel, the cast device list, the enhanced-cast panel and the cast toast
// slide in from the window's right edge and out again, one at a time; the
// cast control panel covers the whole window and is only shown or hidden.
//
// Whether a panel is open is read from its frame each time (W the window's
// width, x the panel's left edge):
// - a cast panel is open while more than 30 points of it lie inside the
//   window (W > x + 30);
// - the settings panel is closed once x >= W or it is hidden, and parks at
//   W + 30;
// - "some panel shows" (checkHasExpandSideView, the button looks) is W > x.
// A closed cast panel parks at the right edge against the window's bottom
// (as tall as the window, the toast 52 x 52).
//
// The cast panels' and the control panel's operations hop onto the GUI
// scheduler (a caller reading the frames right after sees the old ones);
// the settings operation acts at once, its animation later. The style
// filter panel is made on its first opening and moves itself; the panorama
// list is the window's (it hands over its view and its slide): until then
// there is nothing of its to close or to count.
//
// Main thread only.
#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "SidePanels/FilterViewController.h"
#include "SidePanels/SettingViewController.h"
#include "platform/reactive/Scheduler.h"

namespace side_panel {
// More than 30 points of a cast panel lie inside the window.
inline bool castPanelOpen(double windowWidth, double x) { return windowWidth > x + 30; }
inline bool settingClosed(double windowWidth, double x, bool hidden) {
  return x >= windowWidth || hidden;
}
// Any part of the panel lies inside the window.
inline bool showsInside(double windowWidth, double x) { return windowWidth > x; }
// A panel reports itself visible while it is not hidden and some of it
// lies inside the window: one parked outside the edge is not, even when it
// was moved there without being hidden.
inline bool reportsVisible(bool hidden, const QRect& frame, const QSize& window) {
  return !hidden && frame.intersects(QRect(QPoint(0, 0), window));
}
// The look a panel's title-bar button takes (1 hover, 0 normal), none when
// it keeps its image: hover while its panel is open or the current event
// is on the button; else normal, unless the pointer still rests on it.
inline std::optional<int> buttonLook(bool panelOpen, bool eventOnButton, bool pointerOnButton) {
  if (panelOpen || eventOnButton) return 1;
  if (pointerOnButton) return std::nullopt;
  return 0;
}
// After a theme change: the normal look, unless the pointer rests on the
// button.
inline std::optional<int> themeLook(bool pointerOnButton) {
  if (pointerOnButton) return std::nullopt;
  return 0;
}
// A panel that takes the keyboard shows: the player's keys then stay
// with it. A panorama mode holds the keyboard for its drag guide.
struct KeyboardPanels {
  bool settingVisible = false;
  bool captureVisible = false;
  int panoramaMode = 0;
  bool filterVisible = false;
};
inline bool anyViewVisible(const KeyboardPanels& p) {
  return p.settingVisible || p.captureVisible || p.panoramaMode != 0 || p.filterVisible;
}
}  // namespace side_panel

class SidePanels {
 public:
  // What the panels need of the window.
  class Host {
   public:
    virtual ~Host() = default;
    virtual QSize windowSize() const = 0;
    virtual void showTheButtomView() = 0;
    virtual void checkResignFirstResponder() = 0;
    virtual void checkToResetTimer() = 0;
    virtual void updateSettingButtonState() = 0;
    virtual void updateCastListButtonState() = 0;
    // The always-on-top and window-size buttons.
    virtual void navigationRightButtonsEnable(bool enable) = 0;
    // The playlist strip comes up.
    virtual void showPlaylistView() = 0;
  };
  // Moves `panel` to `frame` in 0.3 s and calls `done` once it is there.
  using Animate =
      std::function<void(QWidget* panel, const QRect& frame, std::function<void()> done)>;

  static constexpr int castListWidth = 280;
  static constexpr int castTrengthenWidth = 320;
  static constexpr int castToastSide = 52;

  // Makes the panels, closed, as children of `parent` (the window's
  // content).
  SidePanels(QWidget& parent, Host& host, jv::rx::Scheduler& scheduler);
  ~SidePanels();

  // The animation; tests replace it to watch the moves.
  Animate animate;
  // The panorama picker's slide (false toggles, true closes); set by the
  // window once the picker exists.
  std::function<void(bool hide)> showPanorama;
  // The panorama picker's view, once the window made it; it moves itself.
  QPointer<QWidget> panoramaListView;

  SettingViewController* settingController = nullptr;
  // The style-filter panel, made when it is first opened; it slides itself.
  FilterViewController* filterViewController = nullptr;
  QWidget* castDevicesListView = nullptr;
  QWidget* castTrengthenView = nullptr;
  QWidget* castToastView = nullptr;
  QWidget* castPaneltView = nullptr;

  // Open one panel, closing the others first.
  void doExpandSetting();
  void doExpandHistory();
  void doExpandFilter(bool hide);
  void doExpandCast(bool hide);
  void doExpandTrengthenCast(bool hide);
  void doExpandPanora(bool hide);
  // Closes the settings, cast-list, enhanced-cast, filter and panorama
  // panels (not the toast nor the control panel); the buttons follow 0.5 s
  // later.
  void hiddenAllSideView();

  void updateSettingWithIsHidden(bool hide, bool animated);
  void updateCastViewWithIsHidden(bool hide, bool animated);
  void updateCastToastWithIsHidden(bool hide, bool animated);
  void updateCastTrengthenViewWithIsHidden(bool hide, bool animated);
  void updateCastControlPanelViewWithIsHidden(bool hide);

  // The settings panel (or the filter or panorama panel, once they exist)
  // lies partly inside the window; the cast panels do not count.
  bool checkHasExpandSideView() const;
  bool isSettingOpen() const;
  bool isCastPanelOpen(const QWidget* panel) const;
  // The settings panel reports itself visible (it takes the keyboard, and
  // its button closes it).
  bool isSettingVisible() const { return reportsVisible(settingController); }
  bool isFilterVisible() const { return reportsVisible(filterViewController); }
  // `view`, a child of the window's content, reports itself visible.
  bool reportsVisible(const QWidget* view) const;

  // The content changed size (watched by the panels themselves): open
  // panels stay against the right edge, closed ones outside it, all as
  // tall as the content.
  void windowResized();

 private:
  void slideCastPanel(QWidget* panel, bool hide, bool animated);
  void closeOthers(bool setting, bool castList, bool trengthen);
  QRect closedCastFrame(const QWidget* panel) const;
  void later(qint64 delayMs, std::function<void(SidePanels&)> work);

  Host& host_;
  jv::rx::Scheduler& scheduler_;
  QSize size_;  // the window's size the panels were last placed for
  QPointer<QObject> resizeWatcher_;
  // Held weakly by the queued work and the animations' completions.
  std::shared_ptr<SidePanels*> alive_;
};
