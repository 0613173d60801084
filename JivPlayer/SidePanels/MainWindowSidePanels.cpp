#include "SidePanels/MainWindowSidePanels.h"

#include <QScreen>

#include "SidePanels/FilterViewController.h"
#include "SidePanels/SettingViewController.h"
#include "SidePanels/SidePanels.h"
#include "SidePanels/VideoViewController.h"
#include "JVTheme/ThemeColorManager.h"
#include "Main/MainMenuRules.h"
#include "Main/ShellNotifications.h"
#include "Subtitle/SubtitleManager.h"
#include "platform/orbplayer/OrbConfigId.h"

MainWindowSidePanels::MainWindowSidePanels(SidePanelsWindowHost host, jv::rx::Scheduler& scheduler)
    : host_(std::move(host)) {
  panels_ = std::make_unique<SidePanels>(*host_.content, *host_.panelsHost, scheduler);
  wireSettings();
  observe();
}

MainWindowSidePanels::~MainWindowSidePanels() = default;

void MainWindowSidePanels::wireSettings() {
  SettingViewController& setting = *panels_->settingController;
  const SidePanelsWindowHost* h = &host_;
  setting.loadSubtitle = [h](const QString& path) {
    // The subtitle file is added to the media and shown.
    h->setConfig(orbConfigNumber(OrbConfigId::subtitleFile), path);
  };
  // The tabs reach the engine this window drives.
  auto getConfig = host_.getConfig;
  auto setConfig = host_.setConfig;
  setting.hooks().getConfig = setting.hooks().audio.getConfig = setting.hooks().video.getConfig =
      getConfig;
  setting.hooks().setConfig = setting.hooks().audio.setConfig = setting.hooks().more.setConfig =
      setting.hooks().video.setConfig = setConfig;
  setting.hooks().video.videoWidth = host_.videoWidth;
  setting.hooks().video.videoHeight = host_.videoHeight;
  setting.hooks().openSubtitleFile = host_.openSubtitleFile;
  // Each new file starts at the subtitle layer's standard size.
  setting.hooks().resetSubtitleSize = [] { SubtitleManager::shard().setSize(50); };
  setting.hooks().subtitleResultTip = [h](const QString& text) { h->showTip(3, text); };
  // The video tab reshapes this window.
  VideoTabModel::Hooks& video = setting.videoHooks();
  QWidget* w = host_.window;
  video.windowFrame = [w] { return QRectF(w->geometry()); };
  // The turned shape, shrunk until the frame fits the screen, centred where
  // the model put it and kept inside the screen.
  video.setWindowFrame = [w](const QRectF& frame) {
    if (!w->screen()) return w->setGeometry(frame.toAlignedRect());
    const QRect available = w->screen()->availableGeometry();
    const QMargins decorations = main_menu::decorationsOf(w->frameGeometry(), w->geometry());
    QRectF fitted(QPointF(), main_menu::shrinkToRoom(
                                 frame.size(), main_menu::contentRoom(available, decorations)));
    fitted.moveCenter(frame.center());
    const QRect whole(qRound(fitted.x()), qRound(fitted.y()), int(fitted.width()),
                      int(fitted.height()));
    w->setGeometry(main_menu::keepFrameInside(whole, decorations, available));
  };
  video.isFullScreen = host_.isFullScreen;
  video.screenVisibleArea = [w]() -> std::optional<QRectF> {
    if (!w->screen()) return std::nullopt;
    return QRectF(w->screen()->availableGeometry());
  };
  // The tabs' tips and the audio tab's unsilencing go through the window.
  setting.hooks().audio.showTip = [h] { h->showTip(4, QString()); };
  setting.hooks().audio.isSilenced = host_.isSilenced;
  setting.hooks().audio.unsilence = host_.unsilence;
  setting.hooks().more.showTip = [h](int tip) { h->showTip(tip, QString()); };
  FilterViewController::windowHooks().showTip = [h](const QString& text) { h->showTip(9, text); };
}

void MainWindowSidePanels::observe() {
  // A renderer switch reopens the same file with its settings kept, so its
  // play start resets nothing. Its play start is posted after the open and
  // may arrive after the switch has already ended (the first frame came
  // first): then the switch's end leaves word to skip it.
  struct SwitchStart {
    bool lastStartDuringSwitch = false;
    bool skipNextStart = false;
  };
  auto switchStart = std::make_shared<SwitchStart>();
  // They run while the panels stand: the window removes its observers and
  // drops the play state before the panels go.
  host_.onRendererSwitchEnded([this, switchStart] {
    if (!switchStart->lastStartDuringSwitch) switchStart->skipNextStart = true;
    switchStart->lastStartDuringSwitch = false;
    if (VideoViewController* tab = panels_->settingController->videoViewController())
      tab->rendererSwitchEnded();
  });
  auto& center = jv::NotificationCenter::defaultCenter();
  host_.keepObserver(center.addObserver(QString::fromLatin1(ShellNotifications::playStart),
                                        [this, switchStart](const jv::Notification&) {
                                          const bool switching = host_.isChangingRenderer();
                                          const bool skip = switching || switchStart->skipNextStart;
                                          switchStart->lastStartDuringSwitch = switching;
                                          switchStart->skipNextStart = false;
                                          if (skip) return;
                                          SettingViewController& setting =
                                              *panels_->settingController;
                                          setting.resetData();
                                          setting.updateUIElementState(true);
                                          setting.beginHandleSubtitle(host_.afterFirstPicture);
                                        }));
  host_.keepObserver(center.addObserver(
      ThemeColorManager::themeChangedNotification, [this](const jv::Notification&) {
        const int theme = ThemeColorManager::shard().appTheme.rawValue();
        panels_->settingController->applyTheme(theme);
        if (panels_->filterViewController) panels_->filterViewController->applyTheme();
      }));
}

void MainWindowSidePanels::fullScreen(bool entering) {
  FilterViewController* filter = panels_->filterViewController;
  if (entering) {
    panels_->settingController->enterFullScreen();
    if (filter) filter->enterFullScreen();
  } else {
    panels_->settingController->exitFullScreen();
    if (filter) filter->exitFullScreen();
  }
}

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
