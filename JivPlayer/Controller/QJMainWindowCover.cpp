// The main window's subtitle drawing and subtitle cover mode: the subtitle
// fields over the player view, the selection screen that shrinks the
// player view under the cover screen, and the cover laid over the picture
// once confirmed (a blur over the player's own subtitle text, or the
// engine's logo removal elsewhere). The geometry is cover::'s.
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QTimer>

#include "Subtitle/SubtitleManager.h"
#include "Cover/CoverViewController.h"
#include "Cover/CropGeometry.h"
#include "Cover/CropView.h"
#include "Controller/QJMainWindowController.h"
#include "Controller/MainWindowMini.h"
#include "Main/DataStaticManager.h"
#include "TouchBar/TouchBarIdentifiers.h"
#include "TouchBar/TouchBarManager.h"
#include "Controller/WindowTouchBarHost.h"
#include "JVPlayerCore/PlayerContext.h"

namespace {

// Runs `onResize` each time the watched view changes size.
class ResizeWatcher : public QObject {
 public:
  ResizeWatcher(QWidget* view, std::function<void()> onResize)
      : QObject(view), onResize_(std::move(onResize)) {
    view->installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Resize) onResize_();
    return false;
  }

 private:
  std::function<void()> onResize_;
};

// A rectangle of a view of height `height` between upward and top-down y.
QRectF flipped(const QRectF& r, double height) {
  return QRectF(r.x(), height - r.y() - r.height(), r.width(), r.height());
}

const QString kTouchBarItemsOffInCover[] = {touchbar::kSettingButton, touchbar::kFullScreenButton,
                                            touchbar::kLastVideoButton, touchbar::kNextVideoButton};

}  // namespace

void QJMainWindowController::initSubtitleViews() {
  SubtitleManager& subtitles = SubtitleManager::shard();
  subtitles.setMainController(playerView);
  for (SubtitleTextField* field : subtitles.getSubtitleView()) {
    if (field->parentWidget() != playerView) field->setParent(playerView);
  }
  subtitles.updateSubtitleFrame(QRectF(playerView->rect()));
  new ResizeWatcher(playerView, [this] {
    SubtitleManager::shard().updateSubtitleFrame(QRectF(playerView->rect()));
    placeSubtitleCoverView();
  });
}

void QJMainWindowController::showSubtitleArray(const QList<OrbSubtitle>& items) {
  SubtitleManager::shard().showSubtitleArray(items, QRectF(playerView->rect()));
}

void QJMainWindowController::hideSubtitle(bool hide, bool clear) {
  SubtitleManager::shard().hideSubtitle(hide, clear);
}

// ---------------------------------------------------------------------------
// Cover mode

QRectF QJMainWindowController::playerViewFrameInWindow() const {
  const QWidget* content = centralWidget();
  const QRect g = containterView->geometry();
  return flipped(QRectF(g), content->height());
}

bool QJMainWindowController::isSubtitleCoverMode() const {
  return coverViewController && !coverViewController->isHidden();
}

bool QJMainWindowController::isCoverViewHidden() const {
  return !subtitleCoverView || subtitleCoverView->isHidden();
}

void QJMainWindowController::enterSubtitleCoverMode() {
  QWidget* content = centralWidget();
  // 1-2.
  if (!coverViewController) {
    CoverHost host;
    host.windowSize = [this] { return QSizeF(centralWidget()->size()); };
    host.playerViewFrame = [this] { return playerViewFrameInWindow(); };
    host.exitSubtitleCoverMode = [this] { exitSubtitleCoverMode(); };
    host.doSelectRectCover = [this] { doSelectRectCover(); };
    host.subtitleCoverClick = [](const QString& value) {
      DataStaticManager::shared().dataStatic_subtitleCover(value);
    };
    coverViewController = new CoverViewController(std::move(host), content);
    // On the selection screen the player view keeps its place in the
    // window as the window changes size, and the drawn box follows it.
    new ResizeWatcher(content, [this] {
      if (!isSubtitleCoverMode()) return;
      coverViewController->setGeometry(centralWidget()->rect());
      placeSelectionPlayerView();
      coverViewController->windowResize();
    });
  }
  coverViewController->setGeometry(content->rect());
  coverViewController->show();
  coverViewController->raise();
  // 3-4. The title bar goes with the control bars.
  hideControlView();
  hiddenAllSideView();
  if (touchBarHost_) {
    for (const QString& id : kTouchBarItemsOffInCover)
      touchBarHost_->manager().setTouchbarItemEnableState(id, false);
  }
  // 5-6.
  const bool mini = playback->isInMiniMode;
  if (mini && mini_) mini_->clickCloseAnimation();
  const qint64 state = engine_->state();
  if (state == PlayerContext::State::playing || state == PlayerContext::State::play)
    playback->clickPlay(true);
  // 7.
  menuController_->changeMenuState(true);
  menuController_->checkScreenShotMenuState();
  // 8-9. Without a delay the layout runs first, so the crop view gets the
  // shrunken player view.
  QPointer<QJMainWindowController> self(this);
  QTimer::singleShot(mini ? 1000 : 0, this, [self] {
    if (self) self->layoutSubtitleCoverSelection();
  });
  QTimer::singleShot(0, this, [self] {
    if (!self || !self->coverViewController) return;
    self->coverViewController->initRect(self->centralWidget()->width(),
                                        self->centralWidget()->height(),
                                        self->playerViewFrameInWindow());
  });
}

void QJMainWindowController::layoutSubtitleCoverSelection() {
  QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  const double visible = screen ? screen->availableGeometry().height() : 10000;
  const cover::SelectionLayout grown =
      cover::selectionLayout(QSizeF(size()), currentAspectRatio(), visible);
  if (grown.resized && !isFullScreen()) {
    const QRect now = geometry();
    const int W = static_cast<int>(std::lround(grown.window.width()));
    const int H = static_cast<int>(std::lround(grown.window.height()));
    setGeometry(QRect(now.x() - (W - now.width()) / 2, now.y() - (H - now.height()) / 2, W, H));
  }
  placeSelectionPlayerView();
}

void QJMainWindowController::placeSelectionPlayerView() {
  QWidget* content = centralWidget();
  const cover::SelectionLayout inside = cover::selectionLayout(QSizeF(content->size()), 0, 1e9);
  if (QLayout* layout = content->layout()) layout->setEnabled(false);
  const QRectF frame = inside.playerView;
  containterView->setGeometry(flipped(frame, content->height()).toAlignedRect());
  if (coverViewController) {
    coverViewController->setGeometry(content->rect());
    coverViewController->raise();
  }
  // The subtitles follow the shrunken view.
  SubtitleManager& subtitles = SubtitleManager::shard();
  subtitles.setPlayerViewRect(frame);
  for (SubtitleTextField* field :
       {subtitles.bottomCenterTextField(), subtitles.middleCenterTextField(),
        subtitles.topCenterTextField()}) {
    subtitles.layoutTextField(field, frame.size());
  }
  subtitles.placeBottomField();
}

void QJMainWindowController::exitSubtitleCoverMode() {
  if (coverViewController) coverViewController->hide();
  // The player view fills the window again; the window keeps its size.
  if (QLayout* layout = centralWidget()->layout()) {
    layout->setEnabled(true);
    layout->invalidate();
    layout->activate();
  }
  menuController_->changeMenuState(false);
  if (touchBarHost_) {
    for (const QString& id : kTouchBarItemsOffInCover)
      touchBarHost_->manager().setTouchbarItemEnableState(id, true);
  }
  const qint64 state = engine_->state();
  if (state == PlayerContext::State::pausing || state == PlayerContext::State::paused)
    playback->clickPlay(true);
}

void QJMainWindowController::placeSubtitleCoverView() {
  if (!subtitleCoverView) return;
  // The overlay scales with the player view, as its cover rectangle does.
  const QSizeF view(playerView->size());
  const QRectF r(coverFraction_.x() * view.width(), coverFraction_.y() * view.height(),
                 coverFraction_.width() * view.width(), coverFraction_.height() * view.height());
  subtitleCoverView->setGeometry(flipped(r, view.height()).toAlignedRect());
}

QRectF QJMainWindowController::subtitleCoverFrame() const {
  const QSizeF view(playerView->size());
  return QRectF(coverFraction_.x() * view.width(), coverFraction_.y() * view.height(),
                coverFraction_.width() * view.width(), coverFraction_.height() * view.height());
}

void QJMainWindowController::applyCoverBlur(int radius) {
  // Nothing blurs what lies behind a view here: the engine blurs the
  // covered area of the picture, and the overlay stays transparent.
  if (radius > 0) {
    engine_->blurArea(cover::delLogoFractions(QSizeF(playerView->size()), subtitleCoverFrame()),
                      radius);
  } else {
    engine_->removeBlur();
  }
}

void QJMainWindowController::applyEngineCover() {
  engine_->delLogo(cover::delLogoFractions(QSizeF(playerView->size()), subtitleCoverFrame()));
}

void QJMainWindowController::doSelectRectCover() {
  if (!coverViewController) return;
  CropView* crop = coverViewController->cropview();
  crop->updateCoverRect();
  const QRectF r = crop->model().coverRect;
  if (!cover::isCoverRect(r)) return;
  blurValue = cover::blurValueFor(r, SubtitleManager::shard().defaultSubtitleRect());
  const QSizeF view(playerView->size());
  if (view.width() <= 0 || view.height() <= 0) return;
  coverFraction_ = QRectF(r.x() / view.width(), r.y() / view.height(), r.width() / view.width(),
                          r.height() / view.height());
  if (!subtitleCoverView) {
    subtitleCoverView = new QWidget(playerView);
    subtitleCoverView->setObjectName(QStringLiteral("subtitleCoverView"));
    subtitleCoverView->setAttribute(Qt::WA_TransparentForMouseEvents);
    subtitleCoverView->setAttribute(Qt::WA_TranslucentBackground);
    subtitleCoverView->setStyleSheet(QStringLiteral("background: transparent"));
  }
  placeSubtitleCoverView();
  subtitleCoverView->show();
  subtitleCoverView->raise();
  applyCoverBlur(blurValue);
  if (blurValue == 0) applyEngineCover();
  if (QAction* item = menuController_->item("subtitleCoverItem")) item->setChecked(true);
  crop->dragRectChnaged(QRectF());
  crop->update();
}

void QJMainWindowController::showHideCoverView() {
  QAction* item = menuController_->item("subtitleCoverItem");
  if (!subtitleCoverView || !item || !item->isChecked()) return;
  if (subtitleCoverView->isHidden()) {
    applyCoverBlur(blurValue);
    subtitleCoverView->show();
    // The engine cover stands where no blur does, as at the confirmation.
    if (blurValue == 0) applyEngineCover();
  } else {
    applyCoverBlur(0);
    subtitleCoverView->hide();
    engine_->removeFilter(5);
  }
  DataStaticManager::shared().dataStatic_subtitleCover(QStringLiteral("subtitle_cover_show"));
}

void QJMainWindowController::setCoverViewHiddenState(bool hidden) {
  if (!subtitleCoverView) return;
  applyCoverBlur(0);
  subtitleCoverView->setHidden(hidden);
  if (QAction* item = menuController_->item("subtitleCoverItem")) item->setChecked(false);
  engine_->removeFilter(5);
}

void QJMainWindowController::leaveSubtitleCoverAtClose() {
  if (isSubtitleCoverMode()) exitSubtitleCoverMode();
  menuController_->resetSubtitleCoverItemState();
}
