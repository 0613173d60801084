// What the window's casting (App/MainWindowCasting) needs of the main
// window: the play state and the engine, the side panels the cast views go
// into, the widgets the cast drives and the cast button's blink.
//
// Main thread only.
#pragma once

#include <functional>

class CastServicesListViewController;
class PlaybackController;
class PlayerEngine;
class QJNSZMButton;
class QWidget;
class SidePanels;

struct CastingWindowHost {
  PlayerEngine* engine = nullptr;
  PlaybackController* playback = nullptr;
  // None while the window has no side panels.
  SidePanels* panels = nullptr;
  // The start screen shows.
  std::function<bool()> logoBgVisible;
  std::function<void(int percent)> setProgress;
  std::function<void(int value)> setVoice;
  // The cast device list is given the media to cast.
  std::function<void()> clickCastDeviceUpdatePlayUrl;
  // The control bar's cast device list, once made.
  std::function<CastServicesListViewController*()> devicesList;
  std::function<QJNSZMButton*()> castButton;
  // The cast button blinks while devices are sought; the stop ends every
  // animation of the view.
  std::function<void(QJNSZMButton*)> startCastViewAnimation;
  std::function<void(QWidget*)> stopViewAnimation;
};
