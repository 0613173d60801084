// The engine framework's notifications (resolved file sizes, changed file
// names) are handled on the player's main thread: its bus delivers through
// the main queue once installCorvekitMainQueue() has run.
#pragma once

#include "Corvekit/Executor.h"

// Runs each task on the main queue in force at the moment (MainQueue.h).
class CorvekitMainQueue : public corvekit::Executor {
 public:
  void async(Task task) override;
};

// Makes the main queue the framework bus's main executor.
void installCorvekitMainQueue();
