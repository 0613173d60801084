#include "JVDownloadService/CorvekitMainQueue.h"

#include <memory>

#include "Corvekit/NotificationBus.h"
#include "platform/MainQueue.h"

void CorvekitMainQueue::async(Task task) { jv::MainQueue::shared().async(std::move(task)); }

void installCorvekitMainQueue() {
  corvekit::NotificationBus::defaultBus().setMainExecutor(std::make_shared<CorvekitMainQueue>());
}
