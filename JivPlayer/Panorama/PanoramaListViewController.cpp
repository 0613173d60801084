/*
 * Draws PanoramaPicker's entries and looks as a grid of six cells and feeds the mouse back to it.
 * A cell's enter, leave or press event changes the picker's state first and then redraws the grid
 * through refreshCells, so the rules for selection stay out of the widgets. A theme change
 * restyles the panel and reloads the stored mode through initData. The constructor ends with that
 * same path, so the labels and cells must exist by then.
 */
#include "Panorama/PanoramaListViewController.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPixmap>

#include "JVBasicService/LocalizedString.h"
#include "JVTheme/ThemeColorManager.h"
#include "Setting/SettingService.h"

namespace {
QColor themeColor(int object, int state) {
  return ThemeColorManager::color(static_cast<EnumUiObject>(object),
                                  static_cast<EnumShowState>(state));
}
QString cssColor(const QColor& c) { return c.name(QColor::HexArgb); }
constexpr int kGridTop = 72;
}  // namespace

PanoramaListViewController::PanoramaListViewController(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("panoramaListView"));
  setAttribute(Qt::WA_StyledBackground, true);
  resize(kWidth, 572);
  titleLabel = new QLabel(this);
  titleLabel->setObjectName(QStringLiteral("panoramaTitle"));
  titleLabel->setAlignment(Qt::AlignCenter);
  horizonalLine = new QWidget(this);
  horizonalLine->setAttribute(Qt::WA_StyledBackground, true);
  // Cells fill row by row: index 3 has column 1 and row 1, so it sits at x = 20 + 102 = 122, y =
  // 72 + 100 = 172. The panel is their Qt parent and deletes them; `cells` just points at them.
  for (int i = 0; i < 6; ++i) {
    auto* cell = new PanoramaItemBgView(i, *this, this);
    cell->setGeometry(20 + (i % PanoramaPicker::kColumns) * kItemSize.width(),
                      kGridTop + (i / PanoramaPicker::kColumns) * kItemSize.height(),
                      kItemSize.width(), kItemSize.height());
    cells.push_back(cell);
  }
  placeTitle(PanoramaPicker::titleTop(false));
  // The callback captures `this`, so the token is kept for the destructor to hand back; otherwise
  // a later theme change would call into a deleted panel.
  themeToken_ = jv::NotificationCenter::defaultCenter().addObserver(
      ThemeColorManager::themeChangedNotification,
      [this](const jv::Notification&) { themeChangedNotify(); });
  themeChangedNotify();
}

PanoramaListViewController::~PanoramaListViewController() {
  jv::NotificationCenter::defaultCenter().removeObserver(themeToken_);
}

// `top` is the label's vertical centre: 32 puts the label at y 20 to 44 and the line at y 52.
void PanoramaListViewController::placeTitle(int top) {
  titleLabel->setGeometry(0, top - 12, kWidth, 24);
  horizonalLine->setGeometry(20, top + 20, kWidth - 40, 1);
}

void PanoramaListViewController::initData() {
  picker.initData(SettingService::panoramaMode());
  refreshCells();
}

void PanoramaListViewController::showSelection(VRMode mode) {
  picker.showSelection(mode);
  refreshCells();
}

void PanoramaListViewController::themeChangedNotify() {
  setStyleSheet(
      QStringLiteral("#panoramaListView { background: %1; }").arg(cssColor(themeColor(57, 0))));
  horizonalLine->setStyleSheet(QStringLiteral("background: %1;").arg(cssColor(themeColor(18, 0))));
  titleLabel->setText(LocalizedString::panorama_picker_title());
  titleLabel->setStyleSheet(QStringLiteral("color: %1; font-size: 14px; background: transparent;")
                                .arg(cssColor(themeColor(48, 0))));
  // Cell colours are written into style sheets when a cell is drawn, so the grid needs a redraw to
  // take the new theme.
  initData();
}

void PanoramaListViewController::enterFullScreen() { placeTitle(PanoramaPicker::titleTop(true)); }
void PanoramaListViewController::exitFullScreen() { placeTitle(PanoramaPicker::titleTop(false)); }

void PanoramaListViewController::refreshCells() {
  // Stops at the shorter list, so nothing is drawn before the entries are loaded; a missing look
  // counts as 0.
  for (std::size_t i = 0; i < cells.size() && i < picker.datas.size(); ++i) {
    cells[i]->show(picker.datas[i], i < picker.looks.size() ? picker.looks[i] : 0);
  }
}

PanoramaItemBgView::PanoramaItemBgView(int index, PanoramaListViewController& panel,
                                       QWidget* parent)
    : QWidget(parent), index_(index), panel_(panel) {
  setObjectName(QStringLiteral("panoramaCell%1").arg(index));
  iconImageView = new QLabel(this);
  iconImageView->setGeometry(11, 8, 80, 60);
  iconImageView->setAlignment(Qt::AlignCenter);
  nameLabel = new QLabel(this);
  nameLabel->setGeometry(0, 72, 102, 20);
  nameLabel->setAlignment(Qt::AlignCenter);
}

// Hides QWidget::show(), so showing the widget itself through this type needs the qualified name.
void PanoramaItemBgView::show(const PanoramaModel& model, int newLook) {
  const QString name = panorama_mode::name(model.mode);
  nameLabel->setText(name);
  // Returning early keeps the placeholder free of a frame, whatever look it is given.
  if (name.isEmpty()) {
    iconImageView->clear();
    iconImageView->setStyleSheet(QString());
    return;
  }
  look = newLook;
  // Looks 1 and 2 share one name colour; the border width tells them apart.
  nameLabel->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; background: transparent;")
                               .arg(cssColor(themeColor(49, look == 0 ? 0 : 1))));
  const QImage image = ThemeColorManager::image(
      static_cast<EnumImage>(panorama_mode::imageNumber(model.mode)), EnumShowState::normal);
  if (!image.isNull())
    iconImageView->setPixmap(QPixmap::fromImage(image).scaled(
        iconImageView->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
  const int border = look == 2 ? 2 : (look == 1 ? 1 : 0);
  // The frame stands where the picture is; without a picture the cell's
  // area is a plain dark tile so that the frame has something to surround.
  iconImageView->setStyleSheet(
      QStringLiteral(
          "border-radius: 3px; background: rgba(255, 255, 255, 20); border: %1px solid %2;")
          .arg(border)
          .arg(border ? QStringLiteral("rgb(72, 165, 255)") : QStringLiteral("transparent")));
}

void PanoramaItemBgView::enterEvent(QEnterEvent*) {
  panel_.picker.mouseEntered(index_);
  // Entering one cell can clear the hover look of another, so the whole grid is redrawn.
  panel_.refreshCells();
}

void PanoramaItemBgView::leaveEvent(QEvent*) {
  panel_.picker.mouseExited();
  panel_.refreshCells();
}

void PanoramaItemBgView::mousePressEvent(QMouseEvent* event) {
  // Accepting stops Qt from passing the press on to the parent panel, over the placeholder too.
  event->accept();
  panel_.picker.mouseDown(index_);
  panel_.refreshCells();
}
