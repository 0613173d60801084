/*
 * Lays out and paints the bar over the video, with the title label on the left and room kept for
 * the adopted tools. changeTitleBarColor stores the colour that paintEvent fills with. The title's
 * frame is only computed in updateTitleTextFieldFrame, so call it again after the width or the
 * tools' visibility changes.
 */
#include "Controller/TopBar.h"

#include <QPainter>

#include "JVTheme/ThemeColorManager.h"

namespace topbar {

double titleWidth(double windowWidth, double titleX, double toolbarWidth, bool toolbarHidden) {
  if (toolbarHidden) return windowWidth - titleX;
  // With a 980 window, title at 12 and tools 72 wide, 866 remains.
  return windowWidth - titleX - toolbarWidth - 30;
}

int playerButtonImage(qint64 engineState) { return engineState == 4 || engineState == 5 ? 9 : 10; }

std::optional<bool> darkPalette(int appThemeRawValue) {
  if (appThemeRawValue == 0) return true;
  if (appThemeRawValue == 1) return false;
  return std::nullopt;
}

}  // namespace topbar

TopBar::TopBar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("titlebarView"));
  titleTextField = new QLabel(this);
  titleTextField->setObjectName(QStringLiteral("titleTextField"));
  titleTextField->setStyleSheet(QStringLiteral("background: transparent"));
  // A title that looks like markup is shown as written.
  titleTextField->setTextFormat(Qt::PlainText);
  changeTitleBarColor(0);
  resize(980, kHeight);
}

void TopBar::adoptToolbar(QWidget* toolbar) {
  toolbar_ = toolbar;
  // setParent hides a widget, so the flag is read before and restored after.
  const bool hidden = toolbar->isHidden();
  toolbar->setParent(this);
  toolbar->setHidden(hidden);
}

void TopBar::setTitle(const QString& title) {
  titleTextField->setText(title);
  titleTextField->setToolTip(title);
}

void TopBar::changeTitleBarColor(int state) {
  state_ = state;
  color_ = ThemeColorManager::color(EnumUiObject(2), static_cast<EnumShowState>(state));
  // The title is read against the bar: the time labels' colour.
  QPalette palette = titleTextField->palette();
  palette.setColor(QPalette::WindowText,
                   ThemeColorManager::color(EnumUiObject(11), EnumShowState::normal));
  titleTextField->setPalette(palette);
  update();
}

void TopBar::updateTitleTextFieldFrame(int width) {
  setGeometry(0, 0, width, kHeight);
  // isHidden reads the tools' own flag, so they count as shown even before the window is.
  const bool toolbarHidden = !toolbar_ || toolbar_->isHidden();
  const double w =
      topbar::titleWidth(width, kTitleX, toolbar_ ? toolbar_->width() : 0, toolbarHidden);
  // A narrow window can make the width negative: 100 - 12 - 72 - 30 is -14, which becomes 0.
  titleTextField->setGeometry(kTitleX, 0, std::max(0, static_cast<int>(w)), kHeight);
}

void TopBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), color_);
}
