/*
 * Builds a row of name, track and reset button, and runs the track through an event filter instead
 * of a widget class of its own. Mouse events become a value in slide, updateTrack turns the value
 * into three shapes and reports it, and the paint event draws those stored shapes. The geometry
 * itself comes from the valuecontrol functions.
 */
#include "View/SliderController.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include "View/ThemeImages.h"
#include "View/ValueControlGeometry.h"

SliderController::SliderController(QWidget* parent) : QWidget(parent) {
  ensureThemeImages();
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  nameLabel_ = new QLabel(this);
  nameLabel_->setObjectName(QStringLiteral("sliderName"));
  gestureView_ = new QWidget(this);
  gestureView_->setObjectName(QStringLiteral("sliderTrack"));
  gestureView_->setMinimumHeight(20);
  gestureView_->installEventFilter(this);
  resetButton_ = new QPushButton(this);
  resetButton_->setObjectName(QStringLiteral("sliderReset"));
  resetButton_->setFlat(true);
  resetButton_->setFixedSize(20, 20);
  resetButton_->installEventFilter(this);
  setResetImage("normal");
  connect(resetButton_, &QPushButton::pressed, this, [this] { setResetImage("press"); });
  connect(resetButton_, &QPushButton::clicked, this, [this] { reset(); });
  layout->addWidget(nameLabel_);
  layout->addWidget(gestureView_, 1);
  layout->addWidget(resetButton_);
}

void SliderController::setResetImage(const char* state) {
  // A disabled button keeps its last icon, whatever the pointer does.
  if (!resetButton_->isEnabled()) return;
  resetButton_->setIcon(
      QIcon(QStringLiteral(":/images/slider_reset_%1.png").arg(QLatin1String(state))));
}

// Also runs when the track is resized, so valueChange can be called though the value is the same.
void SliderController::updateTrack() {
  const auto look = valuecontrol::sliderLook(value, gestureView_->width(), gestureView_->height());
  left_ = look.left;
  right_ = look.right;
  knob_ = look.knob;
  gestureView_->update();
  if (valueChange) valueChange(look.shown);
}

// The value and the shapes are up to date before any closure runs. A drag calls only valueChange;
// its end then calls reporter and finishChange, in that order.
void SliderController::slide(double x, bool ended) {
  value = valuecontrol::sliderValueAt(x, gestureView_->width());
  updateTrack();
  if (!ended) return;
  if (reporter) reporter();
  if (finishChange) finishChange();
}

// Calls valueChange and reporter as the end of a drag does, but not finishChange.
void SliderController::reset() {
  value = 0.5;
  updateTrack();
  if (reporter) reporter();
}

bool SliderController::eventFilter(QObject* watched, QEvent* event) {
  if (watched == resetButton_) {
    if (event->type() == QEvent::Enter) setResetImage("hover");
    if (event->type() == QEvent::Leave) setResetImage("normal");
    // False lets the button handle the event itself as well, so pressing and clicking still work.
    return false;
  }
  if (watched != gestureView_) return false;
  switch (event->type()) {
    case QEvent::Resize:
      updateTrack();
      break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
      // On a move, buttons() tells what is held, so plain hovering does not change the value.
      if (static_cast<QMouseEvent*>(event)->buttons() & Qt::LeftButton) {
        slide(static_cast<QMouseEvent*>(event)->position().x(), false);
      }
      return true;
    case QEvent::MouseButtonRelease:
      // By the time of a release, buttons() no longer holds the released button, so it is not
      // tested here.
      slide(static_cast<QMouseEvent*>(event)->position().x(), true);
      return true;
    // Only draws the stored shapes, so repainting never calls valueChange. Returning true keeps
    // the track's own paint handler from running.
    case QEvent::Paint: {
      QPainter p(gestureView_);
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(191, 191, 190));
      p.drawRoundedRect(left_, 1, 1);
      p.setBrush(QColor::fromRgbF(1, 1, 1, 0.3f));
      p.drawRoundedRect(right_, 1, 1);
      p.setBrush(Qt::white);
      p.drawEllipse(knob_);
      return true;
    }
    default:
      break;
  }
  return false;
}
