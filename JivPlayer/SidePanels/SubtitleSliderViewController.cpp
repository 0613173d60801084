/*
 * Feeds every slider change through clickVerticalSliderAction(), which moves the subtitles first
 * and then, depending on the event type, saves and reports the position.
 */
#include "SidePanels/SubtitleSliderViewController.h"

#include <QEvent>
#include <QSlider>
#include <QVBoxLayout>

#include "Subtitle/SubtitleManager.h"
#include "JVDataStatistics/DataStaticConstant.h"
#include "JVLogger/GlobalLoggers.h"
#include "Main/DataStaticManager.h"

SubtitleSliderViewController::SubtitleSliderViewController(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("subtitleSliderView"));
  slider_ = new QSlider(Qt::Vertical, this);
  slider_->setObjectName(QStringLiteral("subtitleVerticalSlider"));
  slider_->setRange(0, 100);
  // The top of the slider is the top of the picture.
  slider_->setInvertedAppearance(true);
  // Set before valueChanged is connected, so that loading the current position is not saved or
  // reported as a move. The cast drops any fraction.
  slider_->setValue(static_cast<int>(SubtitleManager::shard().sliderDoubleValue()));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(slider_);
  slider_->installEventFilter(this);
  connect(slider_, &QSlider::valueChanged, this, [this](int value) {
    // Wheel and key steps change the value with the handle up and get no release afterwards, so
    // they count as finished at once.
    clickVerticalSliderAction(value, slider_->isSliderDown() ? kNone : kLeftMouseUp);
  });
  // Letting go changes no value, so valueChanged alone would miss the end of a drag.
  connect(slider_, &QSlider::sliderReleased, this,
          [this] { clickVerticalSliderAction(slider_->value(), kLeftMouseUp); });
}

bool SubtitleSliderViewController::eventFilter(QObject* watched, QEvent* event) {
  // Saves the current value even if nothing moved; the event still goes on to the slider.
  if (watched == slider_ && event->type() == QEvent::Leave)
    clickVerticalSliderAction(slider_->value(), kMouseExited);
  return QWidget::eventFilter(watched, event);
}

void SubtitleSliderViewController::clickVerticalSliderAction(int value, int type) {
  SubtitleManager& subtitles = SubtitleManager::shard();
  subtitles.setSliderDoubleValue(value);
  subtitles.placeBottomField();
  logger().info(QStringLiteral("clickVerticalSliderAction = %1").arg(type));
  if (type != kLeftMouseUp && type != kMouseExited) return;
  SubtitleManager::saveSettingInfo(QStringLiteral("subtitlePositionKey"), QString::number(value));
  DataStaticManager::shared().playAction(
      DataStaticConstant::textOf(DataStaticConstant::SettingActionId::subtitlePosition),
      QStringLiteral("wyv_player_setting_click"));
}
