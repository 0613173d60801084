/*
 * Checks that with() changes only its copy, that then() returns the object it was given, and that
 * a block's exception reaches the caller.
 */
#include "JVBasicService/Then.h"

#include <gtest/gtest.h>

#include <QPoint>
#include <QSize>
#include <stdexcept>

namespace {

TEST(ThenTest, ThenWithAndDo) {
  const QSize base(1, 2);
  const QSize changed = Then::with(base, [](QSize& s) { s.setWidth(10); });
  EXPECT_EQ(base, QSize(1, 2));
  EXPECT_EQ(changed, QSize(10, 2));

  QPoint point(1, 1);
  QPoint* same = Then::then(&point, [](QPoint* p) { p->setX(5); });
  EXPECT_EQ(same, &point);
  EXPECT_EQ(point.x(), 5);

  int calls = 0;
  // The point is passed as an lvalue, so the block gets it by reference and reads the 5 set above.
  Then::do_(point, [&](QPoint& p) { calls += p.x(); });
  EXPECT_EQ(calls, 5);
  EXPECT_THROW(Then::with(base, [](QSize&) { throw std::runtime_error("x"); }), std::runtime_error);
}

}  // namespace
