#include "CastScreen/CastTrengthenViewController.h"

#include <QKeyEvent>
#include <QVBoxLayout>

#include "JVBasicService/LocalizableManager.h"
#include "Main/DataStaticManager.h"

namespace {
QString text(const char* key) { return LocalizableManager::string(QString::fromLatin1(key)); }
QLabel* label(const char* name, QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setObjectName(QString::fromLatin1(name));
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  return l;
}
}  // namespace

CastTrengthenCell::CastTrengthenCell(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("CastTrengthenCell"));
  selectedIcon = label("selectedIcon", this);
  selectedIcon->setText(QStringLiteral("✓"));
  titleLabel = label("titleLabel", this);
  describeLabel = label("describeLabel", this);
  tipsIcon = label("tipsIcon", this);
  tipsIcon->setText(QStringLiteral("!"));
  tipsLabel = label("tipsLabel", this);
  openSkarvelApp = new QPushButton(this);
  openSkarvelApp->setObjectName(QStringLiteral("openSkarvelApp"));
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
  connect(openSkarvelApp, &QPushButton::clicked, this, [this] {
    if (row_ && row_->customDownHandler) row_->customDownHandler();
  });
}

void CastTrengthenCell::configure(const CastRowItemPtr& row) {
  row_ = row;
  selectedIcon->setVisible(row->isSelected);
  titleLabel->setText(row->title);
  describeLabel->setText(row->describe);
  shadeView->setGeometry(rect());
  const TrengthenType t = row->trengthenType;
  if (t != TrengthenType::none) selectedIcon->hide();
  shadeView->setVisible(t == TrengthenType::cloud || t == TrengthenType::uncollection);
  tipsIcon->setVisible(t == TrengthenType::uncollection);
  tipsLabel->setVisible(t == TrengthenType::install || t == TrengthenType::open || t == TrengthenType::uncollection);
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

void CastTrengthenCell::mousePressEvent(QMouseEvent* event) {
  if (row_ && row_->trengthenType != TrengthenType::cloud && row_->trengthenType != TrengthenType::uncollection &&
      row_->mouseDownHandler) {
    row_->mouseDownHandler();
  }
  QWidget::mousePressEvent(event);
}

CastTrengthenViewController::CastTrengthenViewController(std::shared_ptr<CastTrengthenModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
  setObjectName(QStringLiteral("CastTrengthenViewController"));
  titleLabel = label("titleLabel", this);
  titleLabel->setText(text("cast_mode_title"));
  normalCell = new CastTrengthenCell(this);
  normalCell->setObjectName(QStringLiteral("normalCastCell"));
  trengthenCell = new CastTrengthenCell(this);
  trengthenCell->setObjectName(QStringLiteral("trengthenCastCell"));
  tipsCell = new QWidget(this);
  tipsCell->setObjectName(QStringLiteral("CastTrengthenTipsCell"));
  installBtn = new QPushButton(text("cast_button_installation_tutorial"), tipsCell);
  installBtn->setObjectName(QStringLiteral("installBtn"));
  closeBtn = new QPushButton(QStringLiteral("×"), tipsCell);
  closeBtn->setObjectName(QStringLiteral("closeBtn"));
  auto* tips = new QVBoxLayout(tipsCell);
  tips->addWidget(new QLabel(text("cast_qjtv_install_tips"), tipsCell));
  tips->addWidget(installBtn);
  tips->addWidget(closeBtn, 0, Qt::AlignRight);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(titleLabel);
  layout->addWidget(normalCell);
  layout->addWidget(trengthenCell);
  layout->addWidget(tipsCell);
  layout->addStretch(1);
  connect(installBtn, &QPushButton::clicked, this, [this] {
    DataStaticManager::shared().castTrengthenTipsClick(false);
    if (model_->tipsViewModel->mouseDownHandler) model_->tipsViewModel->mouseDownHandler();
  });
  connect(closeBtn, &QPushButton::clicked, this, [this] {
    DataStaticManager::shared().castTrengthenTipsClick(true);
    if (model_->tipsViewModel->customDownHandler) model_->tipsViewModel->customDownHandler();
  });
  model_->onReload = [this] { reload(); };
  reload();
}

void CastTrengthenViewController::reload() {
  normalCell->configure(model_->normalViewModel);
  trengthenCell->configure(model_->trengthenViewModel);
  tipsCell->setVisible(model_->tipsViewModel->rowHeight > 0);
}

void CastTrengthenViewController::keyPressEvent(QKeyEvent* event) {
  // Escape closes the tips card first.
  if (event->key() == Qt::Key_Escape && tipsCell->isVisible()) {
    model_->closeTips();
    tipsCell->hide();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}
