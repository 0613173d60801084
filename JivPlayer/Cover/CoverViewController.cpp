/*
 * Builds the screen on which the user draws a box over the video, and turns its two buttons into
 * calls on the host. The crop view lies under a holder for the bar, and the bar reports clicks
 * through two callbacks that the screen fills in. The window size and the video frame are pulled
 * from the host and written into the crop view's model, from which the box is laid out again after
 * a resize. A host callback may be empty, so it is tested before each call here.
 */
#include "Cover/CoverViewController.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "Cover/CropView.h"
#include "JVBasicService/LocalizableManager.h"

CoverControlController::CoverControlController(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("coverControlView"));
  // A QWidget subclass paints a style sheet background only with this attribute; without it the
  // bar would have no dark panel.
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral(
      "#coverControlView { background: rgba(20, 20, 20, 220); border-radius: 6px; }"
      " QLabel { color: #FFFFFF; background: transparent; }"
      " QPushButton { color: #FFFFFF; background: rgba(255,255,255,40); border: none;"
      " border-radius: 4px; padding: 5px 14px; }"
      " QPushButton#coverOkButton { background: #327CF7; }"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(14, 8, 14, 8);
  row->setSpacing(12);
  guide_ = new QLabel(this);
  guide_->setObjectName(QStringLiteral("coverGuideLabel"));
  cancel_ = new QPushButton(this);
  cancel_->setObjectName(QStringLiteral("coverCancelButton"));
  ok_ = new QPushButton(this);
  ok_->setObjectName(QStringLiteral("coverOkButton"));
  // A click on either button leaves the keyboard focus where it was.
  for (QPushButton* b : {cancel_, ok_}) b->setFocusPolicy(Qt::NoFocus);
  row->addWidget(guide_);
  row->addStretch(1);
  row->addWidget(cancel_);
  row->addWidget(ok_);
  // The callback is looked up at click time, so it can be set after construction, as
  // addControlView() does.
  connect(ok_, &QPushButton::clicked, this, [this] {
    if (clickOk) clickOk();
  });
  connect(cancel_, &QPushButton::clicked, this, [this] {
    if (clickCancel) clickCancel();
  });
  applyLanguage();
}

void CoverControlController::applyLanguage() {
  guide_->setText(LocalizableManager::string(QStringLiteral("subtitle_cover_guide_title")));
  ok_->setText(LocalizableManager::string(QStringLiteral("subtitle_cover_confirm_title")));
  cancel_->setText(LocalizableManager::string(QStringLiteral("subtitle_cover_cancel_title")));
  adjustSize();
}

CoverViewController::CoverViewController(CoverHost host, QWidget* parent)
    : QWidget(parent), host_(std::move(host)) {
  setObjectName(QStringLiteral("coverView"));
  setAttribute(Qt::WA_TranslucentBackground);
  // The holder must exist before addCropView(), which stacks the crop view under it, and before
  // addControlView(), which makes it the bar's parent.
  controlBgView_ = new QWidget(this);
  controlBgView_->setObjectName(QStringLiteral("coverControlBgView"));
  controlBgView_->setAttribute(Qt::WA_TranslucentBackground);
  addCropView();
  addControlView();
  const QSizeF window = host_.windowSize ? host_.windowSize() : QSizeF(size());
  initRect(window.width(), window.height(),
           host_.playerViewFrame ? host_.playerViewFrame() : QRectF());
}

void CoverViewController::addCropView() {
  if (!cropview_) {
    cropview_ = new CropView(this);
    cropview_->setGeometry(rect());
    cropview_->windowSize = host_.windowSize;
  }
  // Below the confirm bar, which stays on top.
  cropview_->stackUnder(controlBgView_);
}

void CoverViewController::addControlView() {
  if (!control_) {
    control_ = new CoverControlController(controlBgView_);
    control_->clickOk = [this] { clickOk(); };
    control_->clickCancel = [this] { clickCancel(); };
  }
  placeControlView();
}

void CoverViewController::placeControlView() {
  control_->adjustSize();
  // At least 420 wide, but capped at the screen's width less 40, a cap that never falls below 200.
  // With a hint of 300, a 980 wide screen gives 420 at x 280, and a 400 wide one gives 360 at x
  // 20.
  const QSize bar(
      std::min(std::max(control_->sizeHint().width(), 420), std::max(width() - 40, 200)),
      control_->sizeHint().height());
  // In the band the selection layout leaves under the shrunken video.
  controlBgView_->setGeometry((width() - bar.width()) / 2, height() - 45 - bar.height() / 2,
                              bar.width(), bar.height());
  control_->setGeometry(0, 0, bar.width(), bar.height());
  controlBgView_->raise();
}

void CoverViewController::initRect(double width, double height, const QRectF& rect) {
  if (!cropview_) return;
  cropview_->model().originSize = QSizeF(width, height);
  cropview_->model().videoRect = rect;
}

void CoverViewController::windowResize() {
  if (!cropview_) return;
  // The new frame goes in first, because the box and then its handles are derived from it. Without
  // a frame callback the last frame stays in use.
  if (host_.playerViewFrame) cropview_->model().videoRect = host_.playerViewFrame();
  cropview_->layoutCoverRect();
  cropview_->updateHandleRects();
  cropview_->update();
}

void CoverViewController::clickOk() {
  if (host_.exitSubtitleCoverMode) host_.exitSubtitleCoverMode();
  if (host_.doSelectRectCover) host_.doSelectRectCover();
  if (host_.subtitleCoverClick) host_.subtitleCoverClick(QStringLiteral("subtitle_cover_set"));
}

void CoverViewController::clickCancel() {
  if (host_.exitSubtitleCoverMode) host_.exitSubtitleCoverMode();
  if (cropview_) {
    // The empty rectangle drops the box; unlike clickOk(), this path selects nothing and sends no
    // statistics event.
    cropview_->dragRectChnaged(QRectF());
    cropview_->update();
  }
}

// No layout manages these children, so they are resized by hand. The model is left alone;
// windowResize() updates that.
void CoverViewController::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (cropview_) cropview_->setGeometry(rect());
  if (control_) placeControlView();
}

bool CoverViewController::event(QEvent* event) {
  if (event->type() == QEvent::LanguageChange && control_) control_->applyLanguage();
  return QWidget::event(event);
}
