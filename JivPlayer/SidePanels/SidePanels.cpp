/*
 * Opens, closes and resizes the panels lying over the main window: those that slide in from the
 * right edge (settings, filter, cast) and the cast control panel that covers the window. The
 * doExpand methods close other panels through closeOthers() and then move their own; the settings
 * panel moves at once, the cast panels in work queued with later(). Whether a settings or cast
 * panel is open is worked out from its x against the window's width, so windowResized() must judge
 * the old positions by the old width before it sets new ones. Callbacks that may run late hold a
 * weak pointer to alive_ and do nothing once this object is gone.
 */
#include "SidePanels/SidePanels.h"

#include <QEvent>
#include <QPropertyAnimation>

#include "SidePanels/ViewSlide.h"
#include "Main/DataStaticManager.h"

namespace {

// How long the bar's buttons wait, in milliseconds, before they are read again after a request to
// move the panels, since the cast panels start to move only in queued work.
constexpr qint64 kButtonRefreshMs = 500;

// The name is both the object name and the style sheet's selector, so it has to be a valid
// selector and differ from the names of views inside. The parent owns the panel.
QWidget* makeCastPanel(QWidget& parent, const char* name, QSize size) {
  auto* panel = new QWidget(&parent);
  panel->setObjectName(QString::fromLatin1(name));
  // Lets a plain widget paint the background that its style sheet gives it.
  panel->setAttribute(Qt::WA_StyledBackground);
  // Only the panel itself: a bare rule would paint over every view inside.
  panel->setStyleSheet(
      QStringLiteral("#%1 { background: #202020; }").arg(QString::fromLatin1(name)));
  panel->resize(size);
  return panel;
}

// The default for `animate`. windowResized() finds a running slide by the name "slide" among the
// panel's direct children, so the two names must stay the same.
void slideWithAnimation(QWidget* panel, const QRect& frame, std::function<void()> done) {
  view_slide::slide(panel, "geometry", frame, QStringLiteral("slide"), std::move(done));
}

// Places the panels again each time the content they lie on changes size.
class ResizeWatcher : public QObject {
 public:
  // A child of the content it watches, so it is deleted with it at the latest.
  ResizeWatcher(QWidget& content, std::function<void()> resized)
      : QObject(&content), resized_(std::move(resized)) {
    content.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The content already has its new size here, but its own resizeEvent() has not run yet.
    // Returning false lets the event go on to it.
    if (watched == parent() && event->type() == QEvent::Resize && resized_) resized_();
    return false;
  }

 private:
  std::function<void()> resized_;
};

}  // namespace

SidePanels::SidePanels(QWidget& parent, Host& host, jv::rx::Scheduler& scheduler)
    : animate(&slideWithAnimation),
      host_(host),
      scheduler_(scheduler),
      alive_(std::make_shared<SidePanels*>(this)) {
  // size_ is the window size that the panels' present positions belong to; windowResized() needs
  // it to tell open from closed.
  const QSize window = size_ = host_.windowSize();
  settingController = new SettingViewController(&parent);
  // Closed, this panel lies 30 points beyond the edge, the cast panels right at it: in a window
  // 1000 wide, x is 1030 for this one and 1000 for those.
  settingController->setGeometry(window.width() + 30, 0, SettingViewController::designedWidth,
                                 window.height());
  settingController->hide();
  castDevicesListView =
      makeCastPanel(parent, "castDevicesList", QSize(castListWidth, window.height()));
  castTrengthenView =
      makeCastPanel(parent, "castTrengthen", QSize(castTrengthenWidth, window.height()));
  castToastView = makeCastPanel(parent, "castToast", QSize(castToastSide, castToastSide));
  for (QWidget* panel : {castDevicesListView, castTrengthenView, castToastView}) {
    panel->setGeometry(closedCastFrame(panel));
    panel->hide();
  }
  // Lies over the whole window from the start and does not slide; it is just shown and hidden.
  castPaneltView = makeCastPanel(parent, "castControlPanel", window);
  castPaneltView->move(0, 0);
  castPaneltView->hide();
  std::weak_ptr<SidePanels*> alive = alive_;
  resizeWatcher_ = new ResizeWatcher(parent, [alive] {
    if (auto self = alive.lock()) (**self).windowResized();
  });
}

SidePanels::~SidePanels() {
  // Comes first, so that callbacks still waiting find nothing to lock. The watcher is deleted by
  // hand because the content would otherwise keep it. The panels are left to their parent widget.
  alive_.reset();
  delete resizeWatcher_.data();
}

// Runs the work from the scheduler, even with a delay of 0, and drops it when this object is gone
// by then. The work gets the object as its argument, so it need not capture `this`.
void SidePanels::later(qint64 delayMs, std::function<void(SidePanels&)> work) {
  std::weak_ptr<SidePanels*> alive = alive_;
  scheduler_.schedule(delayMs, [alive, work = std::move(work)] {
    if (auto self = alive.lock()) work(**self);
  });
}

// Just past the right edge and aligned to the bottom: a panel 200 high in a window 600 high gets y
// = 400.
QRect SidePanels::closedCastFrame(const QWidget* panel) const {
  const QSize window = host_.windowSize();
  return QRect(window.width(), window.height() - panel->height(), panel->width(), panel->height());
}

bool SidePanels::isSettingOpen() const {
  if (!settingController) return false;
  return !side_panel::settingClosed(host_.windowSize().width(), settingController->x(),
                                    settingController->isHidden());
}

bool SidePanels::isCastPanelOpen(const QWidget* panel) const {
  return panel && side_panel::castPanelOpen(host_.windowSize().width(), panel->x());
}

// Looks at the settings, panorama and filter panels; the cast panels do not count. A panel that
// does not exist yet is skipped.
bool SidePanels::checkHasExpandSideView() const {
  const int width = host_.windowSize().width();
  const QWidget* panels[] = {settingController, panoramaListView.data(), filterViewController};
  for (const QWidget* panel : panels) {
    if (panel && side_panel::showsInside(width, panel->x())) return true;
  }
  return false;
}

bool SidePanels::reportsVisible(const QWidget* view) const {
  return view && side_panel::reportsVisible(view->isHidden(), view->geometry(), host_.windowSize());
}

// ---- Opening one panel

void SidePanels::closeOthers(bool setting, bool castList, bool trengthen) {
  // The settings panel starts to close during this call, while the cast panels are just queued and
  // still stand where they were when it returns. The filter panel has no flag here;
  // hiddenAllSideView() closes it itself.
  if (setting) updateSettingWithIsHidden(true, true);
  if (castList) updateCastViewWithIsHidden(true, true);
  if (trengthen) updateCastTrengthenViewWithIsHidden(true, true);
  if (showPanorama) showPanorama(true);
}

void SidePanels::doExpandSetting() {
  // The settings panel is left out because the next line turns its present state into a toggle:
  // visible now means hide.
  closeOthers(false, true, true);
  updateSettingWithIsHidden(isSettingVisible(), true);
}

void SidePanels::doExpandHistory() {
  closeOthers(true, true, true);
  host_.showPlaylistView();
}

void SidePanels::doExpandFilter(bool hide) {
  closeOthers(true, true, true);
  // Made on the first opening. A request to hide before that has closed the other panels and has
  // nothing more to do.
  if (!filterViewController) {
    if (hide) return;
    const QSize window = host_.windowSize();
    filterViewController = new FilterViewController(settingController->parentWidget());
    filterViewController->setGeometry(window.width(), 0, FilterViewController::kWidth,
                                      window.height());
    // The panel is the window's child and may outlive these panels.
    std::weak_ptr<SidePanels*> alive = alive_;
    // Without this object the width reads as 0.
    filterViewController->windowWidth = [alive] {
      auto self = alive.lock();
      return self ? (**self).host_.windowSize().width() : 0;
    };
    filterViewController->checkResignFirstResponder = [alive] {
      if (auto self = alive.lock()) (**self).host_.checkResignFirstResponder();
    };
    FilterViewController::windowHooks().panel = filterViewController;
  }
  if (hide) {
    filterViewController->hideFilterView();
  } else {
    filterViewController->animationFilterView();
  }
}

void SidePanels::doExpandCast(bool hide) {
  // Closing the cast list here as well would queue a second slide for the same panel, ahead of the
  // one asked for below.
  closeOthers(true, false, false);
  updateCastViewWithIsHidden(hide, true);
  later(kButtonRefreshMs, [](SidePanels& self) { self.host_.updateCastListButtonState(); });
}

void SidePanels::doExpandTrengthenCast(bool hide) {
  closeOthers(true, false, false);
  updateCastTrengthenViewWithIsHidden(hide, true);
  later(kButtonRefreshMs, [](SidePanels& self) { self.host_.updateCastListButtonState(); });
}

void SidePanels::doExpandPanora(bool hide) {
  // Closing the others starts the picker's slide out without moving it
  // yet, so it still reads as open and false toggles it.
  closeOthers(true, true, true);
  if (showPanorama) showPanorama(hide);
}

void SidePanels::hiddenAllSideView() {
  closeOthers(true, true, true);
  if (filterViewController) filterViewController->hideFilterView();
  later(kButtonRefreshMs, [](SidePanels& self) {
    self.host_.updateSettingButtonState();
    self.host_.updateCastListButtonState();
  });
}

// ---- The panels' moves

void SidePanels::updateSettingWithIsHidden(bool hide, bool animated) {
  SettingViewController* panel = settingController;
  if (!panel) return;
  QRect frame = panel->geometry();
  if (hide) {
    const int width = host_.windowSize().width();
    // closeOthers() asks for this on almost every opening, so a closed panel must cause no slide,
    // no timer reset and no button update.
    if (side_panel::settingClosed(width, frame.x(), panel->isHidden())) return;
    frame.moveLeft(width + 30);
  } else {
    panel->show();
    panel->raise();
    // Each opening starts on the subtitle tab, whichever tab was shown last.
    panel->selectTab(SettingViewController::subtitle);
    host_.showTheButtomView();
    // After the bars came back: they may have changed the window's size.
    frame = panel->geometry();
    // The right edges meet: a panel 300 wide in a window 1000 wide ends at x = 700.
    frame.moveLeft(host_.windowSize().width() - frame.width());
  }
  // Without animation just the position changes. A panel closed this way is not hidden, which is
  // why its x counts as well as its hidden flag.
  if (!animated) {
    panel->setGeometry(frame);
    return;
  }
  std::weak_ptr<SidePanels*> alive = alive_;
  animate(panel, frame, [alive, hide] {
    auto self = alive.lock();
    if (!self) return;
    SidePanels& panels = **self;
    // Hidden only after the slide, or it would vanish before moving out.
    if (hide && panels.settingController) panels.settingController->hide();
    panels.host_.checkResignFirstResponder();
    panels.host_.updateSettingButtonState();
  });
  host_.checkToResetTimer();
}

void SidePanels::updateCastViewWithIsHidden(bool hide, bool animated) {
  // Open or closed is judged when the queued work runs, not at the time of this call.
  later(0, [hide, animated](SidePanels& self) {
    self.slideCastPanel(self.castDevicesListView, hide, animated);
  });
}

void SidePanels::updateCastToastWithIsHidden(bool hide, bool animated) {
  later(0, [hide, animated](SidePanels& self) {
    self.slideCastPanel(self.castToastView, hide, animated);
  });
}

void SidePanels::updateCastTrengthenViewWithIsHidden(bool hide, bool animated) {
  // The enhanced-cast panel's rows are refreshed by the casting code each
  // time it comes up; without casting there is nothing to refresh.
  later(0, [hide, animated](SidePanels& self) {
    self.slideCastPanel(self.castTrengthenView, hide, animated);
  });
}

void SidePanels::slideCastPanel(QWidget* panel, bool hide, bool animated) {
  if (!panel) return;
  std::weak_ptr<SidePanels*> alive = alive_;
  // After closing, a cast panel is not hidden but stays shown beyond the edge, so its x alone
  // tells whether it is open.
  if (isCastPanelOpen(panel) || hide) {
    // Closing always slides, whatever `animated` says: so asking an open
    // panel to open closes it.
    animate(panel, closedCastFrame(panel), [alive] {
      if (auto self = alive.lock()) (**self).host_.checkResignFirstResponder();
    });
    return;
  }
  // Counted on a real opening only: a request that closed an open panel has returned above. The
  // toast is not counted.
  if (panel == castDevicesListView) DataStaticManager::shared().showCastListTrack();
  if (panel == castTrengthenView) DataStaticManager::shared().projectionModePopupShow();
  // The panel still lies beyond the right edge here, so showing it first does not make it flash up
  // at its final place.
  panel->show();
  panel->raise();
  host_.showTheButtomView();
  // After the bars came back: they may have changed the window's size.
  QRect frame = panel->geometry();
  frame.moveLeft(host_.windowSize().width() - frame.width());
  if (!animated) {
    panel->setGeometry(frame);
    return;
  }
  animate(panel, frame, [alive] {
    auto self = alive.lock();
    if (!self) return;
    (**self).host_.checkResignFirstResponder();
    (**self).host_.updateSettingButtonState();
  });
  host_.checkToResetTimer();
}

void SidePanels::updateCastControlPanelViewWithIsHidden(bool hide) {
  later(0, [hide](SidePanels& self) {
    // The buttons are enabled exactly while this panel is hidden.
    self.host_.navigationRightButtonsEnable(hide);
    self.castPaneltView->setHidden(hide);
    // windowResized() skips this panel while it is hidden, so it has to take the window's size
    // each time it is shown.
    self.castPaneltView->resize(self.host_.windowSize());
    if (!hide) self.castPaneltView->raise();
  });
}

void SidePanels::windowResized() {
  // Open or closed as they were at the old width; a slide under way goes on
  // to the same place at the new width.
  const int oldWidth = size_.width();
  size_ = host_.windowSize();
  const QSize window = size_;
  auto place = [&](QWidget* panel, bool open, int closedX, int height, bool bottom) {
    QRect frame = panel->geometry();
    frame.setHeight(height);
    frame.moveTop(bottom ? window.height() - height : 0);
    // From 1000 to 1400 points, an open panel 300 wide moves from 700 to 1100 and a closed cast
    // panel from 1000 to 1400. When the window shrinks to 800, the closed one keeps its 1000,
    // which is still outside.
    frame.moveLeft(open ? window.width() - frame.width() : std::max(frame.x(), closedX));
    panel->setGeometry(frame);
  };
  // A slide that has ended counts as none, and the panel is then placed directly.
  auto slideOf = [](QWidget* panel) -> QPropertyAnimation* {
    auto* slide =
        panel->findChild<QPropertyAnimation*>(QStringLiteral("slide"), Qt::FindDirectChildrenOnly);
    return slide && slide->state() == QAbstractAnimation::Running ? slide : nullptr;
  };
  auto retarget = [&](QPropertyAnimation* slide, bool cast, int height, bool bottom) {
    QRect end = slide->endValue().toRect();
    // The slide's end tells where the panel is going; its present x lies somewhere between and
    // could pass for either state. From 1000 to 1200 points, a settings panel sliding in gets its
    // end moved from 700 to 900, one sliding out from 1030 to 1230.
    const bool opening = cast ? side_panel::castPanelOpen(oldWidth, end.x())
                              : !side_panel::settingClosed(oldWidth, end.x(), false);
    end.setHeight(height);
    end.moveTop(bottom ? window.height() - height : 0);
    end.moveLeft(opening ? window.width() - end.width() : window.width() + (cast ? 0 : 30));
    slide->setEndValue(end);
  };
  if (settingController) {
    if (auto* slide = slideOf(settingController)) {
      retarget(slide, false, window.height(), false);
    } else {
      place(settingController,
            !side_panel::settingClosed(oldWidth, settingController->x(),
                                       settingController->isHidden()),
            window.width() + 30, window.height(), false);
    }
  }
  for (QWidget* panel : {castDevicesListView, castTrengthenView, castToastView}) {
    // The toast keeps its fixed height and follows the bottom edge, while the other two are as
    // tall as the window.
    const int height = panel == castToastView ? castToastSide : window.height();
    if (auto* slide = slideOf(panel)) {
      retarget(slide, true, height, true);
    } else {
      place(panel, side_panel::castPanelOpen(oldWidth, panel->x()), window.width(), height, true);
    }
  }
  if (!castPaneltView->isHidden()) castPaneltView->resize(window);
  if (filterViewController) {
    // This panel is placed by its own hidden flag instead of its x, and without looking for a
    // running slide.
    filterViewController->setGeometry(filterViewController->panelHidden()
                                          ? window.width()
                                          : window.width() - FilterViewController::kWidth,
                                      0, FilterViewController::kWidth, window.height());
  }
}
