/*
 * Places the subtitles over the player view and runs cover mode from the selection screen to the
 * finished cover. Entering pauses playback, shrinks the player view and shows the selection
 * screen; leaving gives the layout its control back and resumes. Confirming stores the drawn box
 * as fractions of the player view, from which both the overlay widget and the engine's blur or
 * logo removal are derived at its current size. Resize watchers keep subtitles, overlay and
 * selection in step with their views.
 */
#include "Cover/MainWindowCover.h"

#include <QAction>
#include <QGuiApplication>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>

#include "Subtitle/SubtitleManager.h"
#include "Cover/CoverViewController.h"
#include "Cover/CropGeometry.h"
#include "Cover/CropView.h"
#include "Main/DataStaticManager.h"
#include "JVPlayerCore/PlayerContext.h"

namespace {

// Runs `onResize` each time the watched view changes size.
class ResizeWatcher : public QObject {
 public:
  // The watched view owns the watcher, so callers create it and keep no pointer. The two are
  // deleted together.
  ResizeWatcher(QWidget* view, std::function<void()> onResize)
      : QObject(view), onResize_(std::move(onResize)) {
    view->installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Resize) onResize_();
    // Returning false lets the resize go on to the view's own handling.
    return false;
  }

 private:
  std::function<void()> onResize_;
};

// A rectangle of a view of height `height` between upward and top-down y.
QRectF flipped(const QRectF& r, double height) {
  // The same formula converts both ways: with height 720, y = 90 and a height of 590 give 40, and
  // 40 gives 90 again.
  return QRectF(r.x(), height - r.y() - r.height(), r.width(), r.height());
}

}  // namespace

// Each call installs another watcher on the player view, so a repeated call would repeat the work
// at each resize.
void MainWindowCover::initSubtitleViews() {
  SubtitleManager& subtitles = SubtitleManager::shard();
  subtitles.setMainController(host_.playerView);
  for (SubtitleTextField* field : subtitles.getSubtitleView()) {
    // Reparenting hides a widget in Qt, so fields that already sit in the player view are left
    // alone.
    if (field->parentWidget() != host_.playerView) field->setParent(host_.playerView);
  }
  subtitles.updateSubtitleFrame(QRectF(host_.playerView->rect()));
  new ResizeWatcher(host_.playerView, [this] {
    SubtitleManager::shard().updateSubtitleFrame(QRectF(host_.playerView->rect()));
    placeSubtitleCoverView();
  });
}

void MainWindowCover::showSubtitleArray(const QList<OrbSubtitle>& items) {
  SubtitleManager::shard().showSubtitleArray(items, QRectF(host_.playerView->rect()));
}

void MainWindowCover::hideSubtitle(bool hide, bool clear) {
  SubtitleManager::shard().hideSubtitle(hide, clear);
}

// ---------------------------------------------------------------------------
// Cover mode

QRectF MainWindowCover::playerViewFrameInWindow() const {
  const QWidget* content = host_.content;
  // The container's geometry stands for the player view's, measured from the content's top-left
  // corner before the flip.
  const QRect g = host_.container->geometry();
  return flipped(QRectF(g), content->height());
}

bool MainWindowCover::isSubtitleCoverMode() const {
  // isHidden() reports an explicit hide, so the mode still counts as on while the window itself is
  // not visible.
  return coverViewController_ && !coverViewController_->isHidden();
}

bool MainWindowCover::isCoverViewHidden() const {
  return !subtitleCoverView_ || subtitleCoverView_->isHidden();
}

void MainWindowCover::enterSubtitleCoverMode() {
  QWidget* content = host_.content;
  // 1-2.
  if (!coverViewController_) {
    // The controller and its content watcher are built on the first entry and reused later, so the
    // watcher is installed once. The callbacks read the sizes when called, not when built.
    CoverHost host;
    host.windowSize = [this] { return QSizeF(host_.content->size()); };
    host.playerViewFrame = [this] { return playerViewFrameInWindow(); };
    host.exitSubtitleCoverMode = [this] { exitSubtitleCoverMode(); };
    host.doSelectRectCover = [this] { doSelectRectCover(); };
    host.subtitleCoverClick = [](const QString& value) {
      DataStaticManager::shared().dataStatic_subtitleCover(value);
    };
    coverViewController_ = new CoverViewController(std::move(host), content);
    // On the selection screen the player view keeps its place in the
    // window as the window changes size, and the drawn box follows it.
    new ResizeWatcher(content, [this] {
      // The watcher outlives the mode. Without this test a resize in normal playback would shrink
      // the player view.
      if (!isSubtitleCoverMode()) return;
      coverViewController_->setGeometry(host_.content->rect());
      // The player view is placed before windowResize(), so that a frame requested through
      // playerViewFrame is already the new one.
      placeSelectionPlayerView();
      coverViewController_->windowResize();
    });
  }
  coverViewController_->setGeometry(content->rect());
  coverViewController_->show();
  coverViewController_->raise();
  // 3-4. The title bar goes with the control bars.
  host_.hideControls();
  host_.setTouchBarCoverItemsEnabled(false);
  // 5-6.
  const bool mini = host_.isInMiniMode();
  if (mini) host_.closeMiniWindow();
  const qint64 state = host_.engineState();
  // clickPlay() toggles, so it is called just for a playing engine; with a paused one it would
  // start playback.
  if (state == PlayerContext::State::playing || state == PlayerContext::State::play)
    host_.clickPlay();
  // 7.
  host_.setMenuCoverMode(true);
  host_.checkScreenShotMenuState();
  // 8-9. Without a delay the layout runs first, so the crop view gets the
  // shrunken player view.
  QPointer<QWidget> self(host_.window);
  // The mini window closes with an animation, so the layout waits a second in that case before it
  // measures the window.
  QTimer::singleShot(mini ? 1000 : 0, host_.window, [self, this] {
    if (self) layoutSubtitleCoverSelection();
  });
  QTimer::singleShot(0, host_.window, [self, this] {
    if (!self || !coverViewController_) return;
    coverViewController_->initRect(host_.content->width(), host_.content->height(),
                                   playerViewFrameInWindow());
  });
}

void MainWindowCover::layoutSubtitleCoverSelection() {
  QWidget* window = host_.window;
  QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  // With no screen to ask, 10000 leaves the height practically uncapped.
  const double visible = screen ? screen->availableGeometry().height() : 10000;
  const cover::SelectionLayout grown =
      cover::selectionLayout(QSizeF(window->size()), host_.aspectRatio(), visible);
  // A full-screen window keeps its size and just has the player view shrunk inside it.
  if (grown.resized && !window->isFullScreen()) {
    const QRect now = window->geometry();
    const int W = static_cast<int>(std::lround(grown.window.width()));
    const int H = static_cast<int>(std::lround(grown.window.height()));
    // Half the growth goes to each side: a window 800 wide at x = 200 becomes 980 wide at x = 110.
    window->setGeometry(
        QRect(now.x() - (W - now.width()) / 2, now.y() - (H - now.height()) / 2, W, H));
  }
  // Also needed when the window kept its size, as no resize event then comes to place the player
  // view.
  placeSelectionPlayerView();
}

void MainWindowCover::placeSelectionPlayerView() {
  QWidget* content = host_.content;
  // An aspect of 0 takes the content's own ratio and 1e9 lifts the height cap. Content of 1280 x
  // 720 gives a player view 590 high, 90 above the bottom.
  const cover::SelectionLayout inside = cover::selectionLayout(QSizeF(content->size()), 0, 1e9);
  // An active layout would stretch the container over the content again at its next pass.
  // exitSubtitleCoverMode() switches it back on.
  if (QLayout* layout = content->layout()) layout->setEnabled(false);
  const QRectF frame = inside.playerView;
  // For that 1280 x 720 content the top lands at 720 - 90 - 590 = 40. toAlignedRect() rounds
  // outwards, so fractional edges stay covered.
  host_.container->setGeometry(flipped(frame, content->height()).toAlignedRect());
  if (coverViewController_) {
    coverViewController_->setGeometry(content->rect());
    coverViewController_->raise();
  }
  // The subtitles follow the shrunken view.
  SubtitleManager& subtitles = SubtitleManager::shard();
  // The subtitle manager is given the frame with y upwards, unlike the container's geometry above.
  subtitles.setPlayerViewRect(frame);
  for (SubtitleTextField* field :
       {subtitles.bottomCenterTextField(), subtitles.middleCenterTextField(),
        subtitles.topCenterTextField()}) {
    subtitles.layoutTextField(field, frame.size());
  }
  subtitles.placeBottomField();
}

void MainWindowCover::exitSubtitleCoverMode() {
  // Hiding ends isSubtitleCoverMode(), so from here on the content watcher no longer shrinks the
  // player view.
  if (coverViewController_) coverViewController_->hide();
  // The player view fills the window again; the window keeps its size.
  if (QLayout* layout = host_.content->layout()) {
    // activate() does nothing on a disabled layout, so enabling comes first; invalidate() drops
    // cached sizes. The player view's own resize then moves the subtitles and the overlay.
    layout->setEnabled(true);
    layout->invalidate();
    layout->activate();
  }
  host_.setMenuCoverMode(false);
  host_.setTouchBarCoverItemsEnabled(true);
  const qint64 state = host_.engineState();
  if (state == PlayerContext::State::pausing || state == PlayerContext::State::paused)
    host_.clickPlay();
}

void MainWindowCover::placeSubtitleCoverView() {
  // The resize watcher calls this from the start, long before a cover may have been confirmed.
  if (!subtitleCoverView_) return;
  // The overlay scales with the player view, as its cover rectangle does.
  const QSizeF view(host_.playerView->size());
  // A cover of (100, 420, 200, 180) in a 1000 x 600 view is stored as (0.1, 0.7, 0.2, 0.3). In a
  // 500 x 300 view it becomes (50, 210, 100, 90), whose flipped top is 0.
  const QRectF r(coverFraction_.x() * view.width(), coverFraction_.y() * view.height(),
                 coverFraction_.width() * view.width(), coverFraction_.height() * view.height());
  subtitleCoverView_->setGeometry(flipped(r, view.height()).toAlignedRect());
}

QRectF MainWindowCover::subtitleCoverFrame() const {
  // Unlike the overlay's geometry this stays in upward y and unrounded, as delLogoFractions()
  // expects. That function divides by the same view size, so the engine's fractions do not drift
  // when the view is resized.
  const QSizeF view(host_.playerView->size());
  return QRectF(coverFraction_.x() * view.width(), coverFraction_.y() * view.height(),
                coverFraction_.width() * view.width(), coverFraction_.height() * view.height());
}

void MainWindowCover::applyCoverBlur(int radius) {
  // Nothing blurs what lies behind a view here: the engine blurs the
  // covered area of the picture, and the overlay stays transparent.
  if (radius > 0) {
    host_.blurArea(cover::delLogoFractions(QSizeF(host_.playerView->size()), subtitleCoverFrame()),
                   radius);
  } else {
    host_.removeBlur();
  }
}

void MainWindowCover::applyEngineCover() {
  host_.delLogo(cover::delLogoFractions(QSizeF(host_.playerView->size()), subtitleCoverFrame()));
}

// The cover rectangle is in the space of a player view that fills the window, so the view must
// have its full size back before this runs. Against a view still at half size, x = 100 of 1000
// would be stored as 0.2 instead of 0.1.
void MainWindowCover::doSelectRectCover() {
  if (!coverViewController_) return;
  CropView* crop = coverViewController_->cropview();
  crop->updateCoverRect();
  const QRectF r = crop->model().coverRect;
  // Without a usable box the method returns here, and an earlier cover stays as it was.
  if (!cover::isCoverRect(r)) return;
  // Kept in a member because showHideCoverView() must bring back the same kind of cover later.
  blurValue_ = cover::blurValueFor(r, SubtitleManager::shard().defaultSubtitleRect());
  const QSizeF view(host_.playerView->size());
  // The fractions below divide by both sides.
  if (view.width() <= 0 || view.height() <= 0) return;
  coverFraction_ = QRectF(r.x() / view.width(), r.y() / view.height(), r.width() / view.width(),
                          r.height() / view.height());
  if (!subtitleCoverView_) {
    subtitleCoverView_ = new QWidget(host_.playerView);
    subtitleCoverView_->setObjectName(QStringLiteral("subtitleCoverView"));
    // Clicks pass through the overlay to the player view beneath it.
    subtitleCoverView_->setAttribute(Qt::WA_TransparentForMouseEvents);
    subtitleCoverView_->setAttribute(Qt::WA_TranslucentBackground);
    subtitleCoverView_->setStyleSheet(QStringLiteral("background: transparent"));
  }
  placeSubtitleCoverView();
  subtitleCoverView_->show();
  subtitleCoverView_->raise();
  // A radius of 0 also removes the blur of an earlier confirmation, before the engine cover goes
  // on.
  applyCoverBlur(blurValue_);
  if (blurValue_ == 0) applyEngineCover();
  if (QAction* item = host_.coverMenuItem()) item->setChecked(true);
  // Empties the box so that it is not still drawn on the next entry. The rectangle was copied into
  // r above, and update() is needed because dragRectChnaged() does not repaint.
  crop->dragRectChnaged(QRectF());
  crop->update();
}

void MainWindowCover::showHideCoverView() {
  QAction* item = host_.coverMenuItem();
  // The menu item's check mark is the switch: while it is off, showing and hiding do nothing even
  // if an overlay exists.
  if (!subtitleCoverView_ || !item || !item->isChecked()) return;
  if (subtitleCoverView_->isHidden()) {
    applyCoverBlur(blurValue_);
    subtitleCoverView_->show();
    // The engine cover stands where no blur does, as at the confirmation.
    if (blurValue_ == 0) applyEngineCover();
  } else {
    applyCoverBlur(0);
    subtitleCoverView_->hide();
    host_.removeFilter(5);
  }
  DataStaticManager::shared().dataStatic_subtitleCover(QStringLiteral("subtitle_cover_show"));
}

void MainWindowCover::setCoverViewHiddenState(bool hidden) {
  if (!subtitleCoverView_) return;
  // The blur goes and the menu item is unchecked whichever value `hidden` has; the parameter
  // decides just the overlay widget. The stored fractions and radius are kept.
  applyCoverBlur(0);
  subtitleCoverView_->setHidden(hidden);
  if (QAction* item = host_.coverMenuItem()) item->setChecked(false);
  host_.removeFilter(5);
}

void MainWindowCover::leaveSubtitleCoverAtClose() {
  // Leaving the mode can toggle playback, so it is skipped when the selection screen is not up; a
  // paused video would otherwise start at close.
  if (isSubtitleCoverMode()) exitSubtitleCoverMode();
  host_.resetCoverMenuItem();
}
