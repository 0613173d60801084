/*
 * Builds the side panels over the window's content and connects them to the engine, the playback
 * and the window. Ports lets the panels act on the window, while the hooks set in wireSettings()
 * let the settings tabs read and change the engine. observe() resets the settings when a file
 * starts, except for the start that belongs to a renderer switch, and passes theme changes on. The
 * remaining methods forward full-screen changes and close the panels that a given edge reaches.
 */
#include "Controller/MainWindowSidePanels.h"

#include <QScreen>

#include "Controller/FilterViewController.h"
#include "Controller/PlaybackController.h"
#include "Controller/PlayerEngine.h"
#include "Controller/QJMainWindowController.h"
#include "Controller/SettingViewController.h"
#include "Controller/SidePanels.h"
#include "Controller/VideoViewController.h"
#include "JVTheme/ThemeColorManager.h"
#include "Main/MainMenuRules.h"
#include "Main/ShellNotifications.h"
#include "PlayList/PlaylistView.h"
#include "Subtitle/SubtitleManager.h"
#include "platform/orbplayer/OrbConfigId.h"

// What the panels need of the window.
class MainWindowSidePanels::Ports : public SidePanels::Host {
 public:
  explicit Ports(QJMainWindowController& w) : w_(w) {}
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

MainWindowSidePanels::MainWindowSidePanels(QJMainWindowController& window,
                                           jv::rx::Scheduler& scheduler)
    : w_(window), ports_(std::make_unique<Ports>(window)) {
  // The central widget must exist by now, as it is dereferenced here. Wiring and observing both
  // work on panels_ and so come after it.
  panels_ = std::make_unique<SidePanels>(*w_.centralWidget(), *ports_, scheduler);
  wireSettings();
  observe();
}

MainWindowSidePanels::~MainWindowSidePanels() = default;

void MainWindowSidePanels::wireSettings() {
  SettingViewController& setting = *panels_->settingController;
  // The hooks below hold this bare pointer, so none of them may be called once the window is gone.
  QJMainWindowController* w = &w_;
  setting.loadSubtitle = [w](const QString& path) {
    // The subtitle file is added to the media and shown.
    w->engine_->setConfig(OrbConfigId::subtitleFile, path);
  };
  // The tabs reach the engine this window drives.
  auto getConfig = [w](qint64 id) { return w->engine_->getConfig(id); };
  auto setConfig = [w](qint64 id, const QString& value) {
    return w->engine_->setConfig(id, value);
  };
  // One getter and one setter serve the tabs, so they all work on the same engine. The "more"
  // hooks receive only the setter here.
  setting.hooks().getConfig = setting.hooks().audio.getConfig = setting.hooks().video.getConfig =
      getConfig;
  setting.hooks().setConfig = setting.hooks().audio.setConfig = setting.hooks().more.setConfig =
      setting.hooks().video.setConfig = setConfig;
  setting.hooks().video.videoWidth = [w] { return w->engine_->videoWidth(); };
  setting.hooks().video.videoHeight = [w] { return w->engine_->videoHeight(); };
  setting.hooks().openSubtitleFile = [w] { w->clickOpenSubtitleAction(); };
  // Each new file starts at the subtitle layer's standard size.
  setting.hooks().resetSubtitleSize = [] { SubtitleManager::shard().setSize(50); };
  setting.hooks().subtitleResultTip = [w](const QString& text) {
    w->playback->setLeftTopLabelShow(true, 3, text);
  };
  // The video tab reshapes this window.
  VideoTabModel::Hooks& video = setting.videoHooks();
  video.windowFrame = [w] { return QRectF(w->geometry()); };
  // The turned shape, shrunk until the frame fits the screen, centred where
  // the model put it and kept inside the screen.
  video.setWindowFrame = [w](const QRectF& frame) {
    // Without a screen there is nothing to fit to: the frame is taken as asked, rounded outwards
    // to whole pixels.
    if (!w->screen()) return w->setGeometry(frame.toAlignedRect());
    const QRect available = w->screen()->availableGeometry();
    // setGeometry() places the area inside the title bar and borders, so these are taken off the
    // room before the fit and allowed for again when the frame is kept inside the screen.
    const QMargins decorations = main_menu::decorationsOf(w->frameGeometry(), w->geometry());
    QRectF fitted(QPointF(), main_menu::shrinkToRoom(
                                 frame.size(), main_menu::contentRoom(available, decorations)));
    // The fitted size starts at the origin and is moved to the wanted centre. A 1600 by 900 frame
    // at (0, 0) has its centre at (800, 450); if shrunk to 1200 by 675, it lands at (200, 112.5).
    fitted.moveCenter(frame.center());
    // The position is rounded but the size is cut, so a width of 1200.6 becomes 1200 and cannot
    // grow past the room it was fitted to.
    const QRect whole(qRound(fitted.x()), qRound(fitted.y()), int(fitted.width()),
                      int(fitted.height()));
    w->setGeometry(main_menu::keepFrameInside(whole, decorations, available));
  };
  video.isFullScreen = [w] { return w->isInFullScreenMode(); };
  video.screenVisibleArea = [w]() -> std::optional<QRectF> {
    if (!w->screen()) return std::nullopt;
    return QRectF(w->screen()->availableGeometry());
  };
  // The tabs' tips and the audio tab's unsilencing go through the window.
  setting.hooks().audio.showTip = [w] { w->playback->setLeftTopLabelShow(true, 4); };
  setting.hooks().audio.isSilenced = [w] { return w->playback->bisSliecne; };
  setting.hooks().audio.unsilence = [w] { w->playback->updateVoiceMute(); };
  setting.hooks().more.showTip = [w](int tip) { w->playback->setLeftTopLabelShow(true, tip); };
  // These hooks are reached through the class, not through a panel, so they can be set while no
  // filter panel exists.
  FilterViewController::windowHooks().showTip = [w](const QString& text) {
    w->playback->setLeftTopLabelShow(true, 9, text);
  };
}

void MainWindowSidePanels::observe() {
  // A renderer switch reopens the same file with its settings kept, so its
  // play start resets nothing. Its play start is posted after the open and
  // may arrive after the switch has already ended (the first frame came
  // first): then the switch's end leaves word to skip it.
  struct SwitchStart {
    // Whether the latest play start came while a switch was running; the switch's end reads it to
    // learn that its start has been seen.
    bool lastStartDuringSwitch = false;
    // Set by the switch's end when its play start is still to come, and used up by the next start.
    bool skipNextStart = false;
  };
  // Both callbacks outlive this call, so they share the state through a counted pointer.
  auto switchStart = std::make_shared<SwitchStart>();
  // They run while the panels stand: the window removes its observers and
  // drops the play state before the panels go.
  w_.playback->rendererSwitchEnded = [this, switchStart] {
    // If the start comes first, it is skipped as part of the running switch and sets
    // lastStartDuringSwitch, which the end then clears. If the end comes first, that flag is
    // false, so the end sets skipNextStart and the late start is skipped. Either way the start
    // after that resets the settings again.
    if (!switchStart->lastStartDuringSwitch) switchStart->skipNextStart = true;
    switchStart->lastStartDuringSwitch = false;
    if (VideoViewController* tab = panels_->settingController->videoViewController())
      tab->rendererSwitchEnded();
  };
  auto& center = jv::NotificationCenter::defaultCenter();
  w_.tokens_.push_back(center.addObserver(QString::fromLatin1(ShellNotifications::playStart),
                                          [this, switchStart](const jv::Notification&) {
                                            const bool switching = w_.playback->isChangingRenderer;
                                            const bool skip =
                                                switching || switchStart->skipNextStart;
                                            switchStart->lastStartDuringSwitch = switching;
                                            // Cleared before the early return, so a skipped start
                                            // uses up the mark; otherwise the next file would be
                                            // skipped too and keep the old file's settings.
                                            switchStart->skipNextStart = false;
                                            if (skip) return;
                                            SettingViewController& setting =
                                                *panels_->settingController;
                                            setting.resetData();
                                            setting.updateUIElementState(true);
                                            setting.beginHandleSubtitle();
                                          }));
  w_.tokens_.push_back(center.addObserver(
      ThemeColorManager::themeChangedNotification, [this](const jv::Notification&) {
        const int theme = ThemeColorManager::shard().appTheme.rawValue();
        panels_->settingController->applyTheme(theme);
        if (panels_->filterViewController) panels_->filterViewController->applyTheme();
      }));
}

void MainWindowSidePanels::fullScreen(bool entering) {
  // The filter panel can be null and is tested before each use, while the settings controller has
  // to exist as long as the panels do.
  FilterViewController* filter = panels_->filterViewController;
  if (entering) {
    panels_->settingController->enterFullScreen();
    if (filter) filter->enterFullScreen();
  } else {
    panels_->settingController->exitFullScreen();
    if (filter) filter->exitFullScreen();
  }
}

// The edge is compared with each panel's x, so it must be in the coordinates of the panels'
// parent. The test is strict: an edge of 700 closes a panel at 680 but not one at 700 or 980. The
// tests are independent, so one call can close several panels; the result tells whether at least
// one was reached.
bool MainWindowSidePanels::closePanelsLeftOf(double edge) {
  bool closed = false;
  if (edge > panels_->settingController->x()) {
    panels_->doExpandSetting();
    closed = true;
  }
  if (panels_->filterViewController && edge > panels_->filterViewController->x()) {
    panels_->doExpandFilter(true);
    closed = true;
  }
  if (edge > panels_->castDevicesListView->x()) {
    panels_->doExpandCast(true);
    closed = true;
  }
  if (edge > panels_->castTrengthenView->x()) {
    panels_->doExpandTrengthenCast(true);
    closed = true;
  }
  return closed;
}
