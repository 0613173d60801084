/*
 * Draws the buffering indicator: a spinner turned by its own timer above a label built from the
 * stored percentage and the engine's download speed. Showing and dismissing switch both widgets
 * together. The speed is read again for each buffering text, so a refresh picks it up without a
 * new percentage.
 */
#include "Controller/LoadingView.h"

#include <QPainter>
#include <QVBoxLayout>

#include "Controller/LoadingText.h"
#include "JVBasicService/LocalizableManager.h"
#include "JVPlayerCore/OrbPlayerManager.h"
#include "platform/orbplayer/OrbConfigId.h"

Spinner::Spinner(QWidget* parent) : QWidget(parent) {
  setFixedSize(32, 32);
  timer_.setInterval(50);
  connect(&timer_, &QTimer::timeout, this, [this] {
    // The twelve spokes stand 30 degrees apart, so a tick turns the wheel by one spoke and 12
    // ticks of 50 ms make a full turn in 0.6 s.
    angle_ = (angle_ + 30) % 360;
    update();
  });
}

void Spinner::startAnimation() {
  ++starts_;
  timer_.start();
}

void Spinner::stopAnimation() { timer_.stop(); }

void Spinner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(width() / 2.0, height() / 2.0);
  p.rotate(angle_);
  for (int i = 0; i < 12; ++i) {
    // Alpha rises from 40 for the first spoke to 40 + 11 * 18 = 238 for the last, within the limit
    // of 255.
    p.setPen(QPen(QColor(0xC6, 0xC6, 0xC6, 40 + i * 18), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(0, 8, 0, 13);
    p.rotate(30);
  }
}

LoadingView::LoadingView(QWidget* parent) : QWidget(parent) {
  openLabel = new QLabel(this);
  openLabel->setStyleSheet(QStringLiteral("color: #C6C6C6"));
  openbufferImageView = new Spinner(this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(openbufferImageView, 0, Qt::AlignHCenter);
  layout->addWidget(openLabel, 0, Qt::AlignHCenter);
  openLabel->hide();
  openbufferImageView->hide();
  downloadSpeed = [] {
    return OrbPlayerManager::shard().orbPlayerGetConfig(OrbConfigId::cacheReadSpeed);
  };
}

QString LoadingView::loadingText(qint64 percent) const {
  return LoadingText::loadingText(percent, LoadingText::downloadSpeedText(downloadSpeed()),
                                  &LocalizableManager::string);
}

void LoadingView::loadingShow(const std::optional<QString>& text) {
  openLabel->setText(text ? *text : loadingText(loadingPercent));
  // isHidden() tells the label's own flag even under a hidden parent, so a repeated show replaces
  // the text without starting the spinner again.
  if (!openLabel->isHidden()) return;
  openLabel->show();
  if (!openbufferImageView->isHidden()) return;
  openbufferImageView->show();
  openbufferImageView->startAnimation();
}

void LoadingView::loadingDismiss() {
  openLabel->hide();
  // loadingPercent is kept, so a later show without text starts from the last percentage.
  openLabel->setText(LocalizableManager::string(QStringLiteral("player_loading_title")));
  openbufferImageView->hide();
  openbufferImageView->stopAnimation();
}

void LoadingView::setLoadingPercent(qint64 percent) {
  loadingPercent = percent;
  openLabel->setText(loadingText(percent));
}

void LoadingView::refreshLoadingText() { openLabel->setText(loadingText(loadingPercent)); }
