// What the main menu asks of the main window and the engine. The window
// fills the calls it has (QJMainWindowMenu.cpp); an empty call does nothing
// (a query answers the default).
#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "Main/AudioOutputMenu.h"
#include "Main/MainMenuPicture.h"
#include "Main/MainMenuRules.h"
#include "MediaInfo/MediaInfoRows.h"
#include "platform/orbplayer/OrbConfigId.h"

class QWidget;

struct MainMenuHost {
  QWidget* window = nullptr;
  std::function<main_menu::PlayerFacts()> facts;
  // Engine configurations ("" when the engine has no value).
  std::function<QString(OrbConfigId id)> getConfig;
  std::function<void(OrbConfigId id, const QString& value)> setConfig;
  std::function<qint64()> duration;
  std::function<void(qint64 positionMs)> seekPrecisely;
  std::function<void()> closeMedia;

  std::function<void()> clickPlay;
  std::function<void()> playFromBegin;
  std::function<void(bool next)> playNextFile;
  std::function<void(bool forward)> stepSeek;
  std::function<void()> hideSidePanels;
  std::function<void()> enterFullScreen;
  std::function<void()> expandPlaylist;
  std::function<void()> stillScreenshot;
  // The chosen loop mode (a PlayLoopMode raw value).
  std::function<void(int mode)> setLoopMode;
  std::function<int()> loopMode;
  // The window-front mode was chosen (a WindowFrontType raw value).
  std::function<void(int mode)> windowFrontChanged;
  // The seek accuracy for the seeks the window makes changed.
  std::function<void(bool accurate)> seekAccuracyChanged;
  // The playlist allowance of the window sizes: 88 while the playlist shows.
  std::function<double()> playlistAllowance;
  // The jump dialog's answer: a position in milliseconds, or -1.
  std::function<qint64()> askJumpPosition;
  // Opens a folder or an address with the desktop's handler.
  std::function<void(const QString& target)> openExternally;
  // Audio: the engine's tracks; a chosen track (after config 403 is set)
  // and channel mode to remember and show; the offset in seconds.
  std::function<std::vector<main_menu::Track>()> audioTracks;
  std::function<void(int trackId)> audioTrackChosen;
  std::function<int()> audioChannel;
  std::function<void(int mode)> audioChannelChosen;
  std::function<double()> audioOffset;
  std::function<void(double seconds)> audioOffsetChanged;
  std::function<double()> volume;
  std::function<bool()> muted;
  std::function<void(int step)> adjustVolume;
  std::function<void()> toggleMute;
  std::function<void()> showAudioSetting;
  // The theme the user chose ("systemappearance" ...).
  std::function<void(const QString& stored)> selectTheme;
  // Applies the stored appearance choice at start-up.
  std::function<void()> initTheme;

  // Sound output: the machine's output devices (only the default output
  // when `defaultOnly`), the device a title names made the default, and a
  // speaker layout's fixed text applied.
  std::function<std::vector<main_menu::OutputDevice>(bool defaultOnly)> outputDevices;
  std::function<void(const QString& title)> setDefaultOutputDevice;
  std::function<void(const QString& layoutText)> changeChannelFormat;
  // Picture: the stored panorama mode (a raw mode value) and the switch to
  // a chosen one.
  std::function<qint64()> panoramaMode;
  std::function<void(int raw)> selectPanorama;
  // Style filters: the list, the current filter's name and its change, and
  // a filter applied (its index in the menu, name and resource).
  std::function<std::vector<main_menu::FilterEntry>()> filterList;
  std::function<QString()> currentFilterName;
  std::function<void(const QString& name)> setCurrentFilterName;
  std::function<void(const main_menu::FilterChoice& filter)> applyFilter;
  // The settings' aspect-ratio index, a ratio index applied, and a rotation
  // or flip (0 turn left, 1 turn right, 2 flip horizontally, 3 vertically).
  std::function<int()> currentRatioIndex;
  std::function<void(int index)> changeVideoRatio;
  std::function<void(int kind)> rotateOrFlip;
  // Subtitle cover: the cover box hidden (the item was on), the cover mode
  // entered (it was off), and the cover cleared when the media closes.
  std::function<void(bool hidden)> setCoverViewHiddenState;
  std::function<void()> enterSubtitleCoverMode;
  std::function<void()> clearSubtitleCover;
  // File: the subtitle open dialog, and what the media-info window shows.
  std::function<void()> openSubtitle;
  std::function<main_menu::MediaFacts()> mediaFacts;
};
