/*
 * Builds, colours and fills the error overlay. The constructor creates the child widgets once,
 * places them and subscribes to theme changes; after that, show() replaces the texts for each
 * error and fades the overlay in. Both buttons end in hideView(), the retry button by way of the
 * owner's callback. Positions come from the static layout(), which needs nothing but a width, and
 * colours are set again by onThemeChange() for the parts and by paintEvent() for the panel behind
 * them.
 */
#include "Controller/PlayerErrorView.h"
#include "View/ThemeImages.h"

#include <QPainter>

#include "Controller/PlayerErrorText.h"
#include "View/ViewFade.h"
#include "JVBasicService/LocalizableManager.h"
#include "JVBasicService/NSColor.h"
#include "JVTheme/ThemeColorManager.h"

namespace {

QLabel* makeLabel(QWidget* parent, const QString& name, double pointSize, QFont::Weight weight) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  QFont font = label->font();
  font.setPointSizeF(pointSize);
  font.setWeight(weight);
  label->setFont(font);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  label->setAttribute(Qt::WA_TranslucentBackground);
  return label;
}

bool darkTheme() { return ThemeColorManager::shard().appTheme == AppTheme::dark; }

}  // namespace

// At a width of 640 the icon ends at 128, the title runs from 144 to 166, the description from 172
// to 192 and the retry button from 216 to 252, which makes the height 284. QRectF::bottom() is
// exactly y plus height, unlike QRect's, so the gaps add up without a correction. The width moves
// parts sideways only; the height is the same for every width.
PlayerErrorView::Layout PlayerErrorView::layout(double width) {
  Layout l;
  // The chain from the top: 32, icon 96, 16, title 22, 6, description 20,
  // 24, retry 36, 32.
  l.icon = QRectF((width - 96) / 2, 32, 96, 96);
  l.title = QRectF(20, l.icon.bottom() + 16, width - 40, 22);
  l.desc = QRectF(20, l.title.bottom() + 6, width - 40, 20);
  l.close = QRectF(width - 48, 0, 48, 48);
  l.retry = QRectF((width - 119) / 2, l.desc.bottom() + 24, 119, 36);
  l.height = l.retry.bottom() + 32;
  return l;
}

PlayerErrorView::PlayerErrorView(QWidget* parent) : QWidget(parent) {
  ensureThemeImages();
  setObjectName(QStringLiteral("errorView"));
  setAttribute(Qt::WA_TranslucentBackground);
  iconImageView = new QLabel(this);
  iconImageView->setObjectName(QStringLiteral("iconImageView"));
  iconImageView->setAlignment(Qt::AlignCenter);
  titleLabel = makeLabel(this, QStringLiteral("titleLabel"), 16, QFont::DemiBold);
  descLabel = makeLabel(this, QStringLiteral("descLabel"), 13, QFont::Normal);
  closeButton = new JVHoverButton(this);
  closeButton->setObjectName(QStringLiteral("closeButton"));
  retryButton = new JVHoverButton(this);
  retryButton->setObjectName(QStringLiteral("retryButton"));
  closeButton->buttonAction = [this] { hideView(); };
  retryButton->buttonAction = [this] { retryAction(); };
  retryButton->setText(LocalizableManager::string(QStringLiteral("player_failed_retry_button")));
  resize(static_cast<int>(kWidth), static_cast<int>(layout(kWidth).height));
  // A widget that is not yet visible gets its resize event only when it is shown, so the parts are
  // placed here directly.
  layoutParts();
  // The observer below hears only later changes, so the first colours and images are set by hand.
  onThemeChange();
  themeToken_ = jv::NotificationCenter::defaultCenter().addObserver(
      ThemeColorManager::themeChangedNotification,
      [this](const jv::Notification&) { onThemeChange(); });
}

PlayerErrorView::~PlayerErrorView() {
  // The observer's closure holds this object's pointer and must not outlive it.
  jv::NotificationCenter::defaultCenter().removeObserver(themeToken_);
}

void PlayerErrorView::onThemeChange() {
  const bool dark = darkTheme();
  iconImageView->setPixmap(
      QPixmap::fromImage(ThemeColorManager::image(EnumImage(101), EnumShowState::normal)));
  // The palette is copied, changed in one role and set back, so the label's other colours stay as
  // they were.
  QPalette title = titleLabel->palette();
  title.setColor(QPalette::WindowText,
                 dark ? QColor(Qt::white) : QColor::fromRgbF(34 / 255.0, 34 / 255.0, 34 / 255.0));
  titleLabel->setPalette(title);
  QPalette desc = descLabel->palette();
  desc.setColor(QPalette::WindowText, dark ? QColor::fromRgbF(202 / 255.0, 202 / 255.0, 202 / 255.0)
                                           : QColor::fromRgbF(0, 0, 0, 0.4));
  descLabel->setPalette(desc);
  retryButton->renderWithTextColor(
      NSColor::color(0x000000, 1.0), std::nullopt, NSColor::color(0xFFFFFF, 0.8),
      ThemeColorManager::shard().appTheme.buttonActivedBackgroundColor(), QColor(Qt::transparent),
      QColor(Qt::transparent));
  closeButton->normalImage = ThemeColorManager::image(EnumImage(102), EnumShowState::normal);
  closeButton->hoverImage = ThemeColorManager::image(EnumImage(102), EnumShowState::hover);
  closeButton->updateAppearance(closeButton->buttonState != JVHoverButton::State::normal);
  // The panel's colour is picked while painting, so the new theme reaches it only through a
  // repaint.
  update();
}

void PlayerErrorView::onLanguageChange() {
  // The title and description are looked up in show(), so they take a new language the next time
  // an error is shown.
  retryButton->setText(LocalizableManager::string(QStringLiteral("player_failed_retry_button")));
}

void PlayerErrorView::resizeEvent(QResizeEvent*) { layoutParts(); }

void PlayerErrorView::layoutParts() {
  const Layout l = layout(width());
  iconImageView->setGeometry(l.icon.toRect());
  titleLabel->setGeometry(l.title.toRect());
  descLabel->setGeometry(l.desc.toRect());
  closeButton->setGeometry(l.close.toRect());
  retryButton->setGeometry(l.retry.toRect());
}

void PlayerErrorView::paintEvent(QPaintEvent*) {
  // The popover material: a translucent rounded panel of the theme.
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(darkTheme() ? QColor(40, 40, 40, 235) : QColor(246, 246, 246, 240));
  p.drawRoundedRect(rect(), 16, 16);
}

// Taking arguments, this hides QWidget::show() for callers that hold a PlayerErrorView.
void PlayerErrorView::show(std::optional<qint64> errorId, bool isVideo) {
  titleLabel->setText(PlayerErrorText::title(errorId, isVideo, &LocalizableManager::string));
  const QString key = PlayerErrorText::descriptionKey(errorId);
  descLabel->setText(key.isEmpty() ? QString() : LocalizableManager::string(key));
  // With no decision the button keeps the visibility the previous error left: after 206 has hidden
  // it, 208 leaves it hidden, while 205 brings it back.
  if (const std::optional<bool> retry = PlayerErrorText::retryVisible(errorId))
    retryButton->setVisible(*retry);
  // It stays until a button or the owner hides it.
  ViewFade::setDisappearDuration(this, 0);
  ViewFade::show(this);
}

void PlayerErrorView::retryAction() {
  // The overlay is hidden only after the callback has returned, and also when none is set.
  if (retryCallback) retryCallback();
  hideView();
}

void PlayerErrorView::hideView() { ViewFade::hideView(this); }
