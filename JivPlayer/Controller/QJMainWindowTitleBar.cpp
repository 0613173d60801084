// The main window's top bar, theme and language: the bar along the video's
// top edge holds the title and the title-bar tools (the desktop keeps its
// own decorations), the theme re-applies the window's images and colours,
// and a language switch rewrites the fixed texts.
#include <QApplication>
#include <QPalette>
#include <QStyle>

#include "Controller/QJMainWindowController.h"
#include "View/ControlWidgets.h"
#include "SidePanels/SidePanels.h"
#include "Controller/PlaybackController.h"
#include "View/HoverButton.h"
#include "Controller/TopBar.h"
#include "Controller/RendererMenu.h"
#include "Controller/PlayerEngine.h"
#include "Controller/RecentOpenFileView.h"
#include "View/ThemeImages.h"
#include "JVBasicService/LocalizableManager.h"
#include "JVTheme/ThemeColorManager.h"
#include "Thumbnail/ThumbnailManager.h"
#include "JVPlayerCore/PlayerContext.h"

namespace {
QString L(const char* key) { return LocalizableManager::string(QString::fromLatin1(key)); }
}  // namespace

QWidget* QJMainWindowController::titleBar() const { return titlebarView; }

void QJMainWindowController::addButtonToTitleBar() {
  if (titlebarView) return;
  titlebarView = new TopBar(centralWidget());
  titlebarView->adoptToolbar(titleToolbarView);
  titlebarView->setTitle(windowTitle());
  // It shows with the control bars, over the video.
  titlebarView->hide();
  addRenameButtonToTitleBar();
  updateTitleTextFieldFrame();
  tokens_.push_back(jv::NotificationCenter::defaultCenter().addObserver(
      ThemeColorManager::themeChangedNotification,
      [this](const jv::Notification&) { updateTheme(); }));
}

void QJMainWindowController::setTitle(const QString& title) {
  setWindowTitle(title);
  if (titlebarView) titlebarView->setTitle(title);
  updateTitleTextFieldFrame();
}

void QJMainWindowController::changeTitleBarColor(bool mediaOpen) {
  if (titlebarView) titlebarView->changeTitleBarColor(mediaOpen ? 1 : 0);
}

void QJMainWindowController::updateTitleTextFieldFrame() {
  if (!titlebarView || !centralWidget()) return;
  titlebarView->updateTitleTextFieldFrame(centralWidget()->width());
  updateRenameButtonToTitleBar();
}

void QJMainWindowController::updateTheme() {
  // The images of the buttons; the play button's follows the engine state.
  forwardButton->setThemeImage(69, 0);
  backwardButton->setThemeImage(70, 0);
  if (!playback->bisSliecne) voiceControlButton->setThemeImage(11, 0);
  playerButton->setThemeImage(topbar::playerButtonImage(engine_->state()), 0);
  // The bars' panels follow the appearance, so that the themed images and
  // texts on them (dark ones in the light appearance) stand out.
  if (const std::optional<bool> dark =
          topbar::darkPalette(ThemeColorManager::shard().appTheme.rawValue())) {
    controlFloatingView->setDark(*dark);
    bottomControlView->setBarDark(*dark);
  }
  // The time labels and the notices read in theme colour 11 on colour 40.
  const QColor text = ThemeColorManager::color(EnumUiObject(11), EnumShowState::normal);
  for (QLabel* label : {timeTextField, remainTimeTextField, mousePointTimeView}) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, text);
    label->setPalette(palette);
  }
  const QColor notice = ThemeColorManager::color(EnumUiObject(40), EnumShowState::normal);
  playPositionInfoView->setStyleSheet(
      QStringLiteral("background: %1; color: %2")
          .arg(notice.name(QColor::HexArgb), text.name(QColor::HexArgb)));
  const QColor video = ThemeColorManager::color(EnumUiObject(1), EnumShowState::normal);
  playerView->setStyleSheet(QStringLiteral("background: %1").arg(video.name(QColor::HexArgb)));
  const qint64 state = engine_->state();
  changeTitleBarColor(state != PlayerContext::State::ready &&
                      state != PlayerContext::State::closing);
  renderClarityAndSpeedButton();
  updateTipAppearance(text, notice);
  progressSlider->update();
  voiceSlider->update();
  updateToolBarTheme();
  for (QObject* child :
       recentFileContainterView ? recentFileContainterView->children() : QObjectList()) {
    if (auto* row = dynamic_cast<RecentOpenFileView*>(child)) row->updateTheme();
  }
  ThumbnailManager::shard().updateTheme();
  setMaterial();
  // The title's room once the tools took their new look.
  QPointer<QJMainWindowController> self(this);
  scheduler_->schedule(100, [self] {
    if (self) self->updateTitleTextFieldFrame();
  });
}

void QJMainWindowController::setMaterial() {
  const std::optional<bool> dark =
      topbar::darkPalette(ThemeColorManager::shard().appTheme.rawValue());
  if (!dark) return;
  QPalette palette = style()->standardPalette();
  if (*dark) {
    palette.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    palette.setColor(QPalette::WindowText, QColor(0xC6, 0xC6, 0xC6));
    palette.setColor(QPalette::Base, QColor(0x18, 0x18, 0x18));
    palette.setColor(QPalette::Text, QColor(0xC6, 0xC6, 0xC6));
    palette.setColor(QPalette::Button, QColor(0x2A, 0x2A, 0x2A));
    palette.setColor(QPalette::ButtonText, QColor(0xC6, 0xC6, 0xC6));
  }
  setPalette(palette);
  // The window's own background under the start screen and the bars: the
  // dark look's near-black, or the light appearance's window colour.
  if (QWidget* content = centralWidget()) {
    const QColor background = *dark ? QColor(0x10, 0x10, 0x10) : palette.color(QPalette::Window);
    const QColor text = *dark ? QColor(0xC6, 0xC6, 0xC6) : palette.color(QPalette::WindowText);
    content->setStyleSheet(
        QStringLiteral("background: %1; color: %2").arg(background.name(), text.name()));
  }
}

void QJMainWindowController::initLocalizable() {
  LocalizableManager& manager = LocalizableManager::shareInstance();
  manager.initUserLanguage();
  manager.setTableName(QString::fromLatin1(LanguageTableName));
}

void QJMainWindowController::updateLocalizableText() {
  clarityButton->setText(L("player_control_resolution_original"));
  if (rendererMenu) rendererMenu->updateLocalizableText();
  if (const SidePanels* panels = sidePanels()) {
    panels->settingController->updateLocalizableText();
    if (panels->filterViewController) panels->filterViewController->applyLanguage();
  }
}

void QJMainWindowController::updateLanguage() {
  updateLocalizableText();
  updatePrivilegeView();
  // Tool tips are fixed texts too.
  playerButton->setToolTip(L(PlaybackController::isPlayingState(engine_->state())
                                 ? "player_control_tool_tip_pause"
                                 : "player_control_tool_tip_play"));
  voiceControlButton->setToolTip(L(playback->bisSliecne ? "player_control_tool_tip_mute_cancel"
                                                        : "player_control_tool_tip_mute"));
  pipButton->setToolTip(L("player_control_tool_tip_pip"));
  castButton->setToolTip(L("player_control_tool_tip_cast"));
  clarityButton->setToolTip(L("player_resolution_tips"));
  videoSpeedButton->setToolTip(L("player_playspeed_tips"));
}
