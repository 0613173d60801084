#include "PlayList/PlaylistTopView.h"

#include <QMouseEvent>
#include <QTransform>

#include "PlayList/PlaylistStrip.h"
#include "View/ThemeImages.h"
#include "JVTheme/ThemeColorManager.h"
#include "platform/orbplayer/OrbScreenPut.h"

PlaylistTopView::PlaylistTopView(QWidget* parent) : QWidget(parent) {
  ensureThemeImages();
  contentView = new QWidget(this);
  bgImageView = new QLabel(contentView);
  bgImageView->setScaledContents(true);  // stretched on both axes
  titleLabel = new QLabel(contentView);
  QFont font = titleLabel->font();
  font.setPixelSize(14);
  titleLabel->setFont(font);
  titleLabel->setAlignment(Qt::AlignCenter);
  titleLabel->setAttribute(Qt::WA_TranslucentBackground);
  arrow = new QLabel(contentView);
  arrow->setScaledContents(true);
  // Over the video: nothing but the tab image draws a background, whatever
  // style the window's content gives its children.
  for (QWidget* w : {static_cast<QWidget*>(this), contentView, static_cast<QWidget*>(bgImageView),
                     static_cast<QWidget*>(arrow)}) {
    w->setStyleSheet(QStringLiteral("background: transparent"));
  }
  setFixedHeight(static_cast<int>(PlaylistStrip::kTopBar));
  setAttribute(Qt::WA_TranslucentBackground);
  onThemeChange();
  // It paints nothing itself: over the video only its tab draws.
  setProperty(kOrbDrawsNothingItself, true);
  themeToken_ = jv::NotificationCenter::defaultCenter().addObserver(
      ThemeColorManager::themeChangedNotification,
      [this](const jv::Notification&) { onThemeChange(); });
}

PlaylistTopView::~PlaylistTopView() {
  jv::NotificationCenter::defaultCenter().removeObserver(themeToken_);
}

void PlaylistTopView::updateIndexLabel(int index, int count) {
  titleLabel->setText(PlaylistStrip::indexLabel(index, count));
}

void PlaylistTopView::setArrowExpanded(bool expanded) {
  expanded_ = expanded;
  if (turn_) turn_->stop();
  auto* turn = new QVariantAnimation(this);
  turn_ = turn;
  turn->setDuration(200);
  turn->setStartValue(0.0);
  turn->setEndValue(expanded ? 360.0 : 180.0);
  angle_ = 0;
  connect(turn, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    angle_ = v.toDouble();
    showArrow();
  });
  turn->start(QAbstractAnimation::DeleteWhenStopped);
}

void PlaylistTopView::showArrow() {
  // The picture points up; resting, the arrow points down (the strip
  // expands downwards from the bar when clicked open).
  const QImage image =
      ThemeColorManager::image(EnumImage::playlistTopBarArrow, EnumShowState::normal);
  if (image.isNull()) {
    arrow->setPixmap(QPixmap());
    return;
  }
  const QImage rotated =
      image.transformed(QTransform().rotate(180 + angle_), Qt::SmoothTransformation);
  // Turned pictures grow at the corners: the centre keeps the arrow's size.
  arrow->setPixmap(QPixmap::fromImage(rotated.copy((rotated.width() - image.width()) / 2,
                                                   (rotated.height() - image.height()) / 2,
                                                   image.width(), image.height())));
}

void PlaylistTopView::onThemeChange() {
  const bool dark = ThemeColorManager::shard().appTheme == AppTheme::dark;
  const QColor title = dark ? QColor::fromRgbF(1, 1, 1, 1)
                            : QColor::fromRgbF(0.13333334f, 0.13333334f, 0.13333334f, 1);
  QPalette palette = titleLabel->palette();
  palette.setColor(QPalette::WindowText, title);
  titleLabel->setPalette(palette);
  titleLabel->setStyleSheet(QStringLiteral("background: transparent; color: %1").arg(title.name()));
  bgImageView->setPixmap(QPixmap::fromImage(
      ThemeColorManager::image(EnumImage::playlistTopBarBackground, EnumShowState::normal)));
  showArrow();
}

void PlaylistTopView::mouseReleaseEvent(QMouseEvent* event) {
  QWidget::mouseReleaseEvent(event);
  if (clickAction) clickAction();
}

void PlaylistTopView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Centred horizontally, full height; inside it: the title 58 points from
  // the left edge, the arrow 4 after the title and 58 before the right edge.
  const int h = height();
  contentView->setGeometry((width() - kContentWidth) / 2, 0, kContentWidth, h);
  bgImageView->setGeometry(0, 0, kContentWidth, h);
  titleLabel->setGeometry(58, (h - 18) / 2, 50, 18);
  arrow->setGeometry(58 + 50 + 4, (h - 24) / 2, 24, 24);
}
