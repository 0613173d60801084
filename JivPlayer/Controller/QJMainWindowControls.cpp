// The main window's control bars, buttons, progress preview, tips and
// toast: the widgets apply what ControlBarLayout, ProgressPreview,
// ControlButtonTables, TipsService and ToastTimer decide.
#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "ScreenShot/GifViewController.h"
#include "Subtitle/SubtitleManager.h"
#include "Controller/ProgressPreview.h"
#include "Controller/QJMainWindowController.h"
#include "View/ControlWidgets.h"
#include "SidePanels/SidePanels.h"
#include "Controller/PointerControl.h"
#include "Controller/ToastTimer.h"
#include "Controller/AudioContainerView.h"
#include "Main/MainMenuController.h"
#include "Controller/PlaybackController.h"
#include "View/HoverButton.h"
#include "Controller/TopBar.h"
#include "Popups/CastServicesList.h"
#include "CastScreen/CastToastViewController.h"
#include "Controller/PlayerEngine.h"
#include "Controller/StartScreenLayout.h"
#include "View/ThemeImages.h"
#include "Setting/SettingService.h"
#include "JVBasicService/LocalizableManager.h"
#include "JVBasicService/NSByteCountFormatter.h"
#include "JVPlayInfo/PlayInfo.h"
#include "JVPublic/Common.h"
#include "Main/DataStaticManager.h"
#include "Thumbnail/ThumbnailManager.h"
#include "JVPlayerCore/PlayerContext.h"

using controlbar::ControlStyle;
using controlbar::Rect;

namespace {
QString L(const QString& key) { return LocalizableManager::string(key); }
}  // namespace

// ---------------------------------------------------------------------------
// Geometry at the boundary

void QJMainWindowController::applyFrame(QWidget* widget, const Rect& frame) {
  // Rect counts y up from the parent's lower edge and Qt counts down from the upper edge, so the
  // conversion needs the parent's height. Reparent or resize the parent first, or the widget lands
  // at the wrong height. A widget without a parent is converted against height 0.
  const QWidget* parent = widget->parentWidget();
  widget->setGeometry(controlbar::toQt(frame, parent ? parent->height() : 0).toRect());
}

// The inverse of applyFrame. The result is relative to the widget's own parent, so two frames can
// be compared directly only when both widgets share a parent.
Rect QJMainWindowController::frameOf(const QWidget* widget) const {
  const QWidget* parent = widget->parentWidget();
  return controlbar::fromQt(QRectF(widget->geometry()), parent ? parent->height() : 0);
}

// Reads the sizes the widgets have now, hidden ones included. The progress group gives only its
// height, because its width comes out of the placement.
controlbar::GroupSizes QJMainWindowController::groupSizes() const {
  controlbar::GroupSizes s;
  s.playW = playControlView->width(), s.playH = playControlView->height();
  s.pipW = piptoolbarControlView->width(), s.pipH = piptoolbarControlView->height();
  s.videoW = videoToolBarView->width(), s.videoH = videoToolBarView->height();
  s.voiceW = voiceSliderControlView->width(), s.voiceH = voiceSliderControlView->height();
  s.progressH = progressSliderControlView->height();
  s.voiceButtonH = voiceControlButton->height();
  s.voiceSliderH = voiceSlider->height();
  return s;
}

// Broader than its name: true in each state other than ready and closing, so it isn't limited to
// the moment of opening.
bool QJMainWindowController::isMediaOpening() const {
  const qint64 state = engine_->state();
  return state != PlayerContext::State::ready && state != PlayerContext::State::closing;
}

// ---------------------------------------------------------------------------
// The two bars

void QJMainWindowController::addControlView() {
  // The central widget must exist and have its size by now, since both bars are placed from its
  // width and height.
  QWidget* content = centralWidget();
  const controlbar::Point origin =
      controlbar::initialFloatingOrigin(content->width(), controlFloatingView->width());
  applyFrame(controlFloatingView, Rect{origin.x, origin.y, double(controlFloatingView->width()),
                                       double(controlFloatingView->height())});
  bottomControlView->setGeometry(0, content->height() - bottomControlView->height(),
                                 content->width(), bottomControlView->height());
  // Both bars start hidden. The call below moves the groups into the floating bar but never shows
  // that bar; showControlView does so later.
  controlFloatingView->hide();
  bottomControlView->hide();
  addControlToFloatingControlView();
}

// 0 selects the floating bar and 1 the bottom bar; another value leaves the groups where they are.
// The closing updateControlViewState reads the style from menuController_, not from this argument,
// so the two must agree before the call.
void QJMainWindowController::setupControlView(int style) {
  if (style == 0) {
    addControlToFloatingControlView();
  } else if (style == 1) {
    addControlToBottomControlView();
  }
  updateControlViewState();
}

void QJMainWindowController::addControlToFloatingControlView() {
  activateWindow();
  // This path can hide the bar but never shows it, unlike addControlToBottomControlView, which
  // sets the visibility both ways.
  if (playback->isGifMode || !isMediaOpening()) controlFloatingView->hide();
  // The bar's width for this window first: the groups are placed in it.
  if (QWidget* content = centralWidget()) {
    applyFrame(controlFloatingView,
               controlbar::keepFloatingBarInside(
                   frameOf(controlFloatingView), content->width(), content->height(),
                   controlbar::floatingBarStandardWidth(groupSizes())));
  }
  // Computed only after the bar has its final width, since the groups are spread over that width.
  const controlbar::GroupFrames g =
      controlbar::floatingPlacement(groupSizes(), controlFloatingView->width());
  // Qt hides a widget when it gets a new parent, so each group needs its own show(). Inside a
  // hidden bar this only marks the group to appear together with the bar.
  for (QWidget* group : {voiceSliderControlView, playControlView, piptoolbarControlView,
                         videoToolBarView, progressSliderControlView}) {
    group->setParent(controlFloatingView);
    group->show();
  }
  // The button keeps its size, so only its position is flipped to Qt's downward y. In a group 30
  // high, a button 16 high with y 4 gets its top at 30 - 4 - 16 = 10.
  voiceControlButton->move(
      QPointF(g.voiceButton.x,
              voiceSliderControlView->height() - g.voiceButton.y - voiceControlButton->height())
          .toPoint());
  voiceSlider->move(QPointF(g.voiceSlider.x, voiceSliderControlView->height() - g.voiceSlider.y -
                                                 voiceSlider->height())
                        .toPoint());
  // The frames are applied after the reparenting because applyFrame flips them against the height
  // of the new parent.
  applyFrame(voiceSliderControlView, g.voice);
  applyFrame(playControlView, g.play);
  applyFrame(piptoolbarControlView, g.pip);
  applyFrame(videoToolBarView, g.video);
  applyFrame(progressSliderControlView, g.progress);
  bottomControlView->hide();
  // Records which bar holds the groups. The progress preview checks this bar's visibility, and
  // updateControlFloatingViewPosition uses it to decide whether the groups must be placed again.
  controlsView = controlFloatingView;
}

void QJMainWindowController::addControlToBottomControlView() {
  activateWindow();
  // Shows the bar at once if the state allows it, without waiting for showControlView.
  bottomControlView->setVisible(!playback->isGifMode && isMediaOpening());
  controlFloatingView->hide();
  QWidget* content = centralWidget();
  // Set directly in Qt coordinates, as a strip along the window's lower edge. It comes before
  // bottomPlacement, which works from the bar's new width.
  bottomControlView->setGeometry(0, content->height() - bottomControlView->height(),
                                 content->width(), bottomControlView->height());
  const controlbar::GroupFrames g = controlbar::bottomPlacement(
      groupSizes(), bottomControlView->width(), bottomControlView->height());
  for (QWidget* group : {playControlView, piptoolbarControlView, videoToolBarView,
                         voiceSliderControlView, progressSliderControlView}) {
    group->setParent(bottomControlView);
    group->show();
  }
  applyFrame(playControlView, g.play);
  applyFrame(piptoolbarControlView, g.pip);
  applyFrame(videoToolBarView, g.video);
  applyFrame(voiceSliderControlView, g.voice);
  voiceControlButton->move(
      QPointF(g.voiceButton.x,
              voiceSliderControlView->height() - g.voiceButton.y - voiceControlButton->height())
          .toPoint());
  voiceSlider->move(QPointF(g.voiceSlider.x, voiceSliderControlView->height() - g.voiceSlider.y -
                                                 voiceSlider->height())
                        .toPoint());
  applyFrame(progressSliderControlView, g.progress);
  controlsView = bottomControlView;
}

// Works in three steps: collect the current sizes and frames, let controlViewState decide, then
// apply the result. The collecting must stay ahead of the applying, or the decision would rest on
// half-changed widgets.
void QJMainWindowController::updateControlViewState() {
  controlbar::StateInput in;
  // The style comes from the menu's setting and not from controlsView, so the groups should
  // already have been moved to the matching bar.
  in.style = controlbar::controlStyleFromInt(menuController_->controlstyle);
  QWidget* content = centralWidget();
  if (content) in.windowW = content->width();
  in.floatingBarW = controlFloatingView->width();
  in.floatingNeedW = controlbar::floatingBarStandardWidth(groupSizes());
  in.gifMode = playback->isGifMode;
  // isHidden() reports the button's own flag. isVisible() would also be false whenever the whole
  // bar is hidden, and the layout would then be computed as if the button were gone.
  in.clarityHidden = clarityButton->isHidden();
  in.play = frameOf(playControlView);
  in.video = frameOf(videoToolBarView);
  in.voice = frameOf(voiceSliderControlView);
  in.progress = frameOf(progressSliderControlView);
  in.playH = playControlView->height();
  in.playButtonH = playerButton->height();
  in.voiceButtonH = voiceControlButton->height();
  if (in.style == ControlStyle::bottom && content) {
    // The bottom bar spans the window.
    bottomControlView->setGeometry(0, content->height() - bottomControlView->height(),
                                   content->width(), bottomControlView->height());
  }
  const controlbar::StateOutput out = controlbar::controlViewState(in);
  // The outputs are optional: an empty one leaves the widget as it is, which differs from an
  // explicit false that hides it.
  if (out.titleToolbarVisible) titleToolbarView->setVisible(*out.titleToolbarVisible);
  if (out.videoVisible) videoToolBarView->setVisible(*out.videoVisible);
  // The privilege view is refreshed only when this pass asks for the video group to be shown, not
  // when the group's visibility is left alone.
  if (out.videoVisible && *out.videoVisible) updatePrivilegeView();
  if (out.pipVisible) piptoolbarControlView->setVisible(*out.pipVisible);
  if (out.voiceVisible) voiceSliderControlView->setVisible(*out.voiceVisible);
  if (out.voice) applyFrame(voiceSliderControlView, *out.voice);
  if (out.progress) applyFrame(progressSliderControlView, *out.progress);
  if (out.play) applyFrame(playControlView, *out.play);
  // These two y values are used as Qt positions without a flip, and the cast drops the fraction,
  // so 7.5 becomes 7.
  playerButton->move(playerButton->x(), static_cast<int>(out.playButtonY));
  voiceControlButton->move(voiceControlButton->x(), static_cast<int>(out.voiceButtonY));
  // Keeps the toolbar 10 from the right edge and 8 from the top: with a window 800 wide and a
  // toolbar 120 wide, x is 670.
  if (content) titleToolbarView->move(content->width() - titleToolbarView->width() - 10, 8);
}

// Moves the video group sideways only when narrowBarVideoX returns a value; otherwise the x set by
// the earlier placement stays. It therefore has to run after the calls that place the group.
void QJMainWindowController::updateControlViewsPosition() {
  if (const auto x =
          controlbar::narrowBarVideoX(controlFloatingView->width(), piptoolbarControlView->width(),
                                      videoToolBarView->width())) {
    videoToolBarView->move(static_cast<int>(*x), videoToolBarView->y());
  }
}

void QJMainWindowController::updateControlFloatingViewPosition() {
  QWidget* content = centralWidget();
  // The frame is corrected for the window's size and for the width the groups need, so the bar can
  // change both its position and its width here.
  const Rect kept = controlbar::keepFloatingBarInside(
      frameOf(controlFloatingView), content->width(), content->height(),
      controlbar::floatingBarStandardWidth(groupSizes()));
  applyFrame(controlFloatingView, kept);
  controlFloatingView->updatePosition();
  // The groups follow a bar that changed width.
  if (controlsView == controlFloatingView) {
    // Skipped while the bottom bar holds the groups, because these frames are only valid inside
    // the floating bar. The voice group is not placed here; updateControlViewState applies a frame
    // to it when it gets one.
    const controlbar::GroupFrames g =
        controlbar::floatingPlacement(groupSizes(), controlFloatingView->width());
    applyFrame(playControlView, g.play);
    applyFrame(piptoolbarControlView, g.pip);
    applyFrame(videoToolBarView, g.video);
    applyFrame(progressSliderControlView, g.progress);
  }
}

namespace {

// Keeps the bottom subtitles above the control bar while a bar shows: the
// bars are watched for being shown, hidden, moved (the floating bar is
// dragged) and resized.
class SubtitleClearance : public QObject {
 public:
  // The parent owns this object. The widgets are not owned, only watched.
  SubtitleClearance(QWidget* playerView, std::initializer_list<QWidget*> bars, QObject* parent)
      : QObject(parent), playerView_(playerView) {
    for (QWidget* bar : bars) {
      bars_.emplace_back(bar);
      bar->installEventFilter(this);
    }
    // The player view is watched too, since the inset is measured from its lower edge and changes
    // when it moves or resizes, even if no bar does.
    playerView->installEventFilter(this);
  }

  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Show:
      case QEvent::Hide:
      case QEvent::Move:
      case QEvent::Resize:
        // Qt sends Move and Resize once the new geometry is set, so update() already reads the new
        // values although the filter runs before the widget's own handler.
        update();
        break;
      default:
        break;
    }
    // False lets each event go on to its widget; true would swallow the bars' own show, move and
    // resize handling.
    return false;
  }

 private:
  void update() {
    if (!playerView_) return;
    // Starts from 0 on each pass, so the subtitles drop back as soon as no bar covers the view.
    double inset = 0;
    for (const QPointer<QWidget>& bar : bars_) {
      // A bar of another window (the player view is in the mini window)
      // covers nothing of it.
      if (!bar || !bar->isVisible() || !playerView_->isVisible() ||
          bar->window() != playerView_->window())
        continue;
      // The bar's top edge in the player view's coordinates. Both points go through the shared
      // window because mapTo needs an ancestor as its target, and the bar need not be a child of
      // the player view.
      const int top = bar->mapTo(bar->window(), QPoint(0, 0)).y() -
                      playerView_->mapTo(playerView_->window(), QPoint(0, 0)).y();
      // The largest cover wins. In a view 600 high, a bar with its top at 540 gives an inset of
      // 60, a top at -10 is taken as 0 and gives 600, and a top at 600 or lower adds nothing.
      if (top < playerView_->height())
        inset = std::max(inset, double(playerView_->height() - std::max(top, 0)));
    }
    SubtitleManager::shard().setBottomInset(inset);
  }

  // Guarded pointers turn null when a widget is destroyed, so an event that arrives during
  // teardown finds null and not a dangling address.
  QPointer<QWidget> playerView_;
  std::vector<QPointer<QWidget>> bars_;
};

}  // namespace

void QJMainWindowController::keepSubtitlesClearOfControlBars() {
  // The window owns the filter and deletes it with its other children. Call this once, after the
  // player view and both bars exist: each call installs a further filter.
  new SubtitleClearance(playerView, {controlFloatingView, bottomControlView}, this);
}

void QJMainWindowController::showControlView() {
  // The cover's selection screen keeps the bars away from the video.
  if (isSubtitleCoverMode()) return;
  // In these three states the call changes nothing; it does not hide a bar that is already
  // showing.
  const qint64 state = engine_->state();
  if (state == PlayerContext::State::ready || state == PlayerContext::State::openning ||
      state == PlayerContext::State::closing)
    return;
  // The bar follows the menu's style, and the other bar is not hidden here; the functions that
  // move the groups do that. The cast gives both branches of the conditional one pointer type.
  QWidget* bar =
      controlbar::controlStyleFromInt(menuController_->controlstyle) == ControlStyle::bottom
          ? static_cast<QWidget*>(bottomControlView)
          : controlFloatingView;
  bar->show();
  // Showing does not change the stacking order, so the bar is raised above siblings that may
  // overlap it.
  bar->raise();
  if (titlebarView) {
    titlebarView->show();
    titlebarView->raise();
  }
}

void QJMainWindowController::hideControlView() {
  // Both bars are hidden whatever the style, so a style change in between can't leave the old bar
  // on screen.
  controlFloatingView->hide();
  bottomControlView->hide();
  if (titlebarView) titlebarView->hide();
}

void QJMainWindowController::setControlBarVisible(bool visible) {
  if (visible) {
    showControlView();
  } else {
    hideControlView();
  }
}

void QJMainWindowController::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  // Qt can deliver a resize before playback is set. The calls below use playback and the control
  // widgets without null checks, so such an early resize stops here.
  if (!playback) return;
  // The floating bar takes its width first: the groups it shows depend on it.
  updateControlFloatingViewPosition();
  // Reads the floating bar's width that the call above has just set.
  updateControlViewState();
  // Comes last so that its x for the video group replaces the one from the general placement.
  updateControlViewsPosition();
}

// ---------------------------------------------------------------------------
// Clarity and speed, pointer time view, toast

void QJMainWindowController::addVideoToolbarView() {
  // A second call must not build a second set of buttons.
  if (videoToolBarView) return;
  videoToolBarView = new QWidget(controlFloatingView);
  // The width is the sum of the parts: 55 for the clarity button, a gap of 5, and 45 for the speed
  // button starting at 60.
  videoToolBarView->resize(105, 20);
  clarityButton = new JVHoverButton(videoToolBarView);
  clarityButton->setObjectName(QStringLiteral("clarityButton"));
  clarityButton->setGeometry(0, 0, 55, 20);
  clarityButton->setText(
      QStringLiteral("HD"));  // the media's clarity names come with the cloud-file controls
  clarityButton->setToolTip(L(QStringLiteral("player_resolution_tips")));
  clarityButton->buttonAction = [this] { showClarityView(); };
  videoSpeedButton = new JVHoverButton(videoToolBarView);
  videoSpeedButton->setObjectName(QStringLiteral("videoSpeedButton"));
  videoSpeedButton->setGeometry(60, 0, 45, 20);
  videoSpeedButton->setText(QStringLiteral("1.0x"));
  videoSpeedButton->setToolTip(L(QStringLiteral("player_playspeed_tips")));
  videoSpeedButton->buttonAction = [this] { showVideoSpeedView(); };
  for (JVHoverButton* b : {clarityButton, videoSpeedButton}) {
    QFont font = b->font();
    font.setPixelSize(12);
    b->borderWidth = 1;
    b->renderWithTextColor(QColor(0xC6, 0xC6, 0xC6), font, QColor(Qt::transparent),
                           QColor(255, 255, 255, 40), QColor(255, 255, 255, 90),
                           QColor(255, 255, 255, 160));
  }
}

void QJMainWindowController::updateLogoBackgroudViewFrame() {
  // The start screen's column (open button, tips, recent files) fills the
  // logo area: the margins around it are what lies outside the area.
  const QRect area = start_screen::logoAreaFrame(logoBgView->size());
  if (QLayout* column = logoBgView->layout()) {
    column->setContentsMargins(area.left(), area.top(), logoBgView->width() - area.right() - 1,
                               logoBgView->height() - area.bottom() - 1);
  }
}

void QJMainWindowController::addRecentFileToContainterView() {
  if (recentFileContainterView) return;
  recentFileContainterView = new QWidget(logoBgView);
  recentFileContainterView->setObjectName(QStringLiteral("recentFileContainterView"));
  auto* rows = new QVBoxLayout(recentFileContainterView);
  rows->setContentsMargins(0, 0, 0, 0);
  // Under the open button and the tips, in the start screen's column.
  if (auto* column = qobject_cast<QVBoxLayout*>(logoBgView->layout())) {
    // Inserts in front of the column's last item, which stays at the end: with 4 items the
    // container takes index 3. In an empty column the index is -1, which Qt treats as an append.
    column->insertWidget(column->count() - 1, recentFileContainterView, 0, Qt::AlignHCenter);
  }
}

void QJMainWindowController::addMousePointTimeView() {
  mousePointTimeView = new QLabel(centralWidget());
  mousePointTimeView->setAlignment(Qt::AlignCenter);
  mousePointTimeView->setStyleSheet(QStringLiteral(
      "color: #FFFFFF; background: rgba(0, 0, 0, 180); border-radius: 3px; padding: 2px 6px"));
  // Sample text that gives the label a realistic width. The first preview reads this width before
  // it sets a text of its own.
  mousePointTimeView->setText(QStringLiteral("00:00:00"));
  mousePointTimeView->adjustSize();
  // Only a starting position; the preview moves the label each time it shows it.
  mousePointTimeView->move(0, centralWidget()->height() - 50 - mousePointTimeView->height());
  mousePointTimeView->hide();
}

void QJMainWindowController::initCastToastViewController() {
  if (toastView) return;
  ensureThemeImages();
  toastView = new CastToastViewController(centralWidget());
  // Parked just beyond the window's right edge until showToastOnView gives it a real frame.
  toastView->setGeometry(width(), 0, 52, 52);
  toastView->hide();
  // Opens the gate that showToastOnView checks, so it must follow the creation of toastView, which
  // that method uses without a null check.
  toast->setCreated();
}

// Returns whether the toast accepted the text. ToastTimer decides that, and the view is placed
// only after a yes. Without an anchor the toast keeps its previous place.
bool QJMainWindowController::showToastOnView(QWidget* anchor, const QString& text, bool isMini) {
  if (!toast->created()) return false;
  const bool shown = toast->showToast(text, isMini);
  if (shown && anchor) {
    // Standing on the anchor, its right part 60 right of the anchor's centre.
    const QRectF frame = getToastViewFrameWith(anchor, text, CastToastViewController::toastFont());
    // The mini window's toast is 26 narrower, its right part where it was.
    const int narrower = isMini ? 26 : 0;
    // The position is rounded down and the size up, so that the text isn't cut. For a mini toast
    // with x 100.4 and width 120.2, x becomes 126 and the width 95; the right edge stays at 221,
    // as it would be without the 26. Negative positions become 0.
    toastView->setGeometry(
        std::max(0, int(std::floor(frame.x())) + narrower), std::max(0, int(std::floor(frame.y()))),
        int(std::ceil(frame.width())) - narrower, int(std::ceil(frame.height())));
  }
  return shown;
}

// ---------------------------------------------------------------------------
// The progress slider's notifications and its preview

void QJMainWindowController::progressBarDragNotify(const jv::Notification& note) {
  // A drag carries its value as the notification's object, whereas the two release notifications
  // below carry it under "position" in userInfo. A missing "position" reads as 0.
  playback->progressBarDragNotify(note.object.toDouble());
}

void QJMainWindowController::progressBarMouseUpNotify(const jv::Notification& note) {
  playback->progressBarMouseUpNotify(note.userInfo.value(QStringLiteral("position")).toFloat());
}

void QJMainWindowController::touchbarTouchendNotify(const jv::Notification& note) {
  playback->touchbarTouchendNotify(note.userInfo.value(QStringLiteral("position")).toFloat());
}

void QJMainWindowController::progressBarMouseMoveNotify(const jv::Notification& note) {
  // Unpacks the value for the double overload, which does the actual preview work and can also be
  // called directly.
  progressBarMouseMoveNotify(note.object.toDouble());
}

void QJMainWindowController::progressBarMouseExitNotify(const jv::Notification& note) {
  playback->progressBarMouseExitNotify(note.object.toDouble());
}

// Hides both forms of the preview, the time label and the thumbnail, so callers needn't know which
// one was showing.
void QJMainWindowController::hideProgressPreview() {
  mousePointTimeView->hide();
  ThumbnailManager::shard().hiddenThumbnailView();
}

void QJMainWindowController::progressBarMouseMoveNotify(double fraction) {
  playback->updatePlayerCtrlBarlInfo();
  QWidget* content = centralWidget();
  controlbar::PreviewInput in;
  in.durationMs = playback->allTimeinterval;
  in.fraction = fraction;
  // Each frame is relative to its own parent: the slider, its group and the bars are nested levels
  // that previewPlacement has to combine, not positions in one common space.
  in.slider = frameOf(progressSlider);
  in.sliderGroup = frameOf(progressSliderControlView);
  in.floatingBar = frameOf(controlFloatingView);
  in.bottomBar = frameOf(bottomControlView);
  in.style = controlbar::controlStyleFromInt(menuController_->controlstyle);
  const int w = engine_->videoWidth(), h = engine_->videoHeight();
  // The cast keeps the ratio fractional: 1920 by 1080 gives about 1.78, where integer division
  // would give 1. Without a known video size the height is 0 and the division is skipped.
  in.thumbHeight = w > 0 && h > 0 ? ThumbnailManager::getThumHeight(double(w) / h) : 0;
  in.sidePanelOpen = false;  // the side panels come with their own code
  in.windowW = content->width();
  in.windowH = content->height();
  in.timeViewW = mousePointTimeView->width();
  // Qt's own account of the pointer, kept by the enters and leaves that
  // show and hide the preview.
  in.pointerOnSlider = progressSlider->isPressed() || progressSlider->underMouse();
  // A pressed slider counts as pointed at, so a drag that strays off the slider keeps its preview.
  const controlbar::PreviewPlacement p = controlbar::previewPlacement(in);
  if (!p.shown) {
    hideProgressPreview();
    return;
  }
  // Hidden up front so that the label and the thumbnail don't show together; it comes back only if
  // the thumbnail can't be shown.
  mousePointTimeView->hide();
  // Nothing over a hidden bar (the bar of the current style).
  if (!controlsView->isVisible()) return;
  const Rect& r = p.thumbnail;
  // A true result means the thumbnail is showing and the job is done. On false, the time label
  // below takes its place.
  if (ThumbnailManager::shard().showThumbnailView(p.percent, p.timeMs, QRectF(r.x, r.y, r.w, r.h)))
    return;
  ThumbnailManager::shard().hiddenThumbnailView();
  // The time is in milliseconds and the formatter gets seconds, so 90000 is passed as 90.
  mousePointTimeView->setText(Common::shared().formatTimeInterval(p.timeMs / 1000));
  // The label is fitted to the new text before its width and height go into the frame below.
  mousePointTimeView->adjustSize();
  // Keeps the previewed time on the label in milliseconds, finer than the text it shows.
  mousePointTimeView->setProperty("tag", static_cast<int>(p.timeMs));
  applyFrame(mousePointTimeView,
             Rect{p.timeLabel.x, p.timeLabel.y, double(mousePointTimeView->width()),
                  double(mousePointTimeView->height())});
  mousePointTimeView->show();
  mousePointTimeView->raise();
}

// ---------------------------------------------------------------------------
// The control buttons

ControlButton QJMainWindowController::buttonKind(const QObject* o) const {
  // Buttons are recognised by address, not by name or type. The table is rebuilt on each call, so
  // it uses the current pointers. The argument must not be null, since it would match a button
  // that hasn't been created yet; buttonNotify rules that out.
  const std::pair<const QObject*, ControlButton> table[] = {
      {playerButton, ControlButton::player},         {settingButton, ControlButton::setting},
      {voiceControlButton, ControlButton::voice},    {frontButton, ControlButton::front},
      {windowSizeButton, ControlButton::windowSize}, {pipButton, ControlButton::pip},
      {forwardButton, ControlButton::forward},       {backwardButton, ControlButton::backward},
      {renameButton, ControlButton::rename},         {castButton, ControlButton::cast},
  };
  for (const auto& [button, kind] : table) {
    if (o == button) return kind;
  }
  return ControlButton::other;
}

// Turns a button event into a reaction: find the button's kind, take a snapshot of the player's
// state, let buttonReaction decide, then apply the image, the tip and the actions.
void QJMainWindowController::buttonNotify(const jv::Notification& note, ButtonEvent event) {
  // An object of another class, or none at all, gives null here and the notification is ignored.
  auto* button = dynamic_cast<QJNSZMButton*>(note.object.value<QObject*>());
  if (!button) return;
  const ControlButton kind = buttonKind(button);
  if (kind == ControlButton::other) return;
  ButtonContext c;
  c.enabled = button->isEnabled();
  // The mute state is read back from the button's tooltip. Whoever calls setVoiceButton for a
  // muted player must therefore pass this same localised string, or the button reacts as if the
  // sound were on.
  c.muted =
      voiceControlButton->toolTip() == L(QStringLiteral("player_control_tool_tip_mute_cancel"));
  c.frontAlways = playback->isFrontAlways;
  c.casting = playback->isCastting;
  // Without a cast manager the state is reported as 0.
  c.castState = playback->castManager ? playback->castManager->currentCastState() : 0;
  c.engineState = engine_->state();
  c.inMiniMode = playback->isInMiniMode;
  c.urlFrom = PlayInfo::urlFrom;
  const SidePanels* side = sidePanels();
  c.settingVisible = side && side->isSettingOpen();
  c.castPreSearch = castDevicesListVC && castDevicesListVC->preSearching();
  const ButtonReaction r = buttonReaction(kind, event, c);
  // Image and tip are set before the actions run, so an action that changes the button itself has
  // the last word.
  if (r.image) button->setThemeImage(*r.image, r.state);
  // A localised tip carries a string key that must be looked up; otherwise the text is shown as it
  // stands.
  if (r.toolTip) button->setToolTip(r.toolTip->localised ? L(r.toolTip->text) : r.toolTip->text);
  for (const QString& action : r.actions) runButtonAction(action, button);
}

// Maps the action names chosen by buttonReaction to calls. The comparison is exact and covers the
// suffix, so "clickFarwordAction:YES" and "clickFarwordAction:NO" are separate entries. A name
// without an entry does nothing, so a new action needs a branch here as well.
void QJMainWindowController::runButtonAction(const QString& action, QJNSZMButton* button) {
  if (action == QLatin1String("clickPlay:")) {
    playback->clickPlay(true);
  } else if (action == QLatin1String("clickVoiceButtonAction:")) {
    playback->clickVoiceButtonAction();
  } else if (action == QLatin1String("clickFarwordAction:YES")) {
    playback->clickFarwordAction(true);
  } else if (action == QLatin1String("clickFarwordAction:NO")) {
    playback->clickFarwordAction(false);
  } else if (action.startsWith(QLatin1String("toast:"))) {
    // The rest of the name after the 6 characters of "toast:" is a string key: "toast:some_key"
    // shows the text for "some_key". The toast uses the narrower mini form.
    showToastOnView(button, L(action.mid(6)), true);
  } else if (action == QLatin1String("castPanelPageClickTrack:2")) {
    // The check on the left makes the flag false when there is no cast manager, instead of calling
    // through null.
    DataStaticManager::shared().castPanelPageClickTrack(
        2, playback->castManager && playback->castManager->deviceIsQJTV(), QString());
  } else if (action == QLatin1String("castFuncClick")) {
    DataStaticManager::shared().castFuncClick();
  } else if (action == QLatin1String("hidePlayPositionInfoView")) {
    playback->hidePlayPositionInfoView();
  } else if (action == QLatin1String("clickPlayFromBegin")) {
    playback->clickPlayFromBegin();
  } else if (action == QLatin1String("clickOpenVideoButtonAction:")) {
    clickOpenLocalFolderAction();
  } else if (action == QLatin1String("updateWindowSizeButton:YES")) {
    updateWindowSizeButton(1);
  } else if (action == QLatin1String("updateWindowSizeButton:NO")) {
    updateWindowSizeButton(0);
  } else if (action == QLatin1String("showWindowSize")) {
    showWindowSize();
  } else if (action == QLatin1String("windowFrontToggle")) {
    windowFrontToggle();
  } else if (action == QLatin1String("showCastDevicesListView")) {
    showCastDevicesListView();
  } else if (action == QLatin1String("clickSettingAction:")) {
    clickSettingAction();
  } else if (action == QLatin1String("clickPipAction:")) {
    clickPipAction();
  } else if (action == QLatin1String("initRenamePopOver:")) {
    initRenamePopOver(playback->strLocalVideoURL);
  }
}

// The tooltip is more than a hint: buttonNotify compares it to tell whether the player is muted.
void QJMainWindowController::setVoiceButton(int themeImageId, const QString& toolTip) {
  voiceControlButton->setThemeImage(themeImageId, 0);
  voiceControlButton->setToolTip(toolTip);
}

void QJMainWindowController::setVoiceSliderValue(int value) {
  // Blocks the slider's signals until the method returns, so a value set from code isn't reported
  // as if the user had moved the slider.
  const QSignalBlocker block(voiceSlider);
  voiceSlider->setValue(value);
}

void QJMainWindowController::setPictureControlsVisible(bool visible) {
  // Hiding clarityButton here also feeds the next updateControlViewState, which reads its hidden
  // flag as an input to the layout.
  for (QWidget* w :
       std::initializer_list<QWidget*>{clarityButton, videoSpeedButton, settingButton, pipButton}) {
    w->setVisible(visible);
  }
}

void QJMainWindowController::loadAudioInfo(const QString& name, qint64 size) {
  // Requires initAudioContainerView to have run, since the view is used without a null check.
  audioContainerView->loadDataWithName(name, size);
}

void QJMainWindowController::initAudioContainerView() {
  audioContainerView = new AudioContainerView(*scheduler_, playerView);
  audioContainerView->setupViews();
  audioContainerView->hide();
}

// ---------------------------------------------------------------------------
// Timers and tips

void QJMainWindowController::stopCheckTimer() {
  // The timer is disposed before its pointer is dropped. The empty pointer then tells
  // ensureCheckTimer to create a new one, and a repeated stop does nothing.
  if (checkTimer_) checkTimer_->dispose();
  checkTimer_.reset();
}

void QJMainWindowController::ensureCheckTimer() {
  if (!checkTimer_) createCheckTimer();
}

// Hands out functions, not values, so the volume and the configuration are read when a tip needs
// them. Two of them capture this window, so the result must not be used after the window is gone.
TipSources QJMainWindowController::tipSources() {
  TipSources s;
  s.localize = [](const QString& key) { return LocalizableManager::string(key); };
  s.currentVoiceVolume = [this] { return playback->getCurrentVoiceVolume(); };
  s.engineConfig = [this](qint64 id) { return engine_->getConfig(id); };
  return s;
}

void QJMainWindowController::setTipText(int slot, const QString& text) {
  // The slot indexes tipFields without a range check, so callers must pass a valid one.
  QLabel* field = tipFields[static_cast<size_t>(slot)];
  field->setText(text);
  // Fitted to the text within the window's width, 2 points wider and 4
  // taller, the top-left corner kept.
  const QSize fit = field->sizeHint().boundedTo(QSize(std::max(width() - 38, 40), 400));
  // Each slot has its own row 40 apart: slot 0 at y 29, slot 1 at y 69. The limit of width() - 38
  // leaves 19 on either side for a window 500 wide (462), while a window 60 wide would leave 22
  // and gets the minimum of 40.
  field->setGeometry(19, 29 + 40 * slot, fit.width() + 2, fit.height() + 4);
  field->raise();
}

void QJMainWindowController::setTipAlpha(int slot, double alpha) {
  QLabel* field = tipFields[static_cast<size_t>(slot)];
  // The opacity belongs to the label's graphics effect; a label without such an effect is left
  // unchanged.
  if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(field->graphicsEffect()))
    effect->setOpacity(alpha);
}

void QJMainWindowController::setTipHidden(int slot, bool hidden) {
  tipFields[static_cast<size_t>(slot)]->setHidden(hidden);
}

void QJMainWindowController::updateTipAppearance(const QColor& textColor,
                                                 const QColor& background) {
  for (QLabel* field : tipFields) {
    // HexArgb writes the alpha first, as in "#80000000" for a half-transparent black, so
    // transparency survives the trip through the style sheet. The plain colour name would drop it.
    field->setStyleSheet(
        QStringLiteral("color: %1; background: %2; border-radius: 3px")
            .arg(textColor.name(QColor::HexArgb), background.name(QColor::HexArgb)));
  }
}

bool QJMainWindowController::isAnyViewVisible() const {
  side_panel::KeyboardPanels panels;
  panels.panoramaMode = static_cast<int>(SettingService::panoramaMode());
  // Without side panels the three flags keep their defaults, and the answer rests on the panorama
  // mode.
  if (const SidePanels* side = sidePanels()) {
    panels.settingVisible = side->isSettingVisible();
    panels.captureVisible = side->reportsVisible(gifViewController());
    panels.filterVisible = side->isFilterVisible();
  }
  return side_panel::anyViewVisible(panels);
}

void QJMainWindowController::checkResignFirstResponder() {
  // While one of these views is showing, the focus is left where it is, so that typing into a
  // panel isn't interrupted.
  if (isAnyViewVisible()) return;
  // Clears the focus only from a widget inside this window; one in another window, such as a
  // separate popup, keeps it.
  if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
    focused->clearFocus();
  // Takes the focus for the window itself, so that key presses arrive here and not at a control
  // used earlier.
  setFocus();
}
