#include "JVDownloadService/CorvekitMainQueue.h"

#include <gtest/gtest.h>

#include <thread>

#include "Corvekit/NotificationBus.h"
#include "platform/MainQueue.h"

namespace {

TEST(CorvekitMainQueueTest, BusNotificationsWaitForTheMainQueue) {
  auto main = std::make_shared<jv::DrainableQueue>();
  jv::MainQueue::install(main);
  installCorvekitMainQueue();
  auto& bus = corvekit::NotificationBus::defaultBus();
  std::vector<std::string> urls;
  const auto token = bus.addObserver("com.zubrek.download.fileSizeResolvedForURL", std::nullopt,
                                     [&](const corvekit::BusNotification& n) {
                                       urls.push_back(std::get<std::string>(n.userInfo.at("url")));
                                     });
  // Posted from another thread, as the engine's worker does.
  std::thread([&] {
    bus.post({"com.zubrek.download.fileSizeResolvedForURL",
              std::nullopt,
              {{"url", std::string("http://h/a")}}});
  }).join();
  EXPECT_TRUE(urls.empty());
  EXPECT_EQ(main->drain(), 1);
  EXPECT_EQ(urls, std::vector<std::string>{"http://h/a"});
  bus.removeObserver(token);
  bus.setMainExecutor(nullptr);
  jv::MainQueue::install(nullptr);
}

}  // namespace
