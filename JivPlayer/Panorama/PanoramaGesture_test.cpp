/*
 * Checks the angle arithmetic and the life of the guide against a real defaults store and a
 * virtual clock. Each gesture reads the store when it is built and writes it when it ends, so
 * several tests create gestures one after another to see what the next one finds.
 */
#include "Panorama/PanoramaGesture.h"

#include <gtest/gtest.h>

#include <QJsonObject>

#include "platform/DefaultsStore.h"
#include "platform/testing/TestHome.h"

namespace {

class PanoramaGestureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The store is replaced before a test body builds a gesture, because the constructor already
    // reads it.
    jv::DefaultsStore::setStandard(
        std::make_unique<jv::DefaultsStore>(home_.root() + "/defaults.json"));
  }
  void TearDown() override { jv::DefaultsStore::setStandard(nullptr); }
  QJsonObject info() const {
    return jv::DefaultsStore::standard().value("UserGuideInfo").toObject();
  }

  jv::testing::TestHome home_;
  jv::rx::VirtualTimeScheduler clock_;
  std::vector<std::pair<double, double>> sent_;
  PanoramaGesture::AngleSink sink() {
    return [this](double x, double y) { sent_.push_back({x, y}); };
  }
};

TEST_F(PanoramaGestureTest, PanStepsTurnTheView) {
  PanoramaGesture g(clock_, sink());
  QPointF t(35, -12);
  g.scrollAngle(t);
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_DOUBLE_EQ(sent_[0].first, 3.5);
  EXPECT_DOUBLE_EQ(sent_[0].second, -1.2);
  EXPECT_EQ(t, QPointF(0, 0));

  // 88 plus 40 points upwards stops at 90; the horizontal angle has no limit.
  g.vertical = 88;
  // 355 + 100 / 10 = 365, passed on without wrapping to 5.
  g.horizental = 355;
  t = QPointF(100, 40);
  g.scrollAngle(t);
  EXPECT_DOUBLE_EQ(sent_.back().first, 365);
  EXPECT_DOUBLE_EQ(sent_.back().second, 90);
  // 90 - 2000 / 10 = -110, which is held at -90.
  t = QPointF(0, -2000);
  g.scrollAngle(t);
  EXPECT_DOUBLE_EQ(sent_.back().second, -90);

  // A zero step still sends the unchanged angles.
  t = QPointF(0, 0);
  g.scrollAngle(t);
  EXPECT_EQ(sent_.size(), 4u);
  // Index 2 is the step that ended at -90, so both angles are compared with it.
  EXPECT_EQ(sent_.back(), sent_[2]);
}

TEST_F(PanoramaGestureTest, GuideShowsUntilTheFirstDragThenNeverAgain) {
  // The extra key shows that marking the guide adds to the object and does not replace it.
  jv::DefaultsStore::standard().set("UserGuideInfo", QJsonObject{{"other", 7}});
  int removed = 0;
  {
    PanoramaGesture g(clock_, sink(), [&] { ++removed; });
    EXPECT_TRUE(g.guideShowing);
    QPointF t(10, 0);
    g.scrollAngle(t);
    EXPECT_TRUE(g.guideFading);
    EXPECT_EQ(info().value("panoramaAngle"), QJsonValue(true));
    EXPECT_EQ(info().value("other"), QJsonValue(7));
    clock_.advanceBy(PanoramaGesture::kGuideFadeMs - 1);
    EXPECT_EQ(removed, 0);
    clock_.advanceBy(1);
    EXPECT_EQ(removed, 1);
    EXPECT_FALSE(g.guideShowing);
    // t was set back to (0, 0) by the first step, yet this still counts as a step. The guide is
    // already gone, so no second fade starts and removed stays 1.
    g.scrollAngle(t);
    clock_.advanceBy(1000);
    EXPECT_EQ(removed, 1);
  }
  PanoramaGesture next(clock_, sink());
  EXPECT_FALSE(next.guideShowing);
}

TEST_F(PanoramaGestureTest, TheEndOfAGestureOrACaptureMarksTheGuide) {
  {
    PanoramaGesture first(clock_, sink());
    EXPECT_TRUE(first.guideShowing);
    EXPECT_FALSE(panoramaGuideShown());
  }
  // No drag took place; the destructor at the end of the block wrote the mark.
  EXPECT_TRUE(panoramaGuideShown());
  EXPECT_FALSE(PanoramaGesture(clock_, sink()).guideShowing);

  // A non-bool value counts as not shown; a capture's start removes it.
  jv::DefaultsStore::standard().set("UserGuideInfo", QJsonObject{{"panoramaAngle", 1}});
  int removed = 0;
  auto g = std::make_unique<PanoramaGesture>(clock_, sink(), [&] { ++removed; });
  EXPECT_TRUE(g->guideShowing);
  g->removeUserGuide();
  EXPECT_EQ(removed, 1);
  EXPECT_EQ(info().value("panoramaAngle"), QJsonValue(true));

  // A gesture that ends while its guide fades skips the removal.
  jv::DefaultsStore::standard().remove("UserGuideInfo");
  // The new gesture is built before the assignment destroys the old one. It therefore reads the
  // store without the mark and shows its guide, and only then does the old one's destructor write
  // the mark.
  g = std::make_unique<PanoramaGesture>(clock_, sink(), [&] { ++removed; });
  QPointF t(1, 1);
  g->scrollAngle(t);
  // Ends the gesture before any of the 500 ms fade has passed, so its callback is cancelled and
  // removed keeps the 1 from the capture case.
  g.reset();
  clock_.advanceBy(1000);
  EXPECT_EQ(removed, 1);
}

}  // namespace
