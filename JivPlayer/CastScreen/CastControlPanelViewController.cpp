/*
 * Builds the panel that is shown during a cast and turns clicks on its buttons into PanelType
 * values for the owner's callback. The device, the cast state and the mode are read from dlna_
 * each time an update method runs, and functions in cast_panel and cast_looks turn them into a
 * look that is applied to the widgets here. Nothing in this code watches dlna_, so the update
 * methods have to be called after a change; viewWillAppear runs them all.
 */
#include "CastScreen/CastControlPanelViewController.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "CastScreen/QjCastColor.h"
#include "JVBasicService/LocalizableManager.h"
#include "JVBasicService/MouseTracker.h"
#include "JVTheme/ThemeColorManager.h"
#include "JVPublic/Common.h"
#include "Main/DataStaticManager.h"

namespace {
QString text(const QString& key) { return LocalizableManager::string(key); }
QString text(const char* key) { return text(QString::fromLatin1(key)); }
// A null key gives a button without text, as the tip's close button needs. The parent owns the
// result.
CastPictureButton* button(const char* name, const char* key, QWidget* parent) {
  auto* b = new CastPictureButton(key ? text(key) : QString(), parent);
  b->setObjectName(QString::fromLatin1(name));
  return b;
}
}  // namespace

CastControlPanelViewController::CastControlPanelViewController(
    CastDlna& dlna, std::function<std::optional<FileKind>()> currentFile, QWidget* parent)
    : QWidget(parent), dlna_(dlna), currentFile_(std::move(currentFile)) {
  // The style sheet below selects the panel by this name, so changing only one of them loses the
  // black background.
  setObjectName(QStringLiteral("CastControlPanelViewController"));
  setAutoFillBackground(true);
  // The QLabel rule reaches the labels below the panel too, so a label that needs another colour
  // carries a sheet of its own, as qjtvCardDecsLabel and castStatuLabel do.
  setStyleSheet(QStringLiteral(
      "#CastControlPanelViewController { background: black; } QLabel { color: white; }"));
  deviceNameLabel = new QLabel(this);
  deviceNameLabel->setObjectName(QStringLiteral("deviceNameLabel"));
  // The name comes from the device, so it must not be interpreted as markup.
  deviceNameLabel->setTextFormat(Qt::PlainText);
  QFont nameFont = deviceNameLabel->font();
  nameFont.setPixelSize(16);
  deviceNameLabel->setFont(nameFont);
  castStatuIcon = new QLabel(this);
  castStatuIcon->setObjectName(QStringLiteral("castStatuIcon"));
  castStatuIcon->setFixedSize(14, 14);
  castStatuLabel = new QLabel(this);
  castStatuLabel->setObjectName(QStringLiteral("castStatuLabel"));
  castHelpButton = button("castHelpButton", "cast_panel_help", this);
  stopCastButton = button("stopCastButton", "cast_panel_stop", this);
  changeCastButton = button("changeCastButton", "cast_panel_change", this);
  refreshButton = button("refreshButton", "cast_panel_refresh", this);
  for (CastPictureButton* b : {stopCastButton, changeCastButton}) {
    b->setFixedSize(96, 32);
    b->setBackgroundPicture(QStringLiteral("cast_panelview_endcastbtn_bg_dark"));
  }
  qjtvCard = new CastPictureLabel(this);
  qjtvCard->setObjectName(QStringLiteral("qjtvCard"));
  qjtvCard->setFixedSize(264, 72);
  qjtvCard->setPicture(QStringLiteral("cast_qjtv_card_background"));
  qjtvCardIconImg = new QLabel(qjtvCard);
  qjtvCardIconImg->setObjectName(QStringLiteral("qjtvCardIconImg"));
  qjtvCardIconImg->setFixedSize(32, 32);
  cast_picture::setLabelPicture(qjtvCardIconImg, QStringLiteral("cast_qjtv_card_icon"));
  qjtvCardNameLabel = new QLabel(text("cast_qjtv_name"), qjtvCard);
  qjtvCardNameLabel->setObjectName(QStringLiteral("qjtvCardNameLabel"));
  qjtvCardDecsLabel = new QLabel(text("cast_panel_qjtv_describe"), qjtvCard);
  qjtvCardDecsLabel->setObjectName(QStringLiteral("qjtvCardDecsLabel"));
  QFont describeFont = qjtvCardDecsLabel->font();
  describeFont.setPixelSize(11);
  qjtvCardDecsLabel->setFont(describeFont);
  qjtvCardDecsLabel->setWordWrap(true);
  qjtvCardDecsLabel->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.4);"));
  qjtvCardInstallBtn = button("qjtvCardInstallBtn", "cast_panel_qjtv_install", qjtvCard);
  qjtvCardInstallBtn->setFixedSize(64, 24);
  qjtvCardInstallBtn->setBackgroundPicture(QStringLiteral("cast_panelview_endcastbtn_bg_hover"));
  auto* cardTexts = new QVBoxLayout;
  cardTexts->setSpacing(2);
  cardTexts->addWidget(qjtvCardNameLabel);
  cardTexts->addWidget(qjtvCardDecsLabel);
  auto* card = new QHBoxLayout(qjtvCard);
  card->setContentsMargins(12, 8, 12, 8);
  card->addWidget(qjtvCardIconImg);
  card->addLayout(cardTexts, 1);
  card->addWidget(qjtvCardInstallBtn);
  trengthenCastBtn = button("trengthenCastBtn", "cast_mode_normal", this);
  trengthenCastBtn->setFixedSize(96, 32);
  trengthenCastBtn->setBackgroundPicture(QStringLiteral("cast_panelview_endcastbtn_bg_dark"));
  trengthenCastTipsView = new CastPictureLabel(this);
  trengthenCastTipsView->setObjectName(QStringLiteral("trengthenCastTipsView"));
  trengthenCastTipsView->setFixedSize(220, 48);
  // The right margin keeps the text clear of the close button: it ends at 220 - 18 = 202, exactly
  // where the 12 wide button starts.
  trengthenCastTipsView->setContentsMargins(10, 6, 18, 0);
  trengthenCastTipsView->setWordWrap(true);
  trengthenCastTipsViewCloseBtn =
      button("trengthenCastTipsViewCloseBtn", nullptr, trengthenCastTipsView);
  trengthenCastTipsViewCloseBtn->setFixedSize(12, 12);
  trengthenCastTipsViewCloseBtn->setIconPicture(QStringLiteral("trengthen_cast_close_normal"));
  trengthenCastTipsViewCloseBtn->move(202, 12);
  trengthenCastTipsView->hide();
  // Hiding the tip does not change the hidden flag of its child, and hoverChanged reads that flag.
  // The two are therefore hidden and shown together everywhere.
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
  // The callback runs first. The state must be written before updateDeviceStatu, which reads it
  // back from dlna_ to choose icon and text; 20000 is a state that the device cells show as
  // connecting.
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

  using cast_looks::PanelButton;
  const std::pair<CastPictureButton*, PanelButton> hovering[] = {
      {castHelpButton, PanelButton::help},
      {trengthenCastTipsViewCloseBtn, PanelButton::tipsClose},
      {refreshButton, PanelButton::refresh},
      {stopCastButton, PanelButton::endCast},
      {changeCastButton, PanelButton::changeCast},
      {trengthenCastBtn, PanelButton::trengthen}};
  for (const auto& [view, kind] : hovering) {
    // A structured binding cannot be captured directly in C++17, so `kind` is copied into the
    // lambda under the same name.
    hovers_.on(view, [this, kind = kind](bool inside) { hoverChanged(kind, inside); });
  }
  cast_picture::observeTheme(this, [this] { updateTheme(); });
  // Sets the first colours and the help picture without waiting for a theme change.
  updateTheme();
}

// Finds the button for `kind`, lets cast_looks::panelHover decide, and applies only the parts of
// the answer that are set, so an absent picture or title colour leaves the button as it is.
void CastControlPanelViewController::hoverChanged(cast_looks::PanelButton kind, bool inside) {
  using cast_looks::PanelButton;
  CastPictureButton* view = nullptr;
  bool visible = true;
  switch (kind) {
    case PanelButton::help:
      view = castHelpButton;
      break;
    case PanelButton::tipsClose:
      view = trengthenCastTipsViewCloseBtn;
      // isHidden() is the button's own flag and stays false when merely a parent is off screen.
      // Only this case and trengthen pass the real flag; the other kinds count as visible.
      visible = !view->isHidden();
      break;
    case PanelButton::refresh:
      view = refreshButton;
      break;
    case PanelButton::endCast:
      view = stopCastButton;
      break;
    case PanelButton::changeCast:
      view = changeCastButton;
      break;
    case PanelButton::trengthen:
      // The button draws its own background.
      view = trengthenCastBtn;
      visible = !view->isHidden();
      break;
  }
  const cast_looks::Hover look = cast_looks::panelHover(kind, inside, visible, QjCastColor::dark());
  if (look.picture) {
    // These two buttons carry their picture as an icon, the others as a background behind their
    // title.
    if (kind == PanelButton::help || kind == PanelButton::tipsClose) {
      view->setIconPicture(*look.picture);
    } else {
      view->setBackgroundPicture(*look.picture);
    }
  }
  // Tests whether a value is present, not whether it is true: absent keeps the colour, true gives
  // the brand colour and false gives white.
  if (look.brandTitle)
    view->setTitleColor(*look.brandTitle ? QjCastColor().brandColor() : QColor(Qt::white));
}

void CastControlPanelViewController::updateTheme() {
  cast_picture::setTextColor(castStatuLabel,
                             ThemeColorManager::color(EnumUiObject(69), EnumShowState(0)));
  // The same picture under every theme, since the panel's background is black in all of them.
  castHelpButton->setIconPicture(QStringLiteral("cast_icon_cast_help_dark"));
}

void CastControlPanelViewController::report(cast_panel::PanelType type) {
  // Until the owner sets the callback, a click reports nothing.
  if (panelViewControllerButtonAction) panelViewControllerButtonAction(type);
}

// Shows the device name and the look of the current cast state. A missing device clears the name.
void CastControlPanelViewController::updateDeviceStatu() {
  const QJUpnpDevicePtr device = dlna_.device();
  deviceNameLabel->setText(device ? device->friendlyName : QString());
  // Hidden before the look is known, so a state without one leaves no refresh button behind. In
  // that case the icon and the status text keep what the last known state gave them.
  refreshButton->hide();
  const auto look =
      cast_panel::statusLook(dlna_.currentCastState(), dlna_.needReCastByResolutionSwitch());
  if (!look) return;
  statusTextOffset = look->textOffset;
  cast_picture::setLabelPicture(castStatuIcon, look->icon);
  castStatuIcon->setVisible(look->iconShown);
  castStatuLabel->setText(text(look->textKey));
  // Written in both cases, because the label keeps its sheet: after a warning, the next ordinary
  // state has to set white again.
  castStatuLabel->setStyleSheet(look->warningColour ? QStringLiteral("color: rgb(245,102,73);")
                                                    : QStringLiteral("color: white;"));
  refreshButton->setVisible(look->reconnectShown);
}

void CastControlPanelViewController::updateTrengthenCastButton() {
  // currentFile_ may be empty, and the choice is then made without a file kind, just as when the
  // function itself returns none.
  const auto b = cast_panel::trengthenButton(dlna_.userTrengthenDLNACastEnable(),
                                             currentFile_ ? currentFile_() : std::nullopt);
  trengthenCastBtn->setText(text(b.titleKey));
  trengthenCastTipsView->setVisible(b.tipShown);
  trengthenCastTipsViewCloseBtn->setVisible(b.tipShown);
  trengthenCastTipsView->setPicture(b.tipImage);
  // The picture's name decides the words: "trengthen_cast_tips_open" gets the trengthen
  // description and any other picture the normal one. A hidden tip has its text cleared.
  trengthenCastTipsView->setText(b.tipShown
                                     ? text(b.tipImage == QLatin1String("trengthen_cast_tips_open")
                                                ? "cast_mode_trengthen_describe"
                                                : "cast_mode_normal_describe")
                                     : QString());
}

void CastControlPanelViewController::setQJTVCardHidden(bool hidden) {
  // `hidden` is only the caller's wish; cast_panel::qjtvCardHidden has the final say.
  qjtvCard->setHidden(cast_panel::qjtvCardHidden(hidden));
}

// Brings the widgets in line with dlna_, so it belongs before each showing of the panel.
void CastControlPanelViewController::viewWillAppear() {
  updateDeviceStatu();
  const QJUpnpDevicePtr device = dlna_.device();
  // With no device the argument is false, the same as for a device that is not a QJTV one.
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
