#include "CastScreen/CastControlPanelViewController.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "JVBasicService/LocalizableManager.h"
#include "JVPublic/Common.h"
#include "Main/DataStaticManager.h"

namespace {
QString text(const QString& key) { return LocalizableManager::string(key); }
QString text(const char* key) { return text(QString::fromLatin1(key)); }
QPushButton* button(const char* name, const char* key, QWidget* parent) {
  auto* b = new QPushButton(text(key), parent);
  b->setObjectName(QString::fromLatin1(name));
  return b;
}
}  // namespace

CastControlPanelViewController::CastControlPanelViewController(CastDlna& dlna,
                                                               std::function<std::optional<FileKind>()> currentFile,
                                                               QWidget* parent)
    : QWidget(parent), dlna_(dlna), currentFile_(std::move(currentFile)) {
  setObjectName(QStringLiteral("CastControlPanelViewController"));
  setAutoFillBackground(true);
  setStyleSheet(QStringLiteral("#CastControlPanelViewController { background: black; } QLabel { color: white; }"));
  deviceNameLabel = new QLabel(this);
  deviceNameLabel->setObjectName(QStringLiteral("deviceNameLabel"));
  deviceNameLabel->setTextFormat(Qt::PlainText);
  castStatuIcon = new QLabel(this);
  castStatuIcon->setObjectName(QStringLiteral("castStatuIcon"));
  castStatuLabel = new QLabel(this);
  castStatuLabel->setObjectName(QStringLiteral("castStatuLabel"));
  castHelpButton = button("castHelpButton", "cast_panel_help", this);
  stopCastButton = button("stopCastButton", "cast_panel_stop", this);
  changeCastButton = button("changeCastButton", "cast_panel_change", this);
  refreshButton = button("refreshButton", "cast_panel_refresh", this);
  qjtvCard = new QWidget(this);
  qjtvCard->setObjectName(QStringLiteral("qjtvCard"));
  qjtvCardDecsLabel = new QLabel(text("cast_panel_qjtv_describe"), qjtvCard);
  qjtvCardDecsLabel->setObjectName(QStringLiteral("qjtvCardDecsLabel"));
  qjtvCardDecsLabel->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.4);"));
  qjtvCardInstallBtn = button("qjtvCardInstallBtn", "cast_panel_qjtv_install", qjtvCard);
  auto* card = new QHBoxLayout(qjtvCard);
  card->addWidget(new QLabel(text("cast_qjtv_name"), qjtvCard));
  card->addWidget(qjtvCardDecsLabel, 1);
  card->addWidget(qjtvCardInstallBtn);
  trengthenCastBtn = button("trengthenCastBtn", "cast_mode_normal", this);
  trengthenCastTipsView = new QLabel(this);
  trengthenCastTipsView->setObjectName(QStringLiteral("trengthenCastTipsView"));
  trengthenCastTipsViewCloseBtn = new QPushButton(QStringLiteral("×"), this);
  trengthenCastTipsViewCloseBtn->setObjectName(QStringLiteral("trengthenCastTipsViewCloseBtn"));
  trengthenCastTipsView->hide();
  trengthenCastTipsViewCloseBtn->hide();

  auto* status = new QHBoxLayout;
  status->addStretch(1);
  status->addWidget(castStatuIcon);
  status->addWidget(castStatuLabel);
  status->addWidget(refreshButton);
  status->addStretch(1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(stopCastButton);
  buttons->addWidget(changeCastButton);
  buttons->addWidget(trengthenCastBtn);
  buttons->addStretch(1);
  auto* tip = new QHBoxLayout;
  tip->addStretch(1);
  tip->addWidget(trengthenCastTipsView);
  tip->addWidget(trengthenCastTipsViewCloseBtn);
  tip->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(castHelpButton, 0, Qt::AlignRight);
  layout->addStretch(1);
  layout->addWidget(deviceNameLabel, 0, Qt::AlignHCenter);
  layout->addLayout(status);
  layout->addLayout(buttons);
  layout->addLayout(tip);
  layout->addStretch(1);
  layout->addWidget(qjtvCard, 0, Qt::AlignHCenter);

  using cast_panel::PanelType;
  connect(castHelpButton, &QPushButton::clicked, this, [this] { report(PanelType::help); });
  connect(stopCastButton, &QPushButton::clicked, this, [this] { report(PanelType::stop); });
  connect(changeCastButton, &QPushButton::clicked, this, [this] {
    report(PanelType::change);
    Common::log(QStringLiteral("更换设备"));
  });
  connect(refreshButton, &QPushButton::clicked, this, [this] {
    report(PanelType::refresh);
    dlna_.setCurrentCastState(20000);
    updateDeviceStatu();
  });
  connect(qjtvCardInstallBtn, &QPushButton::clicked, this, [this] { report(PanelType::install); });
  connect(trengthenCastBtn, &QPushButton::clicked, this, [this] {
    DataStaticManager::shared().projectDeviceNum();
    report(PanelType::trengthen);
  });
  connect(trengthenCastTipsViewCloseBtn, &QPushButton::clicked, this, [this] {
    trengthenCastTipsView->hide();
    trengthenCastTipsViewCloseBtn->hide();
  });
}

void CastControlPanelViewController::report(cast_panel::PanelType type) {
  if (panelViewControllerButtonAction) panelViewControllerButtonAction(type);
}

void CastControlPanelViewController::updateDeviceStatu() {
  const QJUpnpDevicePtr device = dlna_.device();
  deviceNameLabel->setText(device ? device->friendlyName : QString());
  refreshButton->hide();
  const auto look = cast_panel::statusLook(dlna_.currentCastState(), dlna_.needReCastByResolutionSwitch());
  if (!look) return;
  statusTextOffset = look->textOffset;
  castStatuIcon->setObjectName(QStringLiteral("castStatuIcon"));
  castStatuIcon->setProperty("imageName", look->icon);
  castStatuIcon->setVisible(look->iconShown);
  castStatuLabel->setText(text(look->textKey));
  castStatuLabel->setStyleSheet(look->warningColour ? QStringLiteral("color: rgb(245,102,73);")
                                                    : QStringLiteral("color: white;"));
  refreshButton->setVisible(look->reconnectShown);
}

void CastControlPanelViewController::updateTrengthenCastButton() {
  const auto b = cast_panel::trengthenButton(dlna_.userTrengthenDLNACastEnable(),
                                             currentFile_ ? currentFile_() : std::nullopt);
  trengthenCastBtn->setText(text(b.titleKey));
  trengthenCastTipsView->setVisible(b.tipShown);
  trengthenCastTipsViewCloseBtn->setVisible(b.tipShown);
  trengthenCastTipsView->setProperty("imageName", b.tipImage);
  trengthenCastTipsView->setText(b.tipShown ? text(b.tipImage == QLatin1String("trengthen_cast_tips_open")
                                                       ? "cast_mode_trengthen_describe"
                                                       : "cast_mode_normal_describe")
                                            : QString());
}

void CastControlPanelViewController::setQJTVCardHidden(bool hidden) { qjtvCard->setHidden(cast_panel::qjtvCardHidden(hidden)); }

void CastControlPanelViewController::viewWillAppear() {
  updateDeviceStatu();
  const QJUpnpDevicePtr device = dlna_.device();
  setQJTVCardHidden(device && device->isQJTV);
  updateTrengthenCastButton();
}

void CastControlPanelViewController::keyPressEvent(QKeyEvent* event) {
  // Escape closes the tip first when it shows.
  if (event->key() == Qt::Key_Escape && trengthenCastTipsView->isVisible()) {
    trengthenCastTipsView->hide();
    trengthenCastTipsViewCloseBtn->hide();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}
