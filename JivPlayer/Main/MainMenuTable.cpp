// The rows of the main menu, in the bar's order: application, file, video
// (the renderer's menu when the bar has it), audio, playback, window,
// capture and help.
#include <QCoreApplication>
#include <QDir>
#include <QWidget>

#include "Main/MainMenuConstant.h"
#include "Main/MainMenuController.h"

using namespace main_menu;

namespace {

using C = MainMenuController;
using Action = void (*)(C&, QAction*);
using Show = void (*)(C&, QMenu*);

// Opens a menu of the bar. The rows that follow belong to it until its own end() row, so adding a
// menu without one would pull the next menu inside it.
MenuRow topMenu(const char* name, const char* titleKey, Show onShow = nullptr) {
  MenuRow r;
  r.kind = RowKind::menu;
  r.name = name;
  r.titleKey = titleKey;
  r.onShow = onShow;
  return r;
}

// Opens a nested menu, which needs its own end() row even when it lists no rows, as the panorama
// menu does. The two callbacks have separate jobs: fill supplies the items and onShow brings the
// menu up to date as it is shown. Auto-add uses both, one to add the choices and one to tick the
// current one.
MenuRow submenu(const char* name, const char* titleKey, unsigned reflects = group::none,
                Show onShow = nullptr, Show fill = nullptr) {
  MenuRow r;
  r.kind = RowKind::submenu;
  r.name = name;
  r.titleKey = titleKey;
  r.reflects = reflects;
  r.onShow = onShow;
  r.fill = fill;
  return r;
}

// The action is a plain function pointer that gets the controller as an argument, so the lambdas
// in the table must not capture anything; one that did would not convert.
MenuRow entry(const char* name, const char* titleKey, Action action,
              unsigned reflects = group::none, std::optional<OrbConfigId> config = std::nullopt) {
  MenuRow r;
  r.kind = RowKind::item;
  r.name = name;
  r.titleKey = titleKey;
  r.action = action;
  r.reflects = reflects;
  r.config = config;
  return r;
}

// Built from entry, with the kind replaced afterwards. Qt flips a checkable action's tick on a
// click before the action code runs, so a row whose tick must follow stored state has to undo that
// flip itself.
MenuRow check(const char* name, const char* titleKey, Action action,
              unsigned reflects = group::none, std::optional<OrbConfigId> config = std::nullopt) {
  MenuRow r = entry(name, titleKey, action, reflects, config);
  r.kind = RowKind::check;
  return r;
}

// Has no action: these rows show a value, such as the speed, the volume or the audio offset, above
// the items that change it.
MenuRow label(const char* name, const char* titleKey,
              std::optional<OrbConfigId> config = std::nullopt) {
  MenuRow r;
  r.kind = RowKind::label;
  r.name = name;
  r.titleKey = titleKey;
  r.config = config;
  return r;
}

// Has no name or title of its own. Its fill callback adds items straight into the surrounding
// menu, so the rotation items appear beside the fixed rows and not in a submenu.
MenuRow list(Show fill, unsigned reflects = group::none) {
  MenuRow r;
  r.kind = RowKind::list;
  r.fill = fill;
  r.reflects = reflects;
  return r;
}

// Takes no name, so no other row or method can refer to one line in particular.
MenuRow separator() {
  MenuRow r;
  r.kind = RowKind::separator;
  return r;
}

// Closes the innermost menu still open. After the light appearance row, the first end() closes the
// appearance submenu and the one after the quit row closes the application menu.
MenuRow end() {
  MenuRow r;
  r.kind = RowKind::end;
  return r;
}

// Gives the item that opens a submenu a name apart from the menu's own, as with imageScaleMenu and
// imageScaleItem. The row is taken by value, so the changed copy is what goes into the table.
MenuRow withItemName(MenuRow r, const char* itemName) {
  r.itemName = itemName;
  return r;
}

// Ties a submenu to an engine setting, which submenu() has no parameter for; the other builders
// for named items take it directly.
MenuRow withConfig(MenuRow r, OrbConfigId config) {
  r.config = config;
  return r;
}

// The groups of the play steps and the speed changes.
constexpr unsigned steps = group::playback | group::playSteps | group::liveStream;
// The groups are bits joined with "or", so one row can belong to several. Faster, slower and reset
// share this set, and they share the live-stream bit with the seek items, because a live stream
// switches all of these off.
constexpr unsigned speed = group::playback | group::liveStream | group::speedSteps;

}  // namespace

// A flat list that reads as a tree: a topMenu or submenu row goes one level down and end() comes
// back up, so the order of rows is the order on screen and the two kinds must balance. Titles are
// keys, not display text. As a static member its initialiser has the class's access, which lets
// the lambdas use host_ and the controller's methods. It is filled during program start-up, so a
// static initialiser in another source file must not rely on it being ready.
const std::vector<MenuRow> MainMenuController::rows_ = {
      // Application: appearance and quit.
      topMenu("appMenu", "app_name"),
      submenu("appearanceMenu", "menu_item_title_appearance_setting"),
      check("systemAppearanceItem", "menu_item_title_follow_system",
            [](C& m, QAction*) { m.chooseAppearance("systemappearance"); }),
      check("darkAppearanceItem", "menu_item_title_dark",
            [](C& m, QAction*) { m.chooseAppearance("darkappearance"); }),
      check("lightAppearanceItem", "menu_item_title_light",
            [](C& m, QAction*) { m.chooseAppearance("lightappearance"); }),
      end(),
      separator(),
      entry("quitItem", "menu_item_title_quit", [](C& m, QAction*) { m.closeWindow(); }),
      end(),

      // File: add subtitle, media info, auto-add, close.
      topMenu("fileMenu", "menu_item_title_file", [](C& m, QMenu*) { m.checkFileMenuState(); }),
      entry(
          "addSubtitleItem", "menu_item_title_add_subtitle",
          [](C& m, QAction*) {
            // The host's functions are optional, and one that was not set leaves the click without
            // effect. The same test guards the other host calls in this table.
            if (m.host_.openSubtitle) m.host_.openSubtitle();
          },
          group::mediaFile),
      entry(
          "mediaInfoItem", "menu_item_title_media_info",
          [](C& m, QAction*) { m.clickMediaInfoAction(); }, group::mediaFile),
      submenu("autoAddMenu", "menu_item_title_auto_add", group::none,
              [](C& m, QMenu* shown) { m.tickAutoAddChoice(shown); },
              [](C& m, QMenu* into) { m.fillAutoAddChoices(into); }),
      end(),
      separator(),
      entry("closeItem", "menu_item_title_close", [](C& m, QAction*) { m.closeWindow(); }),
      end(),

      // Video: below the renderer choice when the bar has the renderer's menu.
      topMenu("videoMenu", "menu_item_title_video",
           [](C& m, QMenu*) {
             // Opening this menu runs two checks, one after the other, so the state of an item
             // here may come from either method.
             m.checkVideoMenuState();
             m.checkAdvanceMenuState();
           }),
      separator(),
      check("subtitleCoverItem", "menu_item_title_subtitle_mask",
            [](C& m, QAction* cover) {
              // The click has flipped the tick; the action works from the old
              // state, and the tick follows the cover mode's own calls.
              cover->setChecked(!cover->isChecked());
              // With the cover off, a click ticks the item and the line above unticks it again, so
              // the action starts from "off". Without that line it would start from the reversed
              // state. In Qt, setChecked does not emit triggered, so putting the tick back is not
              // a second click.
              m.clickSubtitleCoverAction();
            }),
      withItemName(submenu(
                       "imageScaleMenu", "menu_item_title_aspect_ratio", group::picture,
                       [](C& m, QMenu*) { m.fillImageScaleSubmenu(); },
                       [](C& m, QMenu*) { m.fillImageScaleSubmenu(); }),
                   "imageScaleItem"),
      end(),
      list([](C& m, QMenu* into) { m.addRotationItems(into); }, group::picture),
      separator(),
      submenu("panoramaMenu", "menu_item_title_panorama", group::none, nullptr,
              [](C& m, QMenu* into) { m.fillPanoramaItems(into); }),
      end(),
      submenu("styleFilterMenu", "menu_item_title_style_filter", group::none, nullptr,
              [](C& m, QMenu*) { m.rebuildFilterMenu(); }),
      end(),
      end(),

      // Audio, between the video and the playback menus.
      topMenu("audioMenu", "menu_item_title_audio", [](C& m, QMenu*) { m.checkAudioMenuState(); }),
      entry("quickSetItem", "menu_item_title_quick_set",
           [](C& m, QAction*) {
             // Opens the host's audio settings rather than changing anything here. The channel
             // rows further down pass the mode as a number: 0 for stereo, 1 for left and 2 for
             // right.
             if (m.host_.showAudioSetting) m.host_.showAudioSetting();
           }),
      separator(),
      submenu("audioChannelMenu", "menu_item_title_audio_channel_choose", group::none,
              [](C& m, QMenu*) { m.tickAudioChannel(); }),
      check(
          "audioStereoItem", "menu_item_title_audio_channel_stereo",
          [](C& m, QAction*) { m.chooseAudioChannel(0); }, group::none, OrbConfigId::channelMode),
      check(
          "audioLeftItem", "menu_item_title_audio_channel_left",
          [](C& m, QAction*) { m.chooseAudioChannel(1); }, group::none, OrbConfigId::channelMode),
      check(
          "audioRightItem", "menu_item_title_audio_channel_right",
          [](C& m, QAction*) { m.chooseAudioChannel(2); }, group::none, OrbConfigId::channelMode),
      end(),
      withConfig(submenu("audioTrackMenu", "menu_item_title_audio_track_choose", group::none,
                         [](C& m, QMenu*) { m.rebuildAudioTrackMenu(); }),
                 OrbConfigId::audioTrack),
      end(),
      submenu("audioOutputDeviceMenu", "menu_item_title_audio_output_device_choose", group::none,
              [](C& m, QMenu*) { m.fillOutputDeviceMenu(); }),
      end(),
      withConfig(submenu(
                     "audioOutputLayoutMenu", "menu_item_title_audio_output_track_choose",
                     group::none, [](C& m, QMenu*) { m.fillOutputLayoutMenu(); },
                     [](C& m, QMenu*) { m.fillOutputLayoutMenu(); }),
                 OrbConfigId::channelLayout),
      end(),
      separator(),
      label("currentVolumeItem", "menu_item_title_audio_volume_current"),
      entry("volumeIncreaseItem", "menu_item_title_audio_volume_increase",
           [](C& m, QAction*) {
             // Both volume items use one callback and differ in the sign of the step. No limit is
             // applied here, so the range is left to the host.
             if (m.host_.adjustVolume) m.host_.adjustVolume(5);
           }),
      entry("volumeDecreaseItem", "menu_item_title_audio_volume_decrease",
           [](C& m, QAction*) {
             if (m.host_.adjustVolume) m.host_.adjustVolume(-5);
           }),
      entry("muteItem", "menu_item_title_audio_mute",
           [](C& m, QAction*) {
             // Asks for a switch rather than a fixed state, so the menu need not know whether the
             // sound is on.
             if (m.host_.toggleMute) m.host_.toggleMute();
           }),
      separator(),
      label("audioOffsetItem", "menu_item_title_audio_track_offset", OrbConfigId::audioOffset),
      entry(
          "audioOffsetIncreaseItem", "menu_item_title_audio_track_offset_increase",
          [](C& m, QAction*) { m.changeAudioOffset(OffsetStep::increase); }, group::audioOffset,
          OrbConfigId::audioOffset),
      entry(
          "audioOffsetDecreaseItem", "menu_item_title_audio_track_offset_decrease",
          [](C& m, QAction*) { m.changeAudioOffset(OffsetStep::decrease); }, group::audioOffset,
          OrbConfigId::audioOffset),
      entry(
          "audioOffsetResetItem", "menu_item_title_audio_track_offset_reset",
          [](C& m, QAction*) { m.changeAudioOffset(OffsetStep::reset); }, group::audioOffset,
          OrbConfigId::audioOffset),
      end(),

      // Playback.
      topMenu("playbackMenu", "menu_item_title_playback",
           [](C& m, QMenu*) { m.checkPlayMenuState(); }),
      entry(
          "playItem", "menu_item_title_play",
          [](C& m, QAction*) {
            // One callback serves both play and pause. The title in this row is the starting one;
            // playMenu picks the pause title in states 4 and 5.
            if (m.host_.clickPlay) m.host_.clickPlay();
          },
          group::playback),
      separator(),
      label("speedTitleItem", "menu_item_title_speed", OrbConfigId::speed),
      entry(
          "addSpeedItem", "menu_item_title_speed_faster",
          [](C& m, QAction*) { m.clickChangeSpeedAction(SpeedStep::faster); }, speed,
          OrbConfigId::speed),
      entry(
          "reduceSpeedItem", "menu_item_title_speed_slower",
          [](C& m, QAction*) { m.clickChangeSpeedAction(SpeedStep::slower); }, speed,
          OrbConfigId::speed),
      entry(
          "resetSpeedItem", "menu_item_title_speed_reset",
          [](C& m, QAction*) { m.clickChangeSpeedAction(SpeedStep::reset); }, speed,
          OrbConfigId::speed),
      separator(),
      submenu("seekModeMenu", "menu_item_title_step_search"),
      // The ticks follow the stored mode, not the click.
      check(
          "keyFrameSeekItem", "menu_item_title_search_keyframe",
          [](C& m, QAction* a) {
            // Puts back the tick that the click flipped, so clicking the mode already in use does
            // not leave the menu with nothing ticked.
            a->setChecked(!a->isChecked());
            // Key frame is the one mode that seekChoice applies without asking the user first.
            m.clickFrameSeekAction(SeekMode::keyFrame);
          },
          group::liveStream),
      check(
          "accurateSeekItem", "menu_item_title_search_accurate",
          [](C& m, QAction* a) {
            // This mode may need confirmation. If key frame is ticked and the user declines, the
            // undone flip leaves key frame as the single tick; without it both items would stay
            // ticked.
            a->setChecked(!a->isChecked());
            m.clickFrameSeekAction(SeekMode::accurate);
          },
          group::liveStream),
      check(
          "shotcutFrameSeekItem", "menu_item_title_search_shortcut",
          [](C& m, QAction* a) {
            // Needed for the same reason as in the accurate row, since this mode asks for
            // confirmation too.
            a->setChecked(!a->isChecked());
            m.clickFrameSeekAction(SeekMode::shortcut);
          },
          group::liveStream),
      end(),
      entry(
          "forwardSeekItem", "menu_item_title_step_forward",
          [](C& m, QAction*) { m.stepSeek(true); }, steps),
      entry(
          "backwardSeekItem", "menu_item_title_step_backward",
          [](C& m, QAction*) { m.stepSeek(false); }, steps),
      entry(
          "playFromBeginItem", "menu_item_title_back_to_begin",
          [](C& m, QAction*) { m.playFromBegin(); }, steps),
      entry(
          "jumpItem", "menu_item_title_jump_to_time", [](C& m, QAction*) { m.clickJumpAction(); },
          steps),
      separator(),
      entry("playLastItme", "menu_item_title_previous", [](C& m, QAction*) { m.playNext(false); }),
      entry("playNextItem", "menu_item_title_next", [](C& m, QAction*) { m.playNext(true); }),
      entry(
          "expandPlaylistItem", "menu_item_title_open_playlist_panel",
          [](C& m, QAction*) {
            // This row names its groups itself instead of using the shared set of the steps,
            // because the playlist panel stays usable during a live stream.
            if (m.host_.expandPlaylist) m.host_.expandPlaylist();
          },
          group::playback | group::playSteps),
      submenu(
          "loopModeMenu", "menu_item_title_loop_mode", group::none,
          [](C& m, QMenu*) { m.rebuildLoopMenu(); }, [](C& m, QMenu*) { m.rebuildLoopMenu(); }),
      end(),
      submenu("playlistBrowserMenu", "menu_item_title_browse_playlist", group::none, nullptr,
              [](C& m, QMenu* into) { m.buildPlaylistBrowser(into); }),
      end(),
      end(),

      // Window.
      topMenu("windowMenu", "meun_item_title_window",
           [](C& m, QMenu*) {
             // The panels are asked to hide before the state check, so the check runs with that
             // request already made. Among the size rows below, double size carries no group:
             // windowMenu gives it a flag of its own, since full screen disables it but not the
             // others.
             if (m.host_.hideSidePanels) m.host_.hideSidePanels();
             m.checkWindowMenuState();
           }),
      entry("miniSizeItem", "menu_item_title_mininize",
           [](C& m, QAction*) {
             // Tests the window pointer and not a callback, because minimising goes straight to
             // the Qt widget.
             if (m.host_.window) m.host_.window->showMinimized();
           }),
      entry("zoomSizeItem", "menu_item_title_zoom", [](C& m, QAction*) { m.toggleZoom(); }),
      separator(),
      entry(
          "halfSizeItem", "menu_item_title_half_size",
          [](C& m, QAction*) { m.applyWindowSize(SizeRoutine::half); }, group::windowSizes,
          OrbConfigId::pictureAspectRatio),
      entry(
          "originSizeItem", "menu_item_title_original_size",
          [](C& m, QAction*) { m.applyWindowSize(SizeRoutine::origin); }, group::windowSizes,
          OrbConfigId::pictureAspectRatio),
      entry(
          "doubleSizeItem", "menu_item_title_double_size",
          [](C& m, QAction*) { m.applyWindowSize(SizeRoutine::twice); }, group::none,
          OrbConfigId::pictureAspectRatio),
      entry(
          "adaptSizeItem", "menu_item_title_adaptive_screen",
          [](C& m, QAction*) { m.applyWindowSize(SizeRoutine::defaultSize); }, group::windowSizes,
          OrbConfigId::pictureAspectRatio),
      entry("fullScreenItem", "menu_item_title_full", [](C& m, QAction*) { m.enterFullScreen(); }),
      separator(),
      withItemName(submenu("windowFrontMenu", "menu_item_title_front_window"), "windowFrontItem"),
      check("windowFrontNeverItem", "menu_item_title_front_never",
            [](C& m, QAction*) { m.clickWindowFrontAction(0); }),
      check("windowFrontAlwaysItem", "menu_item_title_front_always",
            [](C& m, QAction*) { m.clickWindowFrontAction(1); }),
      check("windowFrontPlayingItem", "menu_item_title_front_playing",
            [](C& m, QAction*) { m.clickWindowFrontAction(2); }),
      end(),
      entry("frontAllItem", "menu_item_title_front_window_all",
           [](C& m, QAction*) { m.bringWindowFront(); }),
      end(),

      // Capture.
      topMenu("captureMenu", "menu_item_title_screenshot",
           [](C& m, QMenu*) { m.checkScreenShotMenuState(); }),
      entry(
          "screenShotItem", "menu_item_title_screenshot_still",
          [](C& m, QAction*) {
            // The still picture is taken by the host, while the format and quality choices below
            // are handled by the controller for animated captures.
            if (m.host_.stillScreenshot) m.host_.stillScreenshot();
          },
          group::capture),
      submenu("dynamicImageFormatMenu", "menu_item_title_screenshot_format", group::capture),
      check("gifItem", "menu_item_title_screenshot_gif",
            [](C& m, QAction*) { m.chooseCaptureFormat(true); }),
      check("apngItem", "menu_item_title_screenshot_apng",
            [](C& m, QAction*) { m.chooseCaptureFormat(false); }),
      end(),
      submenu("qualityMenu", "menu_item_title_gif_quality", group::capture, nullptr,
              [](C& m, QMenu* into) { m.fillQualityItems(into); }),
      end(),
      separator(),
      entry("openScreenShotFolderItem", "menu_item_title_screenshot_folder",
           [](C& m, QAction*) {
             // The path is put together at each click from the home directory, which normally has
             // no trailing slash, so the literal supplies it. The folder name is fixed, so
             // captures must be saved to this same place for the item to lead to them.
             if (m.host_.openExternally)
               m.host_.openExternally(QDir::homePath() + QStringLiteral("/Downloads/"));
           }),
      end(),

      // Help.
      topMenu("helpMenu", "menu_item_title_help"),
      entry("helpItem", "menu_item_title_jivplayer_help",
           [](C& m, QAction*) {
             // Wraps the building of the address as well as the call, so nothing is put together
             // when the host cannot open it.
             if (m.host_.openExternally) {
               // The version is read at the click, so the application must have set it by then for
               // the query to carry it. The page language is fixed in the path and does not follow
               // the menu's language. The site constant is converted as Latin-1, so it must hold
               // no other characters.
               m.host_.openExternally(QString::fromLatin1(mainMenuConstant::helpSiteAddress) +
                                      QStringLiteral("/zh-CN/faq?platform=jivplayer&version=") +
                                      QCoreApplication::applicationVersion());
             }
           }),
      end(),
};

// Returns the table itself, not a copy. The reference stays valid while the program runs, and
// callers cannot change the rows through it.
const std::vector<MenuRow>& MainMenuController::table() { return rows_; }
