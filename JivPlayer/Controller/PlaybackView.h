// What the play state machine changes on screen: the main window as the
// machine sees it. The window (QJMainWindowController) implements it with
// its widgets; tests implement it with a recorder.
//
// Theme image ids are those of the theme tables: 9 the pause image, 10 the
// play image.
#pragma once

#include <QString>
#include <QStringList>

#include <QList>

#include "JVPlayerCore/PlayerError.h"
#include "platform/orbplayer/OrbPlayerTypes.h"

class QWidget;

class PlaybackView {
 public:
  virtual ~PlaybackView() = default;

  // The view the engine renders into.
  virtual QWidget* renderView() = 0;

  // The open's loading state: the animated buffer image and the label
  // under it ("player_loading_title").
  virtual void setOpenBufferVisible(bool visible) = 0;
  virtual void setOpenLabel(bool visible, const QString& text) = 0;
  // The buffering loading view and its percentage.
  virtual void loadingShow(const QString& text) = 0;
  virtual void loadingDismiss() = 0;
  virtual void setLoadingPercent(qint64 percent) = 0;
  // The buffering text's refresh, every 0.5 s while buffering: starting it
  // while it runs changes nothing; stopping it forgets it.
  virtual void startBufferTimer() = 0;
  virtual void stopBufferTimer() = 0;
  // The mini window's play image follows the engine's play state (when the
  // mini window is there).
  virtual void updateMiniPlayButton() = 0;
  // The start screen's logo area takes its place (StartScreenLayout).
  virtual void updateLogoBackgroudViewFrame() {}

  // The start screen (logo background) against the player view.
  virtual void setStartScreenVisible(bool visible) = 0;
  virtual void setFilmReviewVisible(bool visible) = 0;
  virtual bool isAudioContainerVisible() const = 0;
  virtual void setAudioContainerVisible(bool visible) = 0;
  virtual void setAudioAnimationPlaying(bool playing) = 0;

  virtual void setPlayerButton(int themeImageId, const QString& toolTip) = 0;
  virtual void setPlayerButtonEnabled(bool enabled) = 0;
  virtual void setProgress(double percent) = 0;
  virtual void setProgressEnabled(bool enabled) = 0;
  virtual void setSettingEnabled(bool enabled) = 0;
  virtual void setNavigationButtonsEnabled(bool enabled) = 0;  // front and window size
  virtual void setTimeTexts(const QString& position, const QString& duration) = 0;
  virtual void setTimeVisible(bool visible) = 0;
  // The resume notice ("player_play_position_title").
  virtual void setPlayPositionInfo(bool visible, const QString& text) = 0;
  virtual void setTitle(const QString& title) = 0;
  // The top bar's rename button: shown while a local file plays.
  virtual void setRenameButtonVisible(bool) {}
  virtual void setWindowResizable(bool resizable) = 0;

  virtual void showPlayError(const PlayerError& error, bool isVideo) = 0;
  virtual void hidePlayError() = 0;
  // An on-video tip; type 0 carries a given message.
  virtual void showTip(int type, const QString& message) = 0;
  virtual void showAlert(const QString& message, const QString& informativeText,
                         const QString& button) = 0;

  virtual bool isWindowVisible() const = 0;
  virtual bool isFullScreen() const = 0;
  virtual void leaveFullScreen() = 0;
  virtual void updateWindowToDefault() = 0;
  virtual void showWindow() = 0;
  virtual void redraw() = 0;

  virtual int voiceSliderValue() const = 0;

  // The pointer, for the control-bar check: its vertical position on the
  // main screen (from the top) and that screen's height, in points.
  virtual double pointerScreenY() const = 0;
  virtual double mainScreenHeight() const = 0;
  virtual bool pointerInsideWindow() const = 0;
  virtual bool pointerInsideControls() const = 0;
  // The application's current event is a mouse move outside any window.
  virtual bool currentEventIsWindowlessMouseMove() const = 0;
  virtual void hidePointerUntilMouseMoves() = 0;
  virtual void setControlBarVisible(bool visible) = 0;

  // The engine has shown the media's first frame.
  virtual void firstFrameShown() = 0;

  // ---- The play, volume and progress controls.
  // The loading animation of the open buffer image, without showing it.
  virtual void startOpenBufferAnimation() {}
  // The volume button's theme image (11 volume, 12 muted) and tool tip.
  virtual void setVoiceButton(int /*themeImageId*/, const QString& /*toolTip*/) {}
  virtual void setVoiceSliderValue(int /*value*/) {}
  virtual double progressValue() const { return 0; }
  virtual bool isProgressEnabled() const { return true; }
  // The control-bar check timer: restarted, stopped (dragging in full
  // screen), or started when it is not running.
  virtual void checkToResetTimer() {}
  virtual void stopCheckTimer() {}
  virtual void ensureCheckTimer() {}
  // The time and thumbnail preview over the progress slider at a fraction
  // 0-1 of it, and its removal.
  virtual void showProgressPreview(double /*fraction*/) {}
  virtual void hideProgressPreview() {}
  // The window's own keys (Space) reach it: a control of the window that
  // had the keyboard gives it back, a text field keeps it.
  virtual void takeKeyboard() {}
  // Audio-only media: the audio view instead of the picture controls
  // (clarity, speed, setting and mini-window buttons).
  virtual void setPictureControlsVisible(bool /*visible*/) {}
  virtual void setPipEnabled(bool /*enabled*/) {}
  virtual void loadAudioInfo(const QString& /*name*/, qint64 /*size*/) {}
  virtual void closeMiniWindow() {}
  // The control bars: the groups placed into the bar of the current style
  // (when playback begins), laid out for the window width, the floating bar
  // kept inside the window, and the bar shown or hidden.
  virtual void setupControlView() {}
  virtual void updateControlViewState() {}
  virtual void updateControlFloatingViewPosition() {}
  virtual void showControlView() {}
  virtual void hideControlView() {}
  // The top bar: its colour for an open media or none, and the title's
  // width after the window or the title changed.
  virtual void changeTitleBarColor(bool /*mediaOpen*/) {}
  virtual void updateTitleTextFieldFrame() {}

  // ---- The playlist strip and the side panels.
  // The strip lists `paths` with `path` as the current entry.
  virtual void updatePlaylists(const QStringList& /*paths*/, bool /*needPlay*/,
                               const QString& /*path*/) {}
  // On the next turn: the strip's layout again and the strip shown.
  virtual void updatePlaylistLayout() {}
  // The strip's top bar with the controls, its mask without them.
  virtual void playlistEntered() {}
  virtual void playlistExited() {}
  virtual int playlistCount() const { return 0; }
  // The end of the media, by the loop mode; the previous or next item; the
  // tiles again (a new cover).
  virtual void autoPlayNextHandle() {}
  virtual void playlistPlayAdjacent(bool /*forward*/) {}
  virtual void reloadPlaylist() {}
  // Closes the settings, cast-list, enhanced-cast, filter and panorama panels.
  virtual void hiddenAllSideView() {}
  virtual void updateSettingWithIsHidden(bool /*hide*/, bool /*animated*/) {}

  // ---- Subtitles the player draws, and the subtitle cover.
  // The engine's due subtitle items, drawn over the video.
  virtual void showSubtitleArray(const QList<OrbSubtitle>& /*items*/) {}
  virtual void hideSubtitle(bool /*hide*/, bool /*clear*/) {}
  // The media closed: the cover's selection screen goes and the cover is
  // taken off.
  virtual void leaveSubtitleCoverAtClose() {}

  // ---- The window-size and always-on-top buttons.
  // The stored window-size way applied again (a new media's first frame),
  // without storing it.
  virtual void changeWindowSizeWith() {}
  // The always-on-top button's image for the window's front mode.
  virtual void updateWindowFrontButton() {}
  // The window-size button's image for the stored way, in `state` (0
  // normal, 1 hover).
  virtual void updateWindowSizeButton(int /*state*/) {}
};
