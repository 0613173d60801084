/*
 * Draws a box with a title and an arrow column, and runs a popup menu built from the item titles.
 * A choice, whether from the menu or by index, sets the current title and goes through
 * applyCurrentTitle(), which checks it against the list, updates the index and shown title, and
 * then calls the action. The menu's show and hide signals drive the pressed state and the arrow
 * image. The menu is a snapshot of the titles, so setupMenu() has to run again after they change.
 */
#include "View/FlatComboBox.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "View/ThemeImages.h"

namespace {

// Falls back to the application's default font when the family is not installed. The size is cut
// to whole pixels.
QFont fontNamed(const QString& family, double size) {
  QFont font = QFontDatabase::families().contains(family) ? QFont(family) : QFont();
  font.setPixelSize(static_cast<int>(size));
  return font;
}

// Prefers the double-resolution file and falls back to the plain one; the image is null if neither
// loads.
QImage bundled(const char* name) {
  ensureThemeImages();
  QImage image(QStringLiteral(":/images/%1@2x.png").arg(QLatin1String(name)));
  if (!image.isNull()) {
    image.setDevicePixelRatio(2);  // 8 x 12 points
    return image;
  }
  return QImage(QStringLiteral(":/images/%1.png").arg(QLatin1String(name)));
}

}  // namespace

QImage FlatComboBox::builtInClosedArrow() { return bundled("flatComboBoxArrow_closed"); }
QImage FlatComboBox::builtInOpenArrow() { return bundled("flatComboBoxArrow_open"); }

FlatComboBox::FlatComboBox(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("FlatComboBox"));
  // The size comes before the set-up because setupMenu() derives the menu's minimum width from it.
  resize(120, 24);
  awakeFromNib();
}

void FlatComboBox::setBackgroundColor(const QColor& color) {
  backgroundColor_ = color;
  updateLayers();
}
void FlatComboBox::setArrowBackgroundColor(const QColor& color) {
  arrowBackgroundColor_ = color;
  updateLayers();
}
void FlatComboBox::setTextColor(const QColor& color) {
  textColor_ = color;
  updateLayers();
}
void FlatComboBox::setImage(const std::optional<QImage>& image) {
  image_ = image;
  updateLayers();
}
void FlatComboBox::setAlternateImage(const std::optional<QImage>& image) {
  alternateImage_ = image;
  updateLayers();
}
// QWidget's setter is not virtual, so this one hides it rather than overriding it.
void FlatComboBox::setEnabled(bool enabled) {
  QWidget::setEnabled(enabled);
  updateLayers();
}

void FlatComboBox::awakeFromNib() {
  // A second call returns here, so it cannot replace the owner's titles and images with the
  // defaults below.
  if (isSetupDone) return;
  QWidget::setEnabled(true);
  updateLayers();
  setAlternateImage(builtInOpenArrow());
  setImage(builtInClosedArrow());
  pressed = false;
  arrowContents_ = image_;
  itemTitles = QStringList{QStringLiteral("Item1"), QStringLiteral("Item2")};
  setupMenu();
  updateLayers();
  isSetupDone = true;
}

void FlatComboBox::updateLayers() {
  arrowContents_ = pressed ? alternateImage_ : image_;
  update();
}

void FlatComboBox::setupMenu() {
  // The menu is created once and refilled afterwards, which keeps its two signals connected only
  // once.
  if (!menu_) {
    menu_ = new QMenu(kMenuTitle, this);
    connect(menu_, &QMenu::aboutToShow, this, [this] { menuWillOpen(); });
    connect(menu_, &QMenu::aboutToHide, this, [this] { menuDidClose(); });
  }
  menu_->clear();
  const bool fontExists = QFontDatabase::families().contains(fontFamily);
  for (const QString& title : itemTitles.value_or(QStringList())) {
    QAction* item = menu_->addAction(title);
    item->setCheckable(true);
    if (fontExists) item->setFont(fontNamed(fontFamily, kFontSize));
    // The title is captured by value, so an item still carries its own text if the list changes
    // later.
    connect(item, &QAction::triggered, this, [this, title] { handleMenuItem(title); });
  }
  // At the default 120 width this is 120 - 18 - 5 = 97. It is not recomputed on resize, only on
  // the next call.
  menu_->setMinimumWidth(static_cast<int>(width() - kArrowColumn - 5));
}

// Finds the current title in the list and publishes it. The index is set only for a unique match:
// with A, B, A, choosing B gives 1, while choosing A gives no index.
void FlatComboBox::applyCurrentTitle() {
  const QStringList titles = itemTitles.value_or(QStringList());
  const qsizetype count = titles.count(currentTitle);
  if (count == 0) return;  // neither shown nor sent; the previous title stays
  selectedIndex = count == 1 ? std::optional<int>(static_cast<int>(titles.indexOf(currentTitle)))
                             : std::nullopt;
  shownTitle_ = currentTitle;
  // Called after the index and shown title are updated, so the action reads the new state. It is
  // sent even if the title is the same as before.
  if (action) action(this);
  update();
}

void FlatComboBox::selectItem(int index) {
  const QStringList titles = itemTitles.value_or(QStringList());
  // An index out of range changes nothing and sends nothing.
  if (index < 0 || index >= titles.size()) return;
  currentTitle = titles[index];
  applyCurrentTitle();
}

void FlatComboBox::handleMenuItem(const QString& title) {
  currentTitle = title;
  applyCurrentTitle();
}

void FlatComboBox::menuWillOpen() {
  pressed = true;
  arrowContents_ = alternateImage_;
  // Triggering a checkable item toggles its mark, so the marks are set afresh from the current
  // title at each opening. A title listed twice is marked twice.
  for (QAction* item : menu_->actions()) item->setChecked(item->text() == currentTitle);
  update();
}

void FlatComboBox::menuDidClose() {
  pressed = false;
  arrowContents_ = image_;
  update();
}

QRectF FlatComboBox::arrowFrame() const {
  return QRectF(width() - kArrowColumn, 0, kArrowColumn, height());
}

QFont FlatComboBox::titleFont() const { return fontNamed(fontFamily, kFontSize); }

// For a 17-high title in a 24-high box, y is (24 - 17) / 2 - 5 = -1.5. The frame keeps the full
// box height.
QRectF FlatComboBox::titleFrame(double titleHeight) const {
  const double h = height();
  return QRectF(0, (h - titleHeight) * 0.5 - 5, width() - kArrowColumn, h);
}

QRectF FlatComboBox::titleRectOnScreen() const {
  // The frame's y counts up from the bottom edge; the title is drawn from
  // the frame's top.
  const QRectF frame = titleFrame(QFontMetricsF(titleFont()).height());
  // Flips y to count from the top: -1.5 in a 24-high box becomes 24 + 1.5 - 24 = 1.5.
  return QRectF(frame.x(), height() - frame.y() - frame.height(), frame.width(), frame.height());
}

QPointF FlatComboBox::menuOrigin(double menuWidth, double boxWidth, double boxHeight) {
  // A 150-wide menu on a 120 x 24 box starts at (-30, 29), a 100-wide one at (0, 29).
  return QPointF(menuWidth >= boxWidth ? boxWidth - menuWidth : 0, boxHeight + 5);
}

void FlatComboBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setOpacity(alphaValue());
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
  // Clipping before the fills rounds the outer corners of the arrow column along with the box.
  p.setClipPath(clip);
  p.fillRect(rect(), backgroundColor_);
  const QRectF arrow = arrowFrame();
  // Painted over the box background, so a see-through arrow colour blends with it.
  p.fillRect(arrow, arrowBackgroundColor_);
  if (arrowContents_ && !arrowContents_->isNull()) {
    const QSizeF size = arrowContents_->deviceIndependentSize();
    p.drawImage(QRectF(arrow.center() - QPointF(size.width() / 2, size.height() / 2), size),
                *arrowContents_);
  }
  if (!shownTitle_.isEmpty()) {
    p.setFont(titleFont());
    p.setPen(textColor_);
    p.drawText(titleRectOnScreen(), Qt::AlignHCenter | Qt::AlignTop, shownTitle_);
  }
}

void FlatComboBox::enterEvent(QEnterEvent* event) {
  mouseInside = true;
  QWidget::enterEvent(event);
}

void FlatComboBox::leaveEvent(QEvent* event) {
  mouseInside = false;
  QWidget::leaveEvent(event);
}

void FlatComboBox::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (!isEnabled() || !mouseInside || !menu_) return;
  const QPointF origin = menuOrigin(menu_->sizeHint().width(), width(), height());
  // popup() returns at once; the choice arrives later through the item's triggered signal.
  menu_->popup(mapToGlobal(origin.toPoint()));
}
