// What the main menu asks of the main window and the engine. The window
// fills the calls it has (QJMainWindowMenu.cpp); an empty call does nothing
// (a query answers the default).
#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "Main/MainMenuRules.h"

class QWidget;

struct MainMenuHost {
  QWidget* window = nullptr;
  std::function<main_menu::PlayerFacts()> facts;
  // Engine configurations ("" when the engine has no value).
  std::function<QString(qint64 id)> getConfig;
  std::function<void(qint64 id, const QString& value)> setConfig;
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
};
