#include "CastScreen/CastToastViewController.h"

#include "CastScreen/CastToastLook.h"

namespace {
constexpr int kArrowWidth = 12;
constexpr int kArrowHeight = 6;
constexpr int kIconSize = 16;
}  // namespace

CastToastViewController::CastToastViewController(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("CastToastViewController"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  background = new CastPictureLabel(this);
  background->setObjectName(QStringLiteral("background"));
  toastLeftIcon = new QLabel(this);
  toastLeftIcon->setObjectName(QStringLiteral("toastLeftIcon"));
  toastLeftIcon->setFixedSize(kIconSize, kIconSize);
  toastLabel = new QLabel(this);
  toastLabel->setObjectName(QStringLiteral("toastLabel"));
  toastLabel->setTextFormat(Qt::PlainText);
  toastLabel->setAlignment(Qt::AlignCenter);
  downArrowIcon = new CastPictureLabel(this);
  downArrowIcon->setObjectName(QStringLiteral("downArrowIcon"));
  setToastWith(QString(), 0);
}

QFont CastToastViewController::toastFont() {
  QFont font(QStringLiteral("PingFang SC"));
  font.setPixelSize(14);
  return font;
}

void CastToastViewController::setToastWith(const QString& text, int) {
  setToastWith(text, 0, QStringLiteral("cast_toast_background_tv"), toastFont());
}

void CastToastViewController::setToastWith(const QString& text, int type, const QString& imageName,
                                           const QFont& font) {
  const CastToastLook look = CastToastLook::forKind(type, imageName);
  toastLabel->setText(text);
  toastLabel->setFont(font);
  cast_picture::setTextColor(toastLabel, Qt::white);
  toastLeftIcon->setVisible(look.leftIconShown);
  if (look.leftIconShown) cast_picture::setLabelPicture(toastLeftIcon, look.leftIcon);
  background->setPicture(look.background);
  downArrowIcon->setPicture(look.downArrow);
  downArrowIconConstant = look.downArrowConstant;
  layoutViews();
}

void CastToastViewController::resizeEvent(QResizeEvent*) { layoutViews(); }

void CastToastViewController::layoutViews() {
  const int bubbleHeight = std::max(0, height() - kArrowHeight);
  background->setGeometry(0, 0, width(), bubbleHeight);
  downArrowIcon->setGeometry(width() - downArrowIconConstant - kArrowWidth / 2, bubbleHeight,
                             kArrowWidth, kArrowHeight);
  const int iconSpace = toastLeftIcon->isHidden() ? 0 : kIconSize + 4;
  toastLeftIcon->move(10, (bubbleHeight - kIconSize) / 2);
  toastLabel->setGeometry(10 + iconSpace, 0, std::max(0, width() - 20 - iconSpace), bubbleHeight);
}
