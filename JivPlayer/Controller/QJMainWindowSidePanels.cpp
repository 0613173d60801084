// The main window's side panels and the clicks on the video that close
// them: the panels' rules live in SidePanels, the click rules in
// video_click; here they meet the window's widgets.
#include <QCursor>
#include <QScreen>

#include "Subtitle/SubtitleManager.h"
#include "Controller/PanoramaListViewController.h"
#include "Controller/QJMainWindowController.h"
#include "View/ControlWidgets.h"
#include "Controller/SidePanels.h"
#include "Controller/PointerControl.h"
#include "Controller/PlaybackController.h"
#include "PlayList/PlaylistView.h"
#include "Controller/CastServicesList.h"
#include "Controller/PlayerEngine.h"
#include "Main/MainMenuRules.h"
#include "Controller/VideoClick.h"
#include "Controller/VideoViewController.h"
#include "JVTheme/ThemeColorManager.h"
#include "Main/DataStaticManager.h"
#include "Main/ShellNotifications.h"
#include "platform/orbplayer/OrbConfigId.h"

namespace {
// The pointer's last event reached the button.
bool eventOnButton(const QWidget* button) { return button->underMouse(); }
// The pointer rests on the button now.
bool pointerOnButton(const QWidget* button) {
  return button->rect().contains(button->mapFromGlobal(QCursor::pos()));
}
void applyLook(QJNSZMButton* button, int image, std::optional<int> look) {
  if (button && look) button->setThemeImage(image, *look);
}
}  // namespace

class QJMainWindowController::PanelPorts : public SidePanels::Host {
 public:
  explicit PanelPorts(QJMainWindowController& w) : w_(w) {}
  QSize windowSize() const override { return w_.centralWidget()->size(); }
  void showTheButtomView() override { w_.playback->showTheButtomView(); }
  void checkResignFirstResponder() override { w_.checkResignFirstResponder(); }
  void checkToResetTimer() override { w_.checkToResetTimer(); }
  void updateSettingButtonState() override { w_.updateSettingButtonState(); }
  void updateCastListButtonState() override { w_.updateCastListButtonState(); }
  void navigationRightButtonsEnable(bool enable) override {
    w_.navigationRightButtonsEnable(enable);
  }
  void showPlaylistView() override {
    if (w_.playlistView) w_.playlistView->show();
  }

 private:
  QJMainWindowController& w_;
};

void QJMainWindowController::initSidePanels() {
  if (sidePanels) return;
  panelPorts_ = std::make_shared<PanelPorts>(*this);
  sidePanels = std::make_unique<SidePanels>(*centralWidget(), *panelPorts_, *scheduler_);
  sidePanels->settingController->loadSubtitle = [this](const QString& path) {
    // The subtitle file is added to the media and shown.
    engine_->setConfig(OrbConfigId::subtitleFile, path);
  };
  SettingViewController& setting = *sidePanels->settingController;
  // The tabs reach the engine this window drives.
  auto getConfig = [this](qint64 id) { return engine_->getConfig(id); };
  auto setConfig = [this](qint64 id, const QString& value) {
    return engine_->setConfig(id, value);
  };
  setting.hooks().getConfig = setting.hooks().audio.getConfig = setting.hooks().video.getConfig =
      getConfig;
  setting.hooks().setConfig = setting.hooks().audio.setConfig = setting.hooks().more.setConfig =
      setting.hooks().video.setConfig = setConfig;
  setting.hooks().video.videoWidth = [this] { return engine_->videoWidth(); };
  setting.hooks().video.videoHeight = [this] { return engine_->videoHeight(); };
  setting.hooks().openSubtitleFile = [this] { clickOpenSubtitleAction(); };
  // Each new file starts at the subtitle layer's standard size.
  setting.hooks().resetSubtitleSize = [] { SubtitleManager::shard().setSize(50); };
  setting.hooks().subtitleResultTip = [this](const QString& text) {
    playback->setLeftTopLabelShow(true, 3, text);
  };
  // The video tab reshapes this window.
  VideoTabModel::Hooks& video = setting.videoHooks();
  video.windowFrame = [this] { return QRectF(geometry()); };
  // The turned shape, shrunk until the frame fits the screen, centred where
  // the model put it and kept inside the screen.
  video.setWindowFrame = [this](const QRectF& frame) {
    if (!screen()) return setGeometry(frame.toAlignedRect());
    const QRect available = screen()->availableGeometry();
    const QMargins decorations = main_menu::decorationsOf(frameGeometry(), geometry());
    QRectF fitted(QPointF(), main_menu::shrinkToRoom(
                                 frame.size(), main_menu::contentRoom(available, decorations)));
    fitted.moveCenter(frame.center());
    const QRect whole(qRound(fitted.x()), qRound(fitted.y()), int(fitted.width()),
                      int(fitted.height()));
    setGeometry(main_menu::keepFrameInside(whole, decorations, available));
  };
  video.isFullScreen = [this] { return isInFullScreenMode(); };
  video.screenVisibleArea = [this]() -> std::optional<QRectF> {
    if (!screen()) return std::nullopt;
    return QRectF(screen()->availableGeometry());
  };
  // A renderer switch reopens the same file with its settings kept, so its
  // play start resets nothing. Its play start is posted after the open and
  // may arrive after the switch has already ended (the first frame came
  // first): then the switch's end leaves word to skip it.
  struct SwitchStart {
    bool lastStartDuringSwitch = false;
    bool skipNextStart = false;
  };
  auto switchStart = std::make_shared<SwitchStart>();
  playback->rendererSwitchEnded = [this, switchStart] {
    if (!switchStart->lastStartDuringSwitch) switchStart->skipNextStart = true;
    switchStart->lastStartDuringSwitch = false;
    if (!sidePanels) return;
    if (VideoViewController* tab = sidePanels->settingController->videoViewController())
      tab->rendererSwitchEnded();
  };
  // The tabs' tips and the audio tab's unsilencing go through the window.
  setting.hooks().audio.showTip = [this] { playback->setLeftTopLabelShow(true, 4); };
  setting.hooks().audio.isSilenced = [this] { return playback->bisSliecne; };
  setting.hooks().audio.unsilence = [this] { playback->updateVoiceMute(); };
  setting.hooks().more.showTip = [this](int tip) { playback->setLeftTopLabelShow(true, tip); };
  FilterViewController::windowHooks().showTip = [this](const QString& text) {
    playback->setLeftTopLabelShow(true, 9, text);
  };
  auto& center = jv::NotificationCenter::defaultCenter();
  tokens_.push_back(center.addObserver(QString::fromLatin1(ShellNotifications::playStart),
                                       [this, switchStart](const jv::Notification&) {
                                         const bool switching = playback->isChangingRenderer;
                                         const bool skip = switching || switchStart->skipNextStart;
                                         switchStart->lastStartDuringSwitch = switching;
                                         switchStart->skipNextStart = false;
                                         if (!sidePanels || skip) return;
                                         sidePanels->settingController->resetData();
                                         sidePanels->settingController->updateUIElementState(true);
                                         sidePanels->settingController->beginHandleSubtitle();
                                       }));
  tokens_.push_back(center.addObserver(
      ThemeColorManager::themeChangedNotification, [this](const jv::Notification&) {
        if (!sidePanels) return;
        const int theme = ThemeColorManager::shard().appTheme.rawValue();
        sidePanels->settingController->applyTheme(theme);
        if (sidePanels->filterViewController) {
          sidePanels->filterViewController->applyTheme();
        }
      }));
}

void QJMainWindowController::doExpandFilter(bool hide) {
  if (sidePanels) sidePanels->doExpandFilter(hide);
}

FilterViewController* QJMainWindowController::filterViewController() const {
  return sidePanels ? sidePanels->filterViewController : nullptr;
}

void QJMainWindowController::sidePanelsFullScreen(bool entering) {
  if (!sidePanels) return;
  if (entering) {
    sidePanels->settingController->enterFullScreen();
    if (sidePanels->filterViewController) sidePanels->filterViewController->enterFullScreen();
  } else {
    sidePanels->settingController->exitFullScreen();
    if (sidePanels->filterViewController) sidePanels->filterViewController->exitFullScreen();
  }
}

void QJMainWindowController::changeRenderer(const QString& title) {
  playback->orbPlayerSetPlayNeedCompleteConfig();
  playback->updateRenderer(title);
  DataStaticManager::shared().selectRenderer();
}

void QJMainWindowController::doExpandSetting() {
  if (sidePanels) sidePanels->doExpandSetting();
}

void QJMainWindowController::doExpandCast(bool hide) {
  if (sidePanels) sidePanels->doExpandCast(hide);
}

void QJMainWindowController::doExpandTrengthenCast(bool hide) {
  if (sidePanels) sidePanels->doExpandTrengthenCast(hide);
}

void QJMainWindowController::hiddenAllSideView() {
  if (sidePanels) sidePanels->hiddenAllSideView();
}

void QJMainWindowController::updateSettingWithIsHidden(bool hide, bool animated) {
  if (sidePanels) sidePanels->updateSettingWithIsHidden(hide, animated);
}

bool QJMainWindowController::checkHasExpandSideView() const {
  return sidePanels && sidePanels->checkHasExpandSideView();
}

void QJMainWindowController::updateSettingButtonState() {
  if (!sidePanels) return;
  const bool shown =
      side_panel::showsInside(centralWidget()->width(), sidePanels->settingController->x());
  applyLook(
      settingButton, 42,
      side_panel::buttonLook(shown, eventOnButton(settingButton), pointerOnButton(settingButton)));
}

void QJMainWindowController::updateCastListButtonState() {
  if (!sidePanels || !castDevicesListVC) return;
  const bool shown =
      side_panel::showsInside(centralWidget()->width(), sidePanels->castDevicesListView->x());
  applyLook(castButton, 71,
            side_panel::buttonLook(shown, eventOnButton(castButton), pointerOnButton(castButton)));
}

void QJMainWindowController::updateMiniButtonState() {
  applyLook(pipButton, 41,
            side_panel::buttonLook(playback->isInMiniMode, eventOnButton(pipButton),
                                   pointerOnButton(pipButton)));
}

void QJMainWindowController::updateToolBarTheme() {
  applyLook(settingButton, 42, side_panel::themeLook(pointerOnButton(settingButton)));
  applyLook(pipButton, 41, side_panel::themeLook(pointerOnButton(pipButton)));
  applyLook(castButton, 71, side_panel::themeLook(pointerOnButton(castButton)));
  updateWindowFrontButton();
  updateWindowSizeButton(0);
}

void QJMainWindowController::navigationRightButtonsEnable(bool enable) {
  frontButton->setEnabled(enable);
  windowSizeButton->setEnabled(enable);
}

void QJMainWindowController::customviewMouseDownNotify(const jv::Notification& note) {
  // Positions are the content's (below the menu bar). The floating bar's
  // own presses carry none: they are on it.
  if (note.object.typeId() != QMetaType::QPointF) return;
  lastClickPoint = note.object.toPointF();
  QWidget* content = centralWidget();
  const QRectF bar =
      controlFloatingView->isVisible()
          ? QRectF(controlFloatingView->mapTo(content, QPoint(0, 0)), controlFloatingView->size())
          : QRectF();
  if (!video_click::clickActs(lastClickPoint, content->size(), bar)) return;
  // An open panel is closed instead of toggling playback: each one found
  // open, in this order, then the panorama picker on its own.
  bool closed = false;
  const double edge = centralWidget()->width() - 30;
  if (sidePanels) {
    if (edge > sidePanels->settingController->x()) {
      doExpandSetting();
      closed = true;
    }
    if (sidePanels->filterViewController && edge > sidePanels->filterViewController->x()) {
      doExpandFilter(true);
      closed = true;
    }
    if (edge > sidePanels->castDevicesListView->x()) {
      doExpandCast(true);
      closed = true;
    }
    if (edge > sidePanels->castTrengthenView->x()) {
      doExpandTrengthenCast(true);
      closed = true;
    }
  }
  if (panoramaViewController() && edge > panoramaViewController()->x()) {
    showPanoramaListView(true);
    checkToResetTimer();
    return;
  }
  if (!closed) playback->clickPlay(true);
  checkToResetTimer();
}

void QJMainWindowController::doubleClickPlayerNotify(const jv::Notification& note) {
  const QPointF point =
      note.object.typeId() == QMetaType::QPointF ? note.object.toPointF() : lastClickPoint;
  if (!video_click::doubleClickActs(point, centralWidget()->size(),
                                    PlaybackController::isMediaLoaded(engine_->state()))) {
    return;
  }
  clickEnterFullScreen();
}
