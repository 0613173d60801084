// The main window's side of the main menu: what the menu reads of the
// window and the engine, and the window's calls its items make.
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include "Controller/QJMainWindowController.h"
#include "SidePanels/SidePanels.h"
#include "Controller/KeyControl.h"
#include "Main/MainMenuController.h"
#include "Controller/PlaybackController.h"
#include "PlayList/PlaylistView.h"
#include "Controller/WindowLevel.h"
#include "Controller/PlayerEngine.h"
#include "JVPlayInfo/PlayInfo.h"
#include "Controller/SeekWindow.h"
#include "JVTheme/ThemeColorManager.h"
#include "SidePanels/FilterViewController.h"
#include "SidePanels/SettingViewController.h"
#include "Setting/StyleFilterList.h"
#include "JVBasicService/LocalizableManager.h"
#include "Panorama/PanoramaMode.h"
#include "Audio/AudioManager.h"
#include "Setting/AudioTrackModel.h"
#include "Setting/PlayConfig.h"
#include "Setting/SettingService.h"
#include "platform/orbplayer/OrbConfigId.h"

// Each wire method fills its own part of one host, which is then moved into the menu controller;
// callbacks must therefore be set before buildMenuBar. They capture the window and look up
// engine_, playback and keys when called, so the window has to outlive the menu's use of them.
void QJMainWindowController::initMainMenu() {
  MainMenuHost host;
  host.window = this;
  wireMenuPlayback(host);
  wireMenuWindow(host);
  wireMenuAudio(host);
  wireMenuShell(host);
  wireMenuPicture(host);
  wireMenuFile(host);
  menuController_->buildMenuBar(*menuBar(), std::move(host));
  // Playback gets these hooks as plain functions, so it can have the menus' check marks refreshed
  // without knowing the menu controller.
  playback->menuChecks = [this] {
    menuController_->checkPlayMenuState();
    menuController_->checkWindowMenuState();
    menuController_->checkScreenShotMenuState();
    menuController_->checkAudioMenuState();
    menuController_->checkVideoMenuState();
  };
  playback->menuAtOpen = [this] {
    menuController_->setFilterAtOpenVideo();
    menuController_->setDefaultAudioOutputChannel(main_menu::recommendedLayout());
  };
  // This is only the starting value, taken for a mouse event; seekAccuracyChanged below replaces
  // it when the choice changes. accurateSeekFor instead asks the menu controller anew for the kind
  // of event at hand.
  playback->isAccurateSeek = menuController_->getIsaccurateSeek(main_menu::EventKind::mouse);
  playback->accurateSeekFor = [this](main_menu::EventKind kind) {
    return menuController_->getIsaccurateSeek(kind);
  };
}

// The engine and the playback: what the play menu reads and does.
void QJMainWindowController::wireMenuPlayback(MainMenuHost& host) {
  // A new snapshot is built on each call, so the menu rules work on values and hold no reference
  // to the engine.
  host.facts = [this] {
    main_menu::PlayerFacts f;
    f.state = engine_->state();
    f.gifMode = playback->isGifMode;
    f.fullScreen = isFullScreen();
    f.miniMode = playback->isInMiniMode;
    f.liveStream = engine_->isLiveStream();
    f.videoWidth = engine_->videoWidth();
    f.videoHeight = engine_->videoHeight();
    // Needs state and size filled in above. One missing dimension is enough: an active 0x0 media
    // is audio only, 1920x1080 is not. The isActive test keeps an idle player, which has no
    // picture either, from counting as audio.
    f.audioOnly = main_menu::isActive(f.state) && (f.videoWidth == 0 || f.videoHeight == 0);
    f.speedText = engine_->getConfig(OrbConfigId::speed);
    return f;
  };
  host.getConfig = [this](OrbConfigId id) { return engine_->getConfig(id); };
  // Writes go through the window's setEngineConfig, which takes the plain number of the id,
  // whereas reads go straight to the engine.
  host.setConfig = [this](OrbConfigId id, const QString& value) {
    setEngineConfig(orbConfigNumber(id), value);
  };
  host.duration = [this] { return engine_->duration(); };
  host.seekPrecisely = [this](qint64 ms) { engine_->setPosition(ms, true); };
  host.closeMedia = [this] { engine_->close(); };
  host.clickPlay = [this] { playback->clickPlay(true); };
  host.playFromBegin = [this] { playback->clickPlayFromBegin(); };
  host.playNextFile = [this](bool next) { playback->playNextFile(next); };
  host.stepSeek = [this](bool forward) {
    // keys exists only once makeInputControls has run; until then the item does nothing.
    if (!keys) return;
    // A key's down and up: a lone key-down only moves the slider, and the
    // seek waits for the release. As for the arrow keys, the shortcut seek
    // mode seeks to key frames.
    keys->keyPressAdjustProgress(forward);
    keys->keyPressAdjustProgressUp();
  };
}

// The window, the side panels and the loop and seek choices.
void QJMainWindowController::wireMenuWindow(MainMenuHost& host) {
  host.hideSidePanels = [this] { hiddenAllSideView(); };
  host.enterFullScreen = [this] { clickEnterFullScreen(); };
  // sidePanels() may give null, and the request is then dropped. The other callbacks that use the
  // panels follow the same rule.
  host.expandPlaylist = [this] {
    if (SidePanels* panels = sidePanels()) panels->doExpandHistory();
  };
  host.loopMode = [] { return static_cast<int>(SettingService::playLoopMode()); };
  host.setLoopMode = [this](int mode) {
    // The timer in the next step has the window as its context object, so the delayed call is
    // dropped if the window is destroyed first.
    SettingService::setPlayLoopMode(mode);
    // The setting is written on the main queue; the engine follows it after.
    QTimer::singleShot(0, this, [this] { playback->orbPlayerSetPlayNeedCompleteConfig(); });
  };
  // Only mode 1 counts as always in front; every other mode clears the flag. The flag is set
  // first, then the button and the window level are brought in line with it.
  host.windowFrontChanged = [this](int mode) {
    playback->isFrontAlways = mode == 1;
    // The always-on-top button shows the mode chosen in the menu.
    updateWindowFrontButton();
    RUDoraerInstance::shard().doSetWindowLevel(this);
  };
  host.seekAccuracyChanged = [this](bool accurate) { playback->isAccurateSeek = accurate; };
  // The allowance is 0 only when the playlist strip exists and is not shown. A shown strip gives
  // 88, and so does a window whose strip has not been made.
  host.playlistAllowance = [this] { return playlistView && !playlistView->isShow ? 0.0 : 88.0; };
  // The dialog lives on the stack for the length of ask(), and needs the media's total time before
  // it opens.
  host.askJumpPosition = [this] {
    SeekWindowController seek(this);
    seek.initData(playback->allTimeinterval);
    return seek.ask();
  };
}

// The audio tracks, channels, offset, volume and output.
void QJMainWindowController::wireMenuAudio(MainMenuHost& host) {
  host.audioTracks = [] {
    std::vector<main_menu::Track> out;
    for (const AudioTrackModel& t : audioTracks()) out.push_back({t.id, t.displayName()});
    return out;
  };
  // The menu passes back only an id, so the list is read again to find the full track. An id no
  // longer in the list leaves chosen at its default values, which are then what is remembered.
  host.audioTrackChosen = [this](int id) {
    AudioTrackModel chosen;
    for (const AudioTrackModel& t : audioTracks()) {
      if (t.id == id) chosen = t;
    }
    rememberAudioTrack(chosen);
    playback->setLeftTopLabelShow(true, 4);
  };
  host.audioChannel = [] { return static_cast<int>(SettingService::audioChannel()); };
  // The choice goes both to the settings, which audioChannel above reads back for the menu, and to
  // rememberAudioChannel; the label then reports it on the picture.
  host.audioChannelChosen = [this](int mode) {
    SettingService::setAudioChannel(static_cast<AudioChannel>(mode));
    rememberAudioChannel(static_cast<AudioChannel>(mode));
    playback->setLeftTopLabelShow(true, 11);
  };
  host.audioOffset = [] { return SettingService::audioOffset(); };
  host.audioOffsetChanged = [this](double seconds) {
    SettingService::setAudioOffset(seconds);
    playback->setLeftTopLabelShow(true, 6);
  };
  host.volume = [this] { return playback->getCurrentVoiceVolume(); };
  host.muted = [this] { return playback->bisSliecne; };
  // The step goes through KeyControl, so the menu and the keyboard share one set of volume rules.
  // Without keys it is ignored.
  host.adjustVolume = [this](int step) {
    if (keys) keys->adjustVolume(step);
  };
  host.toggleMute = [this] { playback->updateVoiceMute(); };
  host.showAudioSetting = [this] {
    SidePanels* panels = sidePanels();
    if (!panels) return;
    // The panel is expanded only when hidden, because a second call is not needed for one already
    // open. The controller is looked up after this, once the panel has had its chance to appear,
    // and then switched to the audio tab.
    if (!panels->isSettingVisible()) doExpandSetting();
    if (panels->settingController)
      panels->settingController->selectTab(SettingViewController::audio);
  };
  // The flag chooses between the default output alone and the full list. Devices are copied into
  // the menu's own type, so the menu does not depend on the audio backend.
  host.outputDevices = [](bool defaultOnly) {
    using List = audio::AudioOutputBackend::DeviceList;
    std::vector<main_menu::OutputDevice> out;
    for (const AudioDevice& d :
         AudioManager::shard().getAudioDevices(defaultOnly ? List::defaultOutput : List::all)) {
      // The fields are filled by position, so a change in the order of OutputDevice must be
      // repeated here; id, UID and name are easy to swap unnoticed. The same holds for the tracks
      // in mediaFacts.
      out.push_back({d.deviceId, d.deviceUID, d.deviceName, d.isDefaultDevice});
    }
    return out;
  };
  // The device is chosen by the title shown in the menu, not by its id or UID.
  host.setDefaultOutputDevice = [](const QString& title) {
    AudioManager::shard().setDefaultOutputDevice(title);
  };
  host.changeChannelFormat = [](const QString& text) {
    AudioManager::shard().changeChannelFormat(text);
  };
}

// The desktop and the theme.
void QJMainWindowController::wireMenuShell(MainMenuHost& host) {
  // The target is handed over as one argument without a shell, so spaces in a path need no
  // quoting. The started program is detached and goes on when the player quits.
  host.openExternally = [](const QString& target) {
    QProcess::startDetached(QStringLiteral("xdg-open"), {target});
  };
  host.selectTheme = [](const QString& stored) {
    ThemeColorManager::shard().userSelectTheme(stored);
  };
  host.initTheme = [] { ThemeColorManager::shard().initTheme(); };
}

// The picture: panorama, style filters, ratio, turns and mirrors.
void QJMainWindowController::wireMenuPicture(MainMenuHost& host) {
  host.panoramaMode = [] { return static_cast<qint64>(SettingService::panoramaMode()); };
  // The menu gives the raw engine value, while the usage event wants a PanoramaMode, so the
  // picker's modes are searched for the one that maps to it. A value with no match is still
  // selected but sends no event.
  host.selectPanorama = [this](int raw) {
    selectPanorama(raw);
    for (PanoramaMode mode : panorama_mode::pickerOrder()) {
      if (static_cast<int>(panorama_mode::vrMode(mode)) == raw) trackPanoramaModeEvent(mode);
    }
  };
  host.currentFilterName = [] { return SettingService::currentFilter().name; };
  // Only the name is replaced. With a current filter of name A, id 3 and path p, choosing B stores
  // B with 3 and p.
  host.setCurrentFilterName = [](const QString& name) {
    const FilterModel current = SettingService::currentFilter();
    SettingService::setCurrentFilter(FilterModel(name, current.id, current.path));
  };
  // The titles are looked up at each call, so a list read after a language switch comes out in the
  // new language.
  host.filterList = [] {
    std::vector<main_menu::FilterEntry> out;
    for (const StyleFilterEntry& e : style_filter::loadFilterList()) {
      out.push_back({e.name, e.color, LocalizableManager::string(e.titleKey)});
    }
    return out;
  };
  host.applyFilter = [](const main_menu::FilterChoice& f) {
    FilterViewController::applyFilter(FilterModel(f.name, f.id, f.path));
  };
  // The video tab holds the picture's ratio, turns and mirrors; the panel
  // makes it, hidden, when a request comes before the tab was shown.
  host.currentRatioIndex = [this] {
    // Without a panel or its controller the index is 0, so the menu still has a ratio to mark.
    const SidePanels* panels = sidePanels();
    return panels && panels->settingController ? panels->settingController->getCurrentRatioIndex()
                                               : 0;
  };
  host.changeVideoRatio = [this](int index) {
    const SidePanels* panels = sidePanels();
    if (panels && panels->settingController) panels->settingController->changeVideoRatio(index);
  };
  // One number covers both turns and mirrors and is passed on unchanged, so the menu and the
  // setting panel must agree on its values.
  host.rotateOrFlip = [this](int kind) {
    const SidePanels* panels = sidePanels();
    if (panels && panels->settingController)
      panels->settingController->setVideoRotatingOrFliping(kind);
  };
}

// The captures, the subtitle cover and the media facts of the file menu.
void QJMainWindowController::wireMenuFile(MainMenuHost& host) {
  host.stillScreenshot = [this] { takeStillScreenshot(); };
  host.openSubtitle = [this] { clickOpenSubtitleAction(); };
  host.enterSubtitleCoverMode = [this] { enterSubtitleCoverMode(); };
  host.setCoverViewHiddenState = [this](bool hidden) { setCoverViewHiddenState(hidden); };
  // Clearing is the same call as hiding the cover with true; there is no separate removal step
  // here.
  host.clearSubtitleCover = [this] { setCoverViewHiddenState(true); };
  // The facts come from three places: the file name from PlayInfo's static field, address and
  // length from playback, and the rest from the engine. They are copied, so they show the moment
  // of the call and do not follow later changes.
  host.mediaFacts = [this] {
    main_menu::MediaFacts f;
    f.fileName = PlayInfo::fileName;
    f.strVideoURL = playback->strVideoURL;
    f.allTimeinterval = playback->allTimeinterval;
    f.config301 = engine_->getConfig(OrbConfigId::videoStream);
    f.config403 = engine_->getConfig(OrbConfigId::audioTrack);
    // The track's languageName is used here, unlike the audio menu, which lists displayName.
    for (const AudioTrackModel& t : audioTracks()) {
      f.tracks.push_back({t.id, t.codeid, t.channels, t.languageName(), t.sampleRate});
    }
    f.config505 = engine_->getConfig(OrbConfigId::subtitleTrackNames);
    f.config506 = engine_->getConfig(OrbConfigId::builtInSubtitle);
    return f;
  };
}
