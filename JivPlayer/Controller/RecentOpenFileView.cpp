#include "Controller/RecentOpenFileView.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include "Main/PlayRequest.h"
#include "JVBasicService/LocalizableManager.h"
#include "JVPlayInfo/PlayInfo.h"
#include "JVTheme/ThemeColorManager.h"
#include "Main/MainController.h"
#include "Main/ShellNotifications.h"
#include "platform/NotificationCenter.h"

namespace {

constexpr auto kText = static_cast<EnumUiObject>(55);
constexpr auto kBackground = static_cast<EnumUiObject>(56);
constexpr auto kPlaceholder = static_cast<EnumUiObject>(66);

struct DefaultColours {
  QColor normalText, hoverText, normalBackground;
};

// Read from the theme once per process, on the first row made.
const DefaultColours& defaultColours() {
  static const DefaultColours colours{ThemeColorManager::color(kText, EnumShowState::normal),
                                      ThemeColorManager::color(kText, EnumShowState::press),
                                      ThemeColorManager::color(kBackground, EnumShowState::normal)};
  return colours;
}

QFont rowFont() {
  QFont font(QStringLiteral("PingFang SC"));
  font.setPixelSize(13);
  return font;
}

void setTextColour(QWidget* w, const QColor& c) {
  if (!w) return;
  QPalette p = w->palette();
  p.setColor(QPalette::WindowText, c);
  p.setColor(QPalette::Text, c);
  w->setPalette(p);
}

}  // namespace

std::optional<recentViewType> recentViewTypeFromRawValue(int rawValue) {
  if (rawValue < 0 || rawValue > 3) return std::nullopt;
  return static_cast<recentViewType>(rawValue);
}

RecentOpenFileView::RecentOpenFileView(const QRect& frame, recentViewType type, QWidget* parent)
    : QWidget(parent), viewtype(type) {
  setObjectName(QStringLiteral("recentOpenFileView"));
  setGeometry(frame);
  const DefaultColours& d = defaultColours();
  normalTextColor = d.normalText;
  hoverTextColor = d.hoverText;
  normalBackgroudColor_ = d.normalBackground;
  setAttribute(Qt::WA_Hover);
  const int h = frame.height();
  switch (viewtype) {
    case recentViewType::openLocalRow:
    case recentViewType::lastPlayedRow:
      setBackground(normalBackgroudColor_);
      iconImageView()->setGeometry(514, 0, 24, 26);
      break;
    case recentViewType::textRow:
      setBackground(Qt::transparent);
      break;
    case recentViewType::urlInputRow: {
      setBackground(normalBackgroudColor_);
      QLineEdit* field = editField();
      field->setGeometry(10, (h - 18) / 2, 330, 18);
      JVHoverButton* button = vorlButton();
      button->setGeometry(345, 5, 16, 16);
      button->normalImage = ThemeColorManager::image(EnumImage::vorlIcon, EnumShowState::normal);
      button->hoverImage = ThemeColorManager::image(EnumImage::vorlIcon, EnumShowState::hover);
      button->updateAppearance(false);
      button->buttonAction = [this] { parseEditValue(); };
      break;
    }
  }
  if (viewtype != recentViewType::urlInputRow) {
    QLabel* text = textfield();
    text->setGeometry(10, (h - 18) / 2, 420, 18);
    text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QLabel* time = timefield();
    time->setGeometry(440, (h - 18) / 2, 60, 18);
    time->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  }
}

QLabel* RecentOpenFileView::label(QLabel*& slot, const char* name) {
  if (!slot) {
    slot = new QLabel(this);
    slot->setObjectName(QString::fromLatin1(name));
    slot->setFont(rowFont());
    slot->setTextInteractionFlags(Qt::NoTextInteraction);
    slot->setAttribute(Qt::WA_TranslucentBackground);
    slot->setAttribute(Qt::WA_TransparentForMouseEvents);
    setTextColour(slot, normalTextColor);
    slot->show();
  }
  return slot;
}

QLabel* RecentOpenFileView::textfield() { return label(textfield_, "recentRowText"); }
QLabel* RecentOpenFileView::timefield() { return label(timefield_, "recentRowTime"); }
QLabel* RecentOpenFileView::openKeyLabel() { return label(openKeyLabel_, "recentRowKey"); }

QLabel* RecentOpenFileView::iconImageView() {
  if (!iconImageView_) {
    iconImageView_ = new QLabel(this);
    iconImageView_->setObjectName(QStringLiteral("recentRowIcon"));
    iconImageView_->setScaledContents(true);
    iconImageView_->setAttribute(Qt::WA_TransparentForMouseEvents);
    iconImageView_->show();
  }
  return iconImageView_;
}

QLineEdit* RecentOpenFileView::editField() {
  if (!editField_) {
    editField_ = new QLineEdit(this);
    editField_->setObjectName(QStringLiteral("recentRowInput"));
    editField_->setFrame(false);
    editField_->setAttribute(Qt::WA_MacShowFocusRect, false);
    editField_->setFont(rowFont());
    editField_->setStyleSheet(QStringLiteral("background: transparent"));
    editField_->setPlaceholderText(
        LocalizableManager::string(QStringLiteral("main_input_placeholder_msg")));
    editField_->installEventFilter(this);
    editField_->show();
  }
  return editField_;
}

JVHoverButton* RecentOpenFileView::vorlButton() {
  if (!vorlButton_) {
    vorlButton_ = new JVHoverButton(this);
    vorlButton_->setObjectName(QStringLiteral("recentRowVorlButton"));
    vorlButton_->cornerRadius = 0;
    vorlButton_->show();
  }
  return vorlButton_;
}

void RecentOpenFileView::setNormalBackgroudColor(const QColor& color) {
  normalBackgroudColor_ = color;
  setBackground(color);
}

void RecentOpenFileView::setBackground(const QColor& color) {
  background_ = color;
  update();
}

void RecentOpenFileView::updateTheme() {
  normalTextColor = ThemeColorManager::color(kText, EnumShowState::normal);
  hoverTextColor = ThemeColorManager::color(kText, EnumShowState::press);
  normalBackgroudColor_ = ThemeColorManager::color(kBackground, EnumShowState::normal);
  hoverBgColor = ThemeColorManager::color(kBackground, EnumShowState::press);
  setTextColour(textfield_, normalTextColor);
  setTextColour(timefield_, normalTextColor);
  setTextColour(openKeyLabel_, normalTextColor);
  setBackground(viewtype == recentViewType::textRow ? QColor(Qt::transparent)
                                                    : normalBackgroudColor_);
  if (viewtype == recentViewType::lastPlayedRow) {
    iconImageView()->setPixmap(
        QPixmap::fromImage(ThemeColorManager::image(EnumImage::lastPlay, EnumShowState::normal)));
  } else if (viewtype == recentViewType::openLocalRow) {
    iconImageView()->setPixmap(
        QPixmap::fromImage(ThemeColorManager::image(EnumImage::openLocal, EnumShowState::normal)));
  }
  if (viewtype == recentViewType::urlInputRow) {
    QLineEdit* field = editField();
    const QString kept = field->text();
    field->clear();
    field->setPlaceholderText(
        LocalizableManager::string(QStringLiteral("main_input_placeholder_msg")));
    QPalette p = field->palette();
    p.setColor(QPalette::PlaceholderText,
               ThemeColorManager::color(kPlaceholder, EnumShowState::normal));
    p.setColor(QPalette::Text, ThemeColorManager::color(kText, EnumShowState::normal));
    field->setPalette(p);
    vorlButton()->normalImage =
        ThemeColorManager::image(EnumImage::vorlIcon, EnumShowState::normal);
    vorlButton()->updateAppearance(vorlButton()->showsHoverLook());
    field->setText(kept);
    field->setProperty("appearance", ThemeColorManager::shard().appTheme == AppTheme::dark
                                         ? QStringLiteral("vibrantDark")
                                         : QStringLiteral("vibrantLight"));
  }
}

void RecentOpenFileView::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  switch (viewtype) {
    case recentViewType::openLocalRow:
    case recentViewType::lastPlayedRow:
      // Before the first updateTheme there is no hover colour: no background.
      setBackground(hoverBgColor.value_or(QColor(Qt::transparent)));
      break;
    case recentViewType::textRow:
      setTextColour(textfield_, hoverTextColor);
      setTextColour(timefield_, hoverTextColor);
      break;
    case recentViewType::urlInputRow:
      break;
  }
}

void RecentOpenFileView::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  if (viewtype == recentViewType::textRow) {
    setTextColour(textfield_, normalTextColor);
    setTextColour(timefield_, normalTextColor);
  } else {
    setBackground(normalBackgroudColor_);
  }
}

void RecentOpenFileView::mousePressEvent(QMouseEvent* event) {
  QWidget::mousePressEvent(event);
  if (!urlString || urlString->isEmpty()) {
    if (viewtype == recentViewType::openLocalRow && mainController())
      mainController()->clickOpenLocalFolderAction();
    return;
  }
  PlayInfo::urlFrom = URLOpenFrom::local;
  PlayRequest request;
  request.url = *urlString;
  request.addToPlaylist = true;
  request.playSource = PlaySource::localList;
  // As the notification's object: that is where the main window reads it.
  jv::NotificationCenter::defaultCenter().post(
      QString::fromLatin1(ShellNotifications::setVideoNewUrl), QVariant::fromValue(request));
}

bool RecentOpenFileView::eventFilter(QObject* watched, QEvent* event) {
  // Editing ends with Return: the text is handed on. Tab and the like end it
  // without handing anything on.
  if (watched == editField_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return) {
    parseEditValue();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void RecentOpenFileView::parseEditValue() {
  if (!editField_) return;
  const QString text = editField_->text().trimmed();
  if (text.isEmpty()) return;
  editField_->clear();
  if (mainController()) mainController()->parseURLTO(text, true, false);
}

void RecentOpenFileView::paintEvent(QPaintEvent*) {
  if (background_.alpha() == 0) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), 4, 4);
  p.fillPath(path, background_);
}
