/*
 * Draws the two cast rows and the tips card, and turns clicks, hover and Escape into calls on the
 * model's handlers. The model's onReload leads to reload(), which hands each cell its row;
 * configure() stores that row, and later presses, button clicks and hover changes are judged by
 * it. Colours and pictures take a separate path: the controller watches the theme and passes each
 * change on to the cells, which do not watch it themselves. Both paths also run once in the
 * controller's constructor, after the widgets exist, so the panel starts filled and coloured.
 */
#include "CastScreen/CastTrengthenViewController.h"

#include <QKeyEvent>
#include <QVBoxLayout>
#include <limits>

#include "CastScreen/CastViewLooks.h"
#include "CastScreen/QjCastColor.h"
#include "JVBasicService/LocalizableManager.h"
#include "JVBasicService/MouseTracker.h"
#include "JVBasicService/ViewLayer.h"
#include "JVTheme/ThemeColorManager.h"
#include "Main/DataStaticManager.h"

namespace {
QString text(const char* key) { return LocalizableManager::string(QString::fromLatin1(key)); }
QLabel* label(const char* name, QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setObjectName(QString::fromLatin1(name));
  // A QLabel would otherwise detect rich text by itself and render markup found in a title or
  // description.
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  return l;
}
}  // namespace

CastTrengthenCell::CastTrengthenCell(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("CastTrengthenCell"));
  selectedIcon = label("selectedIcon", this);
  selectedIcon->setFixedSize(16, 16);
  titleLabel = label("titleLabel", this);
  describeLabel = label("describeLabel", this);
  tipsIcon = label("tipsIcon", this);
  tipsIcon->setFixedSize(14, 14);
  cast_picture::setLabelPicture(tipsIcon, QStringLiteral("cast_trengthen_unsupported"));
  tipsLabel = label("tipsLabel", this);
  openSkarvelApp = new QPushButton(this);
  openSkarvelApp->setObjectName(QStringLiteral("openSkarvelApp"));
  // Created last and left out of the layout, the shade lies above its siblings, and configure()
  // sizes it to the cell. Mouse events pass through it, so presses still arrive at the cell and
  // mousePressEvent() decides by the row's type.
  shadeView = new QWidget(this);
  shadeView->setObjectName(QStringLiteral("shadeView"));
  shadeView->setStyleSheet(QStringLiteral("background: rgba(51,51,51,0.3);"));
  shadeView->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(selectedIcon, 0, Qt::AlignRight);
  layout->addWidget(titleLabel);
  layout->addWidget(describeLabel);
  layout->addWidget(tipsIcon);
  layout->addWidget(tipsLabel);
  layout->addWidget(openSkarvelApp, 0, Qt::AlignLeft);
  // Reads row_ at click time, so after a new configure() the button runs the new row's handler;
  // before the first one it does nothing.
  connect(openSkarvelApp, &QPushButton::clicked, this, [this] {
    if (row_ && row_->customDownHandler) row_->customDownHandler();
  });
  // Without this flag the Window colour that updateTheme() puts in the palette would not be
  // painted.
  setAutoFillBackground(true);
  ViewLayer::of(this).setCornerRadius(4);
  // Rows the user may choose show the brand border under the pointer.
  hovers_.on(this, [this](bool inside) {
    if (!row_ ||
        (row_->trengthenType != TrengthenType::none && row_->trengthenType != TrengthenType::tips))
      return;
    ViewLayer& layer = ViewLayer::of(this);
    if (inside) {
      layer.setCornerRadius(4);
      layer.setBorderColor(QjCastColor().brandColor());
      layer.setBorderWidth(1);
    } else {
      // For a double, min() is the smallest positive normal value, about 2.2e-308, not a negative
      // number. The radius and colour stay as they were set on entry.
      layer.setBorderWidth(std::numeric_limits<double>::min());
    }
  });
  updateTheme();
}

void CastTrengthenCell::updateTheme() {
  const bool dark = QjCastColor::dark();
  // Starts from the present palette, so only the Window role changes.
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, QjCastColor().cellBGColor());
  setPalette(palette);
  // In the light theme 0.2 per channel is 51 of 255 (#333333) for the title, and 1/3 is 85
  // (#555555) for the description.
  cast_picture::setTextColor(titleLabel,
                             dark ? QColor(Qt::white) : QColor::fromRgbF(0.2, 0.2, 0.2));
  cast_picture::setTextColor(
      describeLabel, dark ? QColor(Qt::white) : QColor::fromRgbF(1 / 3.0, 1 / 3.0, 1 / 3.0));
  cast_picture::setLabelPicture(selectedIcon,
                                cast_looks::themed(QStringLiteral("cast_trengthen_using"), dark));
}

// The row must not be null. A cell can be configured again and again, so the parts that depend on
// the type are shown or hidden explicitly; texts of hidden parts may remain from the former row.
void CastTrengthenCell::configure(const CastRowItemPtr& row) {
  row_ = row;
  // The mark ends up visible only on a selected row of type none: a selected row of type open is
  // shown here and hidden again below.
  selectedIcon->setVisible(row->isSelected);
  titleLabel->setText(row->title);
  describeLabel->setText(row->describe);
  shadeView->setGeometry(rect());
  const TrengthenType t = row->trengthenType;
  if (t != TrengthenType::none) selectedIcon->hide();
  // For example, open shows the tips text and the button, uncollection the shade, the tips icon
  // and the text, and cloud the shade alone.
  shadeView->setVisible(t == TrengthenType::cloud || t == TrengthenType::uncollection);
  tipsIcon->setVisible(t == TrengthenType::uncollection);
  tipsLabel->setVisible(t == TrengthenType::install || t == TrengthenType::open ||
                        t == TrengthenType::uncollection);
  openSkarvelApp->setVisible(t == TrengthenType::install || t == TrengthenType::open);
  if (t == TrengthenType::install) {
    tipsLabel->setText(text("cast_trengthen_need_install"));
    openSkarvelApp->setText(text("cast_trengthen_download"));
  } else if (t == TrengthenType::open) {
    tipsLabel->setText(text("cast_trengthen_need_login"));
    openSkarvelApp->setText(text("cast_trengthen_login"));
  } else if (t == TrengthenType::uncollection) {
    tipsLabel->setText(text("cast_trengthen_unsupported"));
    openSkarvelApp->setText(QString());
  }
  if (row->isSelected && t == TrengthenType::none) selectedIcon->show();
}

// Shaded rows (cloud and uncollection) do not run the handler. Rows of type install and open do,
// although they get no hover border.
void CastTrengthenCell::mousePressEvent(QMouseEvent* event) {
  if (row_ && row_->trengthenType != TrengthenType::cloud &&
      row_->trengthenType != TrengthenType::uncollection && row_->mouseDownHandler) {
    row_->mouseDownHandler();
  }
  // The base class ignores the press, so it travels on to the parent widget even when the handler
  // has run.
  QWidget::mousePressEvent(event);
}

// The model must already hold its normal, enhanced and tips rows, because reload() reads them
// before the constructor returns.
CastTrengthenViewController::CastTrengthenViewController(std::shared_ptr<CastTrengthenModel> model,
                                                         QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
  setObjectName(QStringLiteral("CastTrengthenViewController"));
  titleLabel = label("titleLabel", this);
  titleLabel->setText(text("cast_mode_title"));
  normalCell = new CastTrengthenCell(this);
  normalCell->setObjectName(QStringLiteral("normalCastCell"));
  trengthenCell = new CastTrengthenCell(this);
  trengthenCell->setObjectName(QStringLiteral("trengthenCastCell"));
  tipsCell = new CastPictureLabel(this);
  tipsCell->setObjectName(QStringLiteral("CastTrengthenTipsCell"));
  tipsCell->setMinimumHeight(100);
  // The buttons and the text are children of the card, so hiding tipsCell takes them along.
  installBtn = new CastPictureButton(text("cast_button_installation_tutorial"), tipsCell);
  installBtn->setObjectName(QStringLiteral("installBtn"));
  installBtn->setFixedSize(80, 24);
  closeBtn = new CastPictureButton(QString(), tipsCell);
  closeBtn->setObjectName(QStringLiteral("closeBtn"));
  closeBtn->setFixedSize(12, 12);
  auto* tipsText = label("tipsText", tipsCell);
  tipsText->setText(text("cast_qjtv_install_tips"));
  auto* tips = new QVBoxLayout(tipsCell);
  tips->setContentsMargins(12, 8, 8, 10);
  tips->addWidget(closeBtn, 0, Qt::AlignRight);
  tips->addWidget(tipsText);
  tips->addWidget(installBtn);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(titleLabel);
  layout->addWidget(normalCell);
  layout->addWidget(trengthenCell);
  layout->addWidget(tipsCell);
  layout->addStretch(1);
  connect(installBtn, &QPushButton::clicked, this, [this] {
    // The click is reported before the handler runs, and also when no handler is set; false marks
    // the install button, true the close button.
    DataStaticManager::shared().castTrengthenTipsClick(false);
    if (model_->tipsViewModel->mouseDownHandler) model_->tipsViewModel->mouseDownHandler();
  });
  connect(closeBtn, &QPushButton::clicked, this, [this] {
    DataStaticManager::shared().castTrengthenTipsClick(true);
    if (model_->tipsViewModel->customDownHandler) model_->tipsViewModel->customDownHandler();
  });
  // The install button is highlighted under the pointer.
  hovers_.on(installBtn, [this](bool inside) {
    // Keeping the flag, instead of styling the button here, lets a theme change under the pointer
    // preserve the highlight.
    overInstall_ = inside;
    updateTheme();
  });
  cast_picture::observeTheme(this, [this] { updateTheme(); });
  updateTheme();
  model_->onReload = [this] { reload(); };
  reload();
}

void CastTrengthenViewController::updateTheme() {
  const bool dark = QjCastColor::dark();
  cast_picture::setTextColor(titleLabel,
                             ThemeColorManager::color(EnumUiObject(48), EnumShowState(0)));
  // The tips card takes the picture of the other theme, so that it stands out.
  tipsCell->setPicture(dark ? QStringLiteral("CastTrengthenTipsCell_BG_light")
                            : QStringLiteral("CastTrengthenTipsCell_BG_dark"));
  installBtn->setBackgroundPicture(
      cast_looks::themed(QStringLiteral("CastTrengthenTipsCell_install"), dark));
  // An alpha of 220 of 255 is about 86% opaque, so the title brightens to full white under the
  // pointer.
  installBtn->setTitleColor(overInstall_ ? QColor(Qt::white) : QColor(255, 255, 255, 220));
  installBtn->setUnderline(overInstall_);
  closeBtn->setIconPicture(dark ? QStringLiteral("trengthen_cast_close_hover")
                                : QStringLiteral("trengthen_cast_close_normal"));
  normalCell->updateTheme();
  trengthenCell->updateTheme();
}

// Reads the model's current row pointers each time, so rows that were replaced by new objects are
// picked up too.
void CastTrengthenViewController::reload() {
  normalCell->configure(model_->normalViewModel);
  trengthenCell->configure(model_->trengthenViewModel);
  // A row height of 0 hides the card; a later reload with a positive height brings it back.
  tipsCell->setVisible(model_->tipsViewModel->rowHeight > 0);
}

void CastTrengthenViewController::keyPressEvent(QKeyEvent* event) {
  // Escape closes the tips card first.
  if (event->key() == Qt::Key_Escape && tipsCell->isVisible()) {
    model_->closeTips();
    // Hidden directly as well, so the card goes away whether or not closeTips() leads to a reload.
    tipsCell->hide();
    // Accepting keeps this Escape from the parent. With the card gone, the next one goes to the
    // base class and can travel on.
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}
