/*
 * Splits mouse input over the panorama between two uses. A press with the left button only records
 * a position; moves then feed the difference to PanoramaGesture, while a release without a move
 * goes to the parent as a press. The gesture object decides when the guide ends, and this view
 * draws the label and its fade.
 */
#include "Panorama/PanoramaGestureView.h"

#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPropertyAnimation>

#include "JVBasicService/LocalizedString.h"
#include "JVTheme/ThemeColorManager.h"

PanoramaGestureView::PanoramaGestureView(const QRect& frame, jv::rx::Scheduler& scheduler,
                                         PanoramaGesture::AngleSink sendAngle, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("panoramaGestureView"));
  setGeometry(frame);
  setMouseTracking(true);
  // Made before the label, because its guideShowing decides whether there is one. The callback
  // checks guideView, which is null when no label was made or it is already deleted.
  gesture = std::make_unique<PanoramaGesture>(scheduler, std::move(sendAngle), [this] {
    if (guideView) guideView->deleteLater();
  });
  if (gesture->guideShowing) {
    guideView = new QLabel(this);
    guideView->setObjectName(QStringLiteral("panoramaGuide"));
    guideView->setAlignment(Qt::AlignCenter);
    guideView->setWordWrap(true);
    guideView->setGeometry(rect());
    // Lets presses on the label reach this view, so a drag can start on the guide.
    guideView->setAttribute(Qt::WA_TransparentForMouseEvents);
    applyTheme();
    guideView->show();
  }
  themeToken_ = jv::NotificationCenter::defaultCenter().addObserver(
      ThemeColorManager::themeChangedNotification,
      [this](const jv::Notification&) { applyTheme(); });
}

PanoramaGestureView::~PanoramaGestureView() {
  // The observer captures this, so it has to be removed before the view is gone.
  jv::NotificationCenter::defaultCenter().removeObserver(themeToken_);
  // The end of the gesture marks the guide shown.
  gesture.reset();
}

void PanoramaGestureView::applyTheme() {
  if (!guideView) return;
  const bool dark = ThemeColorManager::shard().appTheme == AppTheme::dark;
  guideView->setText(QStringLiteral("✥\n") + LocalizedString::panorama_guide_drag());
  guideView->setStyleSheet(
      dark ? QStringLiteral("color: #FFFFFF; font-size: 20px; background: rgba(0, 0, 0, 110);")
           : QStringLiteral(
                 "color: #222222; font-size: 20px; background: rgba(255, 255, 255, 150);"));
}

void PanoramaGestureView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (guideView) guideView->setGeometry(rect());
}

void PanoramaGestureView::fadeGuide() {
  // Starts the animation once, at the first drag step.
  if (!guideView || !gesture->guideShowing || gesture->guideFading) return;
  auto* effect = new QGraphicsOpacityEffect(guideView);
  guideView->setGraphicsEffect(effect);
  // Effect and animation belong to the label, so deleting it during the fade ends both.
  auto* fade = new QPropertyAnimation(effect, "opacity", guideView);
  fade->setDuration(static_cast<int>(PanoramaGesture::kGuideFadeMs));
  fade->setStartValue(1.0);
  fade->setEndValue(0.0);
  fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void PanoramaGestureView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  pressed_ = true;
  dragged_ = false;
  last_ = event->position();
  event->accept();
}

void PanoramaGestureView::mouseMoveEvent(QMouseEvent* event) {
  // Mouse tracking also delivers moves without a button; they are ignored here and do not turn the
  // view.
  if (!pressed_ || !(event->buttons() & Qt::LeftButton)) {
    event->ignore();
    return;
  }
  // One move with the button held is enough to stop the release from counting as a click. Moving
  // from (100, 200) to (135, 212) gives the step (35, -12).
  dragged_ = true;
  // The drag's y grows upwards: dragging up raises the view.
  QPointF translation(event->position().x() - last_.x(), last_.y() - event->position().y());
  last_ = event->position();
  // Has to come before scrollAngle, which sets guideFading; in the other order fadeGuide would
  // return early and the label would vanish without fading.
  fadeGuide();
  gesture->scrollAngle(translation);
}

void PanoramaGestureView::mouseReleaseEvent(QMouseEvent* event) {
  const bool click = pressed_ && !dragged_ && event->button() == Qt::LeftButton;
  pressed_ = false;
  if (click) forward(event);
}

// In a double click the first release has already forwarded a press. This forwards the double
// click, and the release after it sends nothing because pressed_ is false.
void PanoramaGestureView::mouseDoubleClickEvent(QMouseEvent* event) { forward(event); }

void PanoramaGestureView::forward(QMouseEvent* event) {
  // The view underneath sees the press as if this view were not there.
  QWidget* under = parentWidget();
  if (!under) return;
  // A release is turned into a press, so the button state is given as left held instead of copied
  // from the event.
  QMouseEvent press(event->type() == QEvent::MouseButtonDblClick ? QEvent::MouseButtonDblClick
                                                                 : QEvent::MouseButtonPress,
                    mapToParent(event->position()), event->scenePosition(), event->globalPosition(),
                    Qt::LeftButton, Qt::LeftButton, event->modifiers());
  press.setTimestamp(event->timestamp());
  QCoreApplication::sendEvent(under, &press);
}
