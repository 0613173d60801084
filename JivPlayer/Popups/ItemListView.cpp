/*
 * Builds the pop-up's rows and paints the list behind them. The list hands each item to a row's
 * configure(), which copies the item's text and closures; from then on the row answers the mouse
 * by itself through those copies. Rows and list each observe theme changes with a handler that
 * holds a bare `this`, so each keeps its token and gives it back in its destructor.
 */
#include "Popups/ItemListView.h"
#include "View/ThemeImages.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

#include "JVTheme/ThemeColorManager.h"

namespace {

// The caller must keep the token: it is what the destructors use to end the observation.
jv::NotificationCenter::Token observeTheme(std::function<void()> handler) {
  return jv::NotificationCenter::defaultCenter().addObserver(
      ThemeColorManager::themeChangedNotification,
      [handler = std::move(handler)](const jv::Notification&) { handler(); });
}

}  // namespace

EventViewVC::EventViewVC(QWidget* parent) : QWidget(parent) {
  // Comes before updateTheme() below, which asks for the first theme image.
  ensureThemeImages();
  setObjectName(QStringLiteral("EventViewVC"));
  setFixedHeight(kHeight);
  setAttribute(Qt::WA_Hover);
  checkImgView = new QLabel(this);
  checkImgView->setObjectName(QStringLiteral("checkImgView"));
  checkImgView->setFixedSize(16, 16);
  checkImgView->setAlignment(Qt::AlignCenter);
  nameLabel = new QLabel(this);
  nameLabel->setObjectName(QStringLiteral("nameLabel"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(12, 0, 12, 0);
  layout->setSpacing(8);
  layout->addWidget(checkImgView);
  layout->addWidget(nameLabel, 1);
  updateTheme();
  themeToken_ = observeTheme([this] { updateTheme(); });
}

// Without this the notification centre would still call updateTheme() on a destroyed row.
EventViewVC::~EventViewVC() { jv::NotificationCenter::defaultCenter().removeObserver(themeToken_); }

void EventViewVC::configure(const PrivilegeEvent& item) {
  // A reused row may have been hidden while the pointer was over it and would otherwise come back
  // highlighted.
  highlighted_ = false;
  update();
  // A hidden checkmark takes no room in the layout, so the name of an unselected row starts at 12
  // instead of 36 (12 margin + 16 mark + 8 spacing).
  checkImgView->setHidden(!item.isSelected);
  checkImgView->setPixmap(
      QPixmap::fromImage(ThemeColorManager::image(EnumImage(96), EnumShowState::normal)));
  nameLabel->setText(item.displayName());
  mouseDownHandler = item.mouseDownHandler;
  mouseExitedHandler = item.mouseExitedHandler;
  mouseEnteredHandler = item.mouseEnteredHandler;
}

void EventViewVC::updateTheme() {
  checkImgView->setPixmap(
      QPixmap::fromImage(ThemeColorManager::image(EnumImage(96), EnumShowState::normal)));
  QPalette palette = nameLabel->palette();
  palette.setColor(QPalette::WindowText,
                   ThemeColorManager::color(EnumUiObject(69), EnumShowState::normal));
  nameLabel->setPalette(palette);
}

void EventViewVC::paintEvent(QPaintEvent*) {
  if (!highlighted_) return;
  QPainter(this).fillRect(rect(), QColor(255, 255, 255, 128));
}

void EventViewVC::mousePressEvent(QMouseEvent* event) {
  if (mouseDownHandler) mouseDownHandler();
  // Accepting keeps the press from going on to the parent list.
  event->accept();
}

void EventViewVC::enterEvent(QEnterEvent* event) {
  highlighted_ = true;
  update();
  if (mouseEnteredHandler) mouseEnteredHandler();
  event->accept();
}

void EventViewVC::leaveEvent(QEvent* event) {
  highlighted_ = false;
  update();
  if (mouseExitedHandler) mouseExitedHandler();
  event->accept();
}

// ---------------------------------------------------------------------------

ItemListViewController::ItemListViewController(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ItemListViewController"));
  stackView = new QVBoxLayout(this);
  stackView->setContentsMargins(0, 4, 0, 4);
  stackView->setSpacing(0);
  themeToken_ = observeTheme([this] { updateTheme(); });
}

ItemListViewController::~ItemListViewController() {
  jv::NotificationCenter::defaultCenter().removeObserver(themeToken_);
}

void ItemListViewController::setItems(const std::vector<const PrivilegeEvent*>& items) {
  const std::size_t n = items.size();
  while (eventViews.size() < n) eventViews.push_back(new EventViewVC(this));
  // The layout holds the first m of eventViews, in order, and both loops below rely on this. Rows
  // just created are not in the layout yet, so they enter through the second loop. Going from 6
  // items to 3 takes out rows 3 to 5; going back to 6 adds the same three again.
  const std::size_t m = static_cast<std::size_t>(stackView->count());
  // Surplus rows leave the list but stay for later; missing ones come back
  // below the others.
  for (std::size_t i = n; i < m; ++i) {
    stackView->removeWidget(eventViews[i]);
    eventViews[i]->hide();
  }
  for (std::size_t i = m; i < n; ++i) {
    stackView->addWidget(eventViews[i]);
    eventViews[i]->show();
  }
  // Runs over reused rows too, as they still show their previous item.
  for (std::size_t i = 0; i < n; ++i) eventViews[i]->configure(*items[i]);
  adjustSize();
}

std::vector<EventViewVC*> ItemListViewController::shownRows() const {
  std::vector<EventViewVC*> rows;
  // The cast holds because setItems() puts nothing but EventViewVC rows into the layout.
  for (int i = 0; i < stackView->count(); ++i)
    rows.push_back(static_cast<EventViewVC*>(stackView->itemAt(i)->widget()));
  return rows;
}

// A repaint is enough, as paintEvent() reads the theme each time and the rows follow the theme on
// their own.
void ItemListViewController::updateTheme() { update(); }

void ItemListViewController::paintEvent(QPaintEvent*) {
  // The menu material of the theme, with rounded corners.
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  const bool dark = ThemeColorManager::shard().appTheme == AppTheme::dark;
  p.setBrush(dark ? QColor(30, 30, 30, 235) : QColor(242, 242, 242, 240));
  p.drawRoundedRect(rect(), 4, 4);
}
