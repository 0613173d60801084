/*
 * Each test uses a centre of its own instead of the default one, so no observer outlives its test.
 * Delivery is synchronous, so results can be checked as soon as post() returns.
 */
#include "platform/NotificationCenter.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace jv {
namespace {

TEST(NotificationCenterTest, DeliversToObserversOfTheNameInOrder) {
  NotificationCenter center;
  QStringList calls;
  center.addObserver("A", [&](const Notification& n) {
    calls << "first:" + n.object.toString() + ":" + n.userInfo.value("k").toString();
  });
  center.addObserver("B", [&](const Notification&) { calls << "other"; });
  center.addObserver("A", [&](const Notification& n) { calls << "second:" + n.name; });

  center.post("A", QString("obj"), {{"k", "v"}});
  EXPECT_EQ(calls, (QStringList{"first:obj:v", "second:A"}));
}

TEST(NotificationCenterTest, RemovedObserversAreNotCalled) {
  NotificationCenter center;
  int firstCalls = 0;
  int secondCalls = 0;
  // Declared ahead of the first observer, which captures it by reference. It gets its real value
  // when the second observer is added, before the first post.
  NotificationCenter::Token second = 0;
  // The first observer removes the second during the same delivery.
  center.addObserver("N", [&](const Notification&) {
    ++firstCalls;
    center.removeObserver(second);
  });
  second = center.addObserver("N", [&](const Notification&) { ++secondCalls; });

  center.post("N");
  // The second observer is gone by now, so this also shows that removing a token twice does no
  // harm.
  center.post("N");
  EXPECT_EQ(firstCalls, 2);
  EXPECT_EQ(secondCalls, 0);
}

TEST(NotificationCenterTest, ObserverMayPostAndAddDuringDelivery) {
  NotificationCenter center;
  QStringList calls;
  center.addObserver("outer", [&](const Notification&) {
    calls << "outer";
    // The delivery of "outer" has already copied its targets, so "late" would first run at another
    // post of "outer".
    center.addObserver("outer", [&](const Notification&) { calls << "late"; });
    center.post("inner");
  });
  center.addObserver("inner", [&](const Notification&) { calls << "inner"; });

  center.post("outer");
  // "inner" is delivered in full inside the outer observer, before the outer post returns.
  EXPECT_EQ(calls, (QStringList{"outer", "inner"}));
}

}  // namespace
}  // namespace jv
