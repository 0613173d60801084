#include "SidePanels/MoreViewController.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "View/ThemeImages.h"
#include "JVBasicService/LocalizableManager.h"

MoreViewController::MoreViewController(QWidget* parent, MoreTabModel::Hooks hooks)
    : QWidget(parent), model_(std::move(hooks)) {
  ensureThemeImages();
  setObjectName(QStringLiteral("moreTab"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  playLoopModeLabel_ = new QLabel(this);
  playLoopModeLabel_->setObjectName(QStringLiteral("loopModeTitle"));
  column->addWidget(playLoopModeLabel_);
  tableView_ = new QListWidget(this);
  tableView_->setObjectName(QStringLiteral("loopModeList"));
  tableView_->setFrameShape(QFrame::NoFrame);
  tableView_->setIconSize(QSize(14, 14));
  tableView_->setLayoutDirection(Qt::RightToLeft);  // the mark at the row's right end
  tableView_->setFixedHeight(3 * 30);
  column->addWidget(tableView_);
  auto* hardwareRow = new QHBoxLayout;
  hardwareTitleLabel_ = new QLabel(this);
  hardwareTitleLabel_->setObjectName(QStringLiteral("hardwareDecodingTitle"));
  hardwareSwitch_ = new QPushButton(this);
  hardwareSwitch_->setObjectName(QStringLiteral("hardwareDecodingSwitch"));
  hardwareSwitch_->setCheckable(true);
  hardwareSwitch_->setChecked(true);
  hardwareSwitch_->setFixedSize(36, 18);
  hardwareSwitch_->setStyleSheet(
      QStringLiteral("QPushButton { border-radius: 9px; background: rgba(255,255,255,0.2); }"
                     "QPushButton:checked { background: #3F85FF; }"));
  hardwareRow->addWidget(hardwareTitleLabel_, 1);
  hardwareRow->addWidget(hardwareSwitch_);
  column->addLayout(hardwareRow);
  hardwareDescLabel_ = new QLabel(this);
  hardwareDescLabel_->setObjectName(QStringLiteral("hardwareDecodingDesc"));
  hardwareDescLabel_->setWordWrap(true);
  column->addWidget(hardwareDescLabel_);
  column->addStretch(1);

  model_.load();
  connect(tableView_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    const int row = tableView_->row(item);
    tableView_->clearSelection();
    changeLoopMode(row);
  });
  connect(hardwareSwitch_, &QPushButton::toggled, this,
          [this](bool on) { model_.hardwareDecodingSwitched(on); });
  applyLanguage();
}

void MoreViewController::changeLoopMode(int index) {
  if (index == model_.selectIndex) return;
  model_.changeLoopMode(index);
  reloadRows();
}

void MoreViewController::reloadRows() {
  tableView_->clear();
  for (int row = 0; row < static_cast<int>(model_.playLoopModes.size()); ++row) {
    auto* item =
        new QListWidgetItem(LocalizableManager::string(model_.rowTitleKey(row)), tableView_);
    item->setSizeHint(QSize(0, 30));
    item->setToolTip(item->text());
    if (row == model_.selectIndex) {
      item->setIcon(QIcon(theme_ == 1 ? QStringLiteral(":/images/setting_checkmark_light.png")
                                      : QStringLiteral(":/images/setting_checkmark_dark.png")));
    }
  }
}

void MoreViewController::applyLanguage() {
  playLoopModeLabel_->setText(LocalizableManager::string(QStringLiteral("more_loop_mode_title")));
  hardwareTitleLabel_->setText(
      LocalizableManager::string(QStringLiteral("more_hardware_decoding_title")));
  hardwareDescLabel_->setText(
      LocalizableManager::string(QStringLiteral("more_hardware_decoding_desc")));
  reloadRows();
}

void MoreViewController::applyTheme(int theme) {
  theme_ = theme;
  reloadRows();
}
