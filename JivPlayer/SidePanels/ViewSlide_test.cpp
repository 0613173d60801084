/*
 * Checks slides on real widgets and in real time: arrival, completion, and what happens when two
 * slides share a name. Waiting runs the event loop, which the animations need in order to advance.
 */
#include "SidePanels/ViewSlide.h"

#include <gtest/gtest.h>

#include <QPropertyAnimation>
#include <QTest>
#include <QWidget>

namespace {

// Null once the slide has ended, as its name is cleared before the completion is called.
QPropertyAnimation* runningSlide(QWidget& view, const QString& name) {
  return view.findChild<QPropertyAnimation*>(name, Qt::FindDirectChildrenOnly);
}

TEST(ViewSlideTest, TheViewArrivesAndTheNamedSlideGoesWithItsEnd) {
  struct Case {
    const char* property;
    QVariant end;
    QRect arrived;
  };
  // "geometry" sets place and size, while "pos" keeps the starting size of 100 by 80, as its
  // expected rectangle shows.
  const Case cases[] = {
      {"geometry", QRect(40, 0, 120, 90), QRect(40, 0, 120, 90)},
      {"pos", QPoint(-60, 0), QRect(-60, 0, 100, 80)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.property);
    QWidget parent;
    parent.resize(400, 300);
    QWidget view(&parent);
    view.setGeometry(300, 0, 100, 80);
    int done = 0;
    view_slide::slide(&view, c.property, c.end, QStringLiteral("move"), [&] { ++done; });
    ASSERT_NE(runningSlide(view, QStringLiteral("move")), nullptr);
    EXPECT_EQ(runningSlide(view, QStringLiteral("move"))->duration(), view_slide::kSlideMs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done == 1; }, 5000));
    EXPECT_EQ(view.geometry(), c.arrived);
    EXPECT_EQ(runningSlide(view, QStringLiteral("move")), nullptr);
  }
}

TEST(ViewSlideTest, ANewerSlideReplacesTheOneUnderWayAndDropsItsCompletion) {
  QWidget view;
  view.setGeometry(0, 0, 100, 80);
  QStringList done;
  view_slide::slide(&view, "pos", QPoint(200, 0), QStringLiteral("move"), [&] { done << "first"; });
  // Another name is another slide: it is not replaced.
  view_slide::slide(&view, "size", QSize(50, 40), QStringLiteral("grow"), [&] { done << "grow"; });
  view_slide::slide(&view, "pos", QPoint(-30, 0), QStringLiteral("move"),
                    [&] { done << "second"; });
  // Two completions are expected from three slides: "grow" and the second "move".
  ASSERT_TRUE(QTest::qWaitFor([&] { return done.size() == 2; }, 5000));
  // Let a dropped completion show if it were to come.
  QTest::qWait(50);
  // The two remaining slides start almost together, so the order of their completions is not part
  // of the check.
  done.sort();
  EXPECT_EQ(done, (QStringList{"grow", "second"}));
  EXPECT_EQ(view.pos(), QPoint(-30, 0));
  EXPECT_EQ(view.size(), QSize(50, 40));
}

}  // namespace
