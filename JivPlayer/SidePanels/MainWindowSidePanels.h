// The main window's side panels (SidePanels) met with the window: the
// settings tabs reach the engine the window drives and reshape the window,
// the tabs start over at each new play start (not at a renderer switch's),
// the panels take the theme and follow the window into and out of full
// screen, and a click on the video closes the panels it finds open. The
// panels' own rules are SidePanels'.
//
// The window makes this object when it first needs its panels and keeps
// it until it goes: its observers go first (they are the window's), then
// the play state, then the panels.
//
// Main thread only.
#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>

#include "SidePanels/SidePanels.h"
#include "platform/NotificationCenter.h"

class QWidget;

namespace jv::rx {
class Scheduler;
}

// What the panels' wiring needs of the main window beyond the panels' own
// host: the window (its frame and screen) and its content, the engine's
// configuration and picture size, the play state's tips, mute and renderer
// switch, and where the window keeps its observers.
struct SidePanelsWindowHost {
  QWidget* window = nullptr;
  QWidget* content = nullptr;
  std::unique_ptr<SidePanels::Host> panelsHost;
  std::function<QString(qint64 id)> getConfig;
  std::function<int(qint64 id, const QString& value)> setConfig;
  std::function<int()> videoWidth;
  std::function<int()> videoHeight;
  std::function<void()> openSubtitleFile;
  std::function<bool()> isFullScreen;
  // An on-video tip of the given type, with its text.
  std::function<void(int type, const QString& text)> showTip;
  std::function<bool()> isSilenced;
  std::function<void()> unsilence;
  std::function<bool()> isChangingRenderer;
  // Runs `ended` when a renderer switch has ended.
  std::function<void(std::function<void()> ended)> onRendererSwitchEnded;
  // Runs work a new media starts once its first picture shows (at once
  // when none is opening; none given: at once).
  std::function<void(std::function<void()> work)> afterFirstPicture;
  // The window removes the observer before the play state and the panels
  // go.
  std::function<void(jv::NotificationCenter::Token)> keepObserver;
};

class MainWindowSidePanels {
 public:
  // Makes the panels, closed, over the window's content, and wires them.
  MainWindowSidePanels(SidePanelsWindowHost host, jv::rx::Scheduler& scheduler);
  ~MainWindowSidePanels();

  SidePanels& panels() const { return *panels_; }

  // The settings and filter panels follow the window into and out of full
  // screen.
  void fullScreen(bool entering);
  // A click on the video: each of the settings, filter, cast-list and
  // enhanced-cast panels whose left edge lies left of `edge` (in the
  // content) closes, in this order. True when one did.
  bool closePanelsLeftOf(double edge);

 private:
  // The settings tabs' hooks into the window and its engine.
  void wireSettings();
  // The play start and theme notices the panels follow.
  void observe();

  SidePanelsWindowHost host_;
  std::unique_ptr<SidePanels> panels_;
};
