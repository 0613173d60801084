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

#include <memory>

class QJMainWindowController;
class SidePanels;

namespace jv::rx {
class Scheduler;
}

class MainWindowSidePanels {
 public:
  // Makes the panels, closed, over the window's content, and wires them.
  MainWindowSidePanels(QJMainWindowController& window, jv::rx::Scheduler& scheduler);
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
  class Ports;
  // The settings tabs' hooks into the window and its engine.
  void wireSettings();
  // The play start and theme notices the panels follow.
  void observe();

  QJMainWindowController& w_;
  std::unique_ptr<Ports> ports_;
  std::unique_ptr<SidePanels> panels_;
};
