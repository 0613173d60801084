#include "App/MainWindowCasting.h"

#include <QPointer>
#include <QVBoxLayout>

#include "CastScreen/CastControlPanelViewController.h"
#include "CastScreen/CastDlna.h"
#include "CastScreen/CastFacts.h"
#include "CastScreen/CastServicesListView.h"
#include "CastScreen/CastStart.h"
#include "CastScreen/CastTrengthenViewController.h"
#include "CastScreen/CastWindowCast.h"
#include "View/ControlWidgets.h"
#include "Controller/PlaybackController.h"
#include "Popups/CastServicesList.h"
#include "platform/DispatchQueue.h"
#include "Controller/PlayerEngine.h"
#include "SidePanels/SidePanels.h"
#include "JVPlayInfo/PlayInfo.h"
#include "Main/VipPrivilegeManager.h"
#include "platform/MainQueue.h"

namespace {

class EnginePlayer : public CastLocalPlayer {
 public:
  explicit EnginePlayer(PlayerEngine& engine) : engine_(engine) {}
  void pause() override { engine_.pause(); }
  void play() override { engine_.play(); }
  qint64 position() override { return engine_.position(); }
  qint64 duration() override { return engine_.duration(); }
  qint64 state() override { return engine_.state(); }
  void setPosition(qint64 ms, bool precise) override { engine_.setPosition(ms, precise); }
  void close() override { engine_.close(); }

 private:
  PlayerEngine& engine_;
};

void fill(QWidget* panel, QWidget* view) {
  if (!panel) return;
  auto* layout = panel->layout() ? panel->layout() : new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view);
}

}  // namespace

struct MainWindowCasting::Parts {
  CastingWindowHost host;
  jv::rx::MainThreadScheduler scheduler;
  std::unique_ptr<EnginePlayer> player;
  std::shared_ptr<CastDeviceListModel> list;
  std::shared_ptr<CastStart> start;
  std::shared_ptr<CastTrengthenModel> trengthen;
  std::shared_ptr<CastWindowCast> cast;
  CastServicesListView* listView = nullptr;
  CastControlPanelViewController* panel = nullptr;
  CastTrengthenViewController* trengthenView = nullptr;
};

MainWindowCasting::MainWindowCasting(CastingWindowHost host) : parts_(std::make_unique<Parts>()) {
  Parts& p = *parts_;
  p.host = std::move(host);
  CastingWindowHost& w = p.host;
  CastDlna& dlna = CastDlna::shared();
  jv::DispatchQueue& main = jv::MainQueue::shared();
  p.player = std::make_unique<EnginePlayer>(*w.engine);
  p.list = std::make_shared<CastDeviceListModel>(dlna, CastEvents::statistics());
  p.list->attach();

  CastStart::Ports ports;
  ports.dlna = &dlna;
  ports.player = p.player.get();
  ports.events = CastEvents::statistics();
  ports.scheduler = &p.scheduler;
  ports.main = &main;
  ports.playTimeinterval = [&w] { return w.playback->playTimeinterval; };
  ports.mediaType = [](qint64 startSecond) {
    return BrenoxTVCastUrlParam(startSecond, false, QStringLiteral("0"),
                                BrenoxTVCastUrlParam::Inputs::fromShell())
        .media_type;
  };
  ports.playName = [] { return PlayInfo::fileName.value_or(QString()); };
  ports.trengthenChosen = [] { return cast_trengthen::isTrengthenCastChosen(); };
  ports.trengthenCastInfo = [] {
    return CastTrengthenDataManager::shared().queryTrengthenCastInfo();
  };
  p.start = std::make_shared<CastStart>(ports, p.list);
  p.start->attach();

  static jv::SerialQueue background(QStringLiteral("com.jivplayer.castcheck"));
  p.trengthen = std::make_shared<CastTrengthenModel>(dlna, CastTrengthenFacts::shell(), background);

  SidePanels* panels = w.panels;
  auto currentFile = [] { return VipPrivilegeManager::shared().currentFileKindLocked(); };
  p.panel = new CastControlPanelViewController(dlna, currentFile);
  p.listView = new CastServicesListView(p.list, p.scheduler);
  p.trengthenView = new CastTrengthenViewController(p.trengthen);
  if (panels) {
    fill(panels->castDevicesListView, p.listView);
    fill(panels->castPaneltView, p.panel);
    fill(panels->castTrengthenView, p.trengthenView);
  }

  CastWindowCast::Window win;
  win.logoBgVisible = w.logoBgVisible;
  win.castListHidden = [panels](bool hide, bool animated) {
    if (panels) panels->updateCastViewWithIsHidden(hide, animated);
  };
  win.trengthenHidden = [panels](bool hide, bool animated) {
    if (panels) panels->updateCastTrengthenViewWithIsHidden(hide, animated);
  };
  win.controlPanelHidden = [&w, panels, &dlna, panel = p.panel](bool hide) {
    if (panels) panels->updateCastControlPanelViewWithIsHidden(hide);
    w.playback->isCastting = !hide && dlna.isCastting();
    if (!hide) panel->viewWillAppear();
  };
  win.controlPanelIsHidden = [panels] {
    return !panels || !panels->castPaneltView || panels->castPaneltView->isHidden();
  };
  win.updateTrengthenCastButton = [panel = p.panel] { panel->updateTrengthenCastButton(); };
  win.setQJTVCardHidden = [panel = p.panel](bool hidden) { panel->setQJTVCardHidden(hidden); };
  win.updateDeviceStatu = [panel = p.panel] { panel->updateDeviceStatu(); };
  win.reloadDeviceList = [view = p.listView] { view->reload(); };
  win.pauseChangeToplay = [&w] { w.playback->pauseChangeToplay(); };
  win.playChangeToPause = [&w] { w.playback->playChangeToPause(); };
  win.setProgress = [&w](double percent) { w.setProgress(int(percent)); };
  win.updateTime = [&w](double d, double pos) { w.playback->updateTime(d, pos); };
  win.setVoice = w.setVoice;
  win.clickCastDeviceUpdatePlayUrl = w.clickCastDeviceUpdatePlayUrl;
  win.playTimeinterval = [&w] { return w.playback->playTimeinterval; };
  p.cast = std::make_shared<CastWindowCast>(dlna, *p.player, p.start, p.trengthen, main, win);
  p.start->businessNeedPlayerHandler = p.cast;
  p.panel->panelViewControllerButtonAction = [cast = p.cast](cast_panel::PanelType t) {
    cast->panelAction(t);
  };
  CastFacts::setCastPanelHiddenProvider([cast = std::weak_ptr<CastWindowCast>(p.cast)] {
    auto c = cast.lock();
    return !c || c->getCastPanelHidden();
  });

  if (CastServicesListViewController* list = w.devicesList()) {
    CastServicesListViewController& vc = *list;
    vc.playUrlChanged = [start = p.start](const QString& url, bool isLocal) {
      start->setPlayUrl({isLocal ? CastPlayUrl::Kind::local : CastPlayUrl::Kind::web, url});
    };
    vc.hasDeviceRows = [list = p.list] { return list->hasDeviceRows(); };
    vc.searchDevices = [list = p.list] { list->researchDevices(); };
    vc.isPreSearch = [list = p.list] { return list->isPreSearch(); };
  }

  PlaybackController::CastHooks& hooks = w.playback->castHooks;
  hooks.controlPanelHidden = win.controlPanelHidden;
  hooks.openNewVideo = [cast = p.cast, &dlna] {
    if (!dlna.needReCastByResolutionSwitch()) cast->openNewVideoFileAndShamStopCast();
  };
  // The search shares the processors with the new video's opening: it
  // starts once the video's first picture shows.
  hooks.searchForNewVideo = [list = p.list, &w] {
    if (list->isPreSearch()) {
      // The cast button blinks until the pre-search ends, then shows its
      // normal look again.
      QPointer<QJNSZMButton> button(w.castButton());
      list->preCastSearchWithFinish([button, stop = w.stopViewAnimation] {
        jv::MainQueue::shared().async([button, stop] {
          if (!button) return;
          stop(button);
          button->setThemeImage(71, 0);
        });
      });
      w.startCastViewAnimation(w.castButton());
    }
  };
  hooks.startCastWhenNewVideoPlayer = [start = p.start] { start->startCastWhenNewVideoPlayer(); };
  hooks.quitCastPanelControl = [cast = p.cast] { cast->quitCastPanelControl(); };
  hooks.reStartCast = [start = p.start] { start->reStartCast(); };
}

MainWindowCasting::~MainWindowCasting() {
  // Nothing of the window may reach the parts once they are gone: its hooks
  // are cleared and the views made here go first.
  Parts& p = *parts_;
  CastFacts::setCastPanelHiddenProvider(nullptr);
  p.host.playback->castHooks = {};
  if (CastServicesListViewController* list = p.host.devicesList()) {
    list->playUrlChanged = nullptr;
    list->hasDeviceRows = nullptr;
    list->searchDevices = nullptr;
    list->isPreSearch = nullptr;
  }
  p.list->onReload = nullptr;
  p.list->onSearching = nullptr;
  p.trengthen->onReload = nullptr;
  p.trengthen->useSkarvelboltCastTrengthenAbility = nullptr;
  p.start->businessNeedPlayerHandler.reset();
  delete p.listView;
  delete p.panel;
  delete p.trengthenView;
}
