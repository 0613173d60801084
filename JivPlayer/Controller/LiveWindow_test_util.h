// Test support: the fixture of the main-window tests that drive the window
// over the live fake engine on a virtual clock, with the playback services
// recording what the window reports; each test's SetUp makes the window and
// shows it its own way.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include <QList>
#include <QString>
#include <QVariantMap>

#include "Controller/InputTestSupport.h"
#include "Controller/PlaybackTestSupport.h"
#include "Controller/QJMainWindowController.h"
#include "Main/VipPrivilegeManager.h"
#include "platform/reactive/Scheduler.h"
#include "platform/testing/TestHome.h"

namespace jv::testing {

class LiveWindowTest : public ::testing::Test {
 protected:
  void TearDown() override {
    window.reset();
    VipPrivilegeManager::resetShared();
  }
  // The window, set up as the application sets it up; not shown yet.
  void makeWindow() {
    window = std::make_unique<QJMainWindowController>(&clock, &engine);
    window->awakeFromNib();
  }
  // The engine as while a ten-minute clip plays one minute in.
  void playing() {
    engine.engineState = 4;
    engine.positionMs = 60000;
    engine.durationMs = 600000;
  }
  // A report of the event `attribution` whose "button" is `button`.
  bool reported(const QString& attribution, const QString& button) const {
    return reportedButton(records, attribution, button);
  }

  TestHome home;
  jv::rx::VirtualTimeScheduler clock;
  QList<QVariantMap> records;
  PlaybackServices services{clock, records};
  LiveEngine engine;
  std::unique_ptr<QJMainWindowController> window;
};

}  // namespace jv::testing
