/*
 * Lays out three labels in a fixed-size panel, colours them by theme and plays a looping rlottie
 * animation into one of them. The constructor makes and themes the labels; setupViews must follow
 * to place them and to start following the parent's size. While playing, each scheduled step
 * advances frame_, draws it and books the next step, with next_ holding the pending one so that a
 * stop or the destructor can cancel it.
 */
#include "Controller/AudioContainerView.h"

#include <rlottie.h>

#include <QEvent>
#include <QFile>
#include <QPixmap>

#include "View/ThemeImages.h"
#include "JVTheme/ThemeColorManager.h"

// Outside any namespace: the macro declares the resource's initialiser.
static void loadAnimationResources() { Q_INIT_RESOURCE(animations); }

namespace {
constexpr int kArtwork = 180;
constexpr int kAnimationSide = 32;
constexpr int kArtworkImage = 103;  // the theme's audio artwork

// Gives null when the resource cannot be opened. scheduleNext and drawFrame both return early on a
// null animation, so the panel then shows artwork and title alone.
std::unique_ptr<rlottie::Animation> loadAnimation() {
  // The static's initialiser runs once, so the resources are registered before the first open and
  // not again for later views.
  static const bool loaded = (loadAnimationResources(), true);
  (void)loaded;
  QFile file(QStringLiteral(":/animations/audio_play_white.json"));
  if (!file.open(QIODevice::ReadOnly)) return nullptr;
  return rlottie::Animation::loadFromData(file.readAll().toStdString(), "audio_play_white");
}
}  // namespace

AudioContainerView::AudioContainerView(jv::rx::Scheduler& scheduler, QWidget* parent)
    : QWidget(parent), scheduler_(scheduler) {
  ensureThemeImages();
  setObjectName(QStringLiteral("audioContainerView"));
  iconImageView = new QLabel(this);
  iconImageView->setAlignment(Qt::AlignCenter);
  titleLabel = new QLabel(this);
  QFont font = titleLabel->font();
  font.setPixelSize(16);
  font.setWeight(QFont::DemiBold);
  titleLabel->setFont(font);
  titleLabel->setAlignment(Qt::AlignCenter);
  titleLabel->setTextInteractionFlags(Qt::NoTextInteraction);
  // One line: a long name is cut at the margins, never wrapped below.
  titleLabel->setWordWrap(false);
  audioAnimation = new QLabel(this);
  animation_ = loadAnimation();
  resize(0, 0);
  applyTheme();
  // The animation's first picture is drawn when the view first shows: the
  // animation library starts a drawing thread per processor at its first
  // picture, which a window that never plays audio alone never needs.
  themeToken_ = jv::NotificationCenter::defaultCenter().addObserver(
      ThemeColorManager::themeChangedNotification,
      [this](const jv::Notification&) { applyTheme(); });
}

AudioContainerView::~AudioContainerView() {
  // The pending step and the theme observer both capture this, so both must be gone before the
  // members are destroyed.
  next_.dispose();
  jv::NotificationCenter::defaultCenter().removeObserver(themeToken_);
}

void AudioContainerView::setupViews() {
  setAttribute(Qt::WA_TranslucentBackground);
  setFixedSize(kSize);
  iconImageView->setGeometry((kSize.width() - kArtwork) / 2, 32, kArtwork, kArtwork);
  // QRect::right() is left + width - 1, hence the + 1: 409 + 1 - 8 - 32 = 370 across, and likewise
  // 211 + 1 - 8 - 32 = 172 down.
  audioAnimation->setGeometry(iconImageView->geometry().right() + 1 - 8 - kAnimationSide,
                              iconImageView->geometry().bottom() + 1 - 8 - kAnimationSide,
                              kAnimationSide, kAnimationSide);
  titleLabel->setGeometry(20, 32 + kArtwork + 16, kSize.width() - 40, 22);
  // A child is not told when its parent resizes, so the parent's own events are watched.
  if (parentWidget()) parentWidget()->installEventFilter(this);
  centre();
}

void AudioContainerView::centre() {
  if (QWidget* parent = parentWidget())
    move((parent->width() - width()) / 2, (parent->height() - height()) / 2);
}

void AudioContainerView::showEvent(QShowEvent* event) {
  if (audioAnimation->pixmap().isNull()) drawFrame();
  QWidget::showEvent(event);
}

bool AudioContainerView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() &&
      (event->type() == QEvent::Resize || event->type() == QEvent::Show))
    centre();
  // False lets the parent go on to handle its own resize or show.
  return false;
}

void AudioContainerView::loadDataWithName(const QString& name, qint64) {
  titleLabel->setText(name);
}

void AudioContainerView::applyTheme() {
  const bool dark = ThemeColorManager::shard().appTheme == AppTheme::dark;
  const QImage art =
      ThemeColorManager::image(static_cast<EnumImage>(kArtworkImage), EnumShowState::normal);
  // A missing image clears the label instead of leaving the previous theme's artwork in place.
  iconImageView->setPixmap(
      art.isNull() ? QPixmap()
                   : QPixmap::fromImage(art.scaled(kArtwork, kArtwork, Qt::KeepAspectRatio,
                                                   Qt::SmoothTransformation)));
  QPalette palette = titleLabel->palette();
  palette.setColor(QPalette::WindowText, dark ? QColor(Qt::white) : QColor(34, 34, 34));
  titleLabel->setPalette(palette);
  titleLabel->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                                .arg(dark ? QStringLiteral("#FFFFFF") : QStringLiteral("#222222")));
}

void AudioContainerView::setAnimationPlaying(bool playing) {
  // Without this check a repeated true would cancel the pending step and start its wait afresh,
  // holding the animation back.
  if (playing == playing_) return;
  playing_ = playing;
  next_.dispose();
  if (playing_) scheduleNext();
}

void AudioContainerView::scheduleNext() {
  if (!animation_) return;
  // 30 stands in for a rate of zero or less, which could not be divided by. At 30 the wait is 1000
  // / 30, cut to 33 ms.
  const double rate = animation_->frameRate() > 0 ? animation_->frameRate() : 30;
  next_ = scheduler_.schedule(static_cast<qint64>(1000 / rate), [this] {
    if (!playing_) return;
    const int total = static_cast<int>(animation_->totalFrame());
    // The last frame wraps to the first: with 30 frames, (29 + 1) % 30 is 0. An animation without
    // frames stays at 0, avoiding a modulo by zero.
    frame_ = total > 0 ? (frame_ + 1) % total : 0;
    drawFrame();
    scheduleNext();
  });
}

void AudioContainerView::drawFrame() {
  if (!animation_) return;
  const int side = kAnimationSide * 2;  // drawn at 2x for sharp edges
  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds uninitialised pixels, so it is cleared before the animation is drawn.
  image.fill(Qt::transparent);
  rlottie::Surface surface(reinterpret_cast<uint32_t*>(image.bits()), side, side,
                           static_cast<size_t>(image.bytesPerLine()));
  animation_->renderSync(static_cast<size_t>(frame_), surface);
  QPixmap pixmap = QPixmap::fromImage(image);
  // At ratio 2 the 64 x 64 pixels cover 32 x 32 points, the size of the label.
  pixmap.setDevicePixelRatio(2);
  audioAnimation->setPixmap(pixmap);
}
