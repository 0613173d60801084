/*
 * Joins two centres over a bus made for the test and checks which observers a post reaches.
 * Delivery goes through the event loop, so the test pumps it before looking at the results.
 */
#include "platform/DistributedNotificationCenter.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include "platform/testing/PrivateBus.h"

namespace jv {
namespace {

// Runs the event loop until `done` or a generous limit.
template <class F>
bool pumpUntil(F done) {
  QDeadlineTimer deadline(20000);
  while (!done() && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  // Asked once more, so that a condition met by the last round of events counts even past the
  // deadline.
  return done();
}

TEST(DistributedNotificationCenter, DeliversByNameAndObjectAcrossConnections) {
  testing::PrivateBus bus;
  DistributedNotificationCenter poster(bus.connect("poster"));
  const QDBusConnection watching = bus.connect("watcher");
  DistributedNotificationCenter watcher(watching);
  // D-Bus keeps no signals for later subscribers, so the watcher has to be subscribed before the
  // first post.
  testing::PrivateBus::roundTrip(watching);
  std::vector<Notification> any, forObject;
  watcher.addObserver("a.started", std::nullopt, [&](const Notification& n) { any.push_back(n); });
  watcher.addObserver("a.started", QString("svc"),
                      [&](const Notification& n) { forObject.push_back(n); });
  const auto dropped = watcher.addObserver("a.started", std::nullopt, [](const Notification&) {
    ADD_FAILURE() << "removed observer called";
  });
  watcher.removeObserver(dropped);

  // Of the three posts, `any` gets the first and the third and forObject only the third; the
  // second has a name that no observer asked for.
  ASSERT_TRUE(poster.post("a.started", "other", {{"service", "other"}}));
  ASSERT_TRUE(poster.post("b.started", "svc"));
  ASSERT_TRUE(poster.post("a.started", "svc", {{"service", "svc"}, {"n", 2}}));
  ASSERT_TRUE(pumpUntil([&] { return any.size() == 2; }));
  ASSERT_TRUE(pumpUntil([&] { return forObject.size() == 1; }));
  EXPECT_EQ(any[0].object.toString(), "other");
  EXPECT_EQ(forObject[0].userInfo.value("service").toString(), "svc");
  EXPECT_EQ(forObject[0].userInfo.value("n").toInt(), 2);
}

}  // namespace
}  // namespace jv
