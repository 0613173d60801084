/*
 * The tests set the animation's time by hand and read the layer's transform after each step, so
 * they never wait for the real delay. Each takes the animation from the layer's children, since
 * the functions under test return nothing.
 */
#include "JVBasicService/Animation.h"

#include <gtest/gtest.h>

#include <QVariantAnimation>
#include <QWidget>

#include "JVBasicService/ViewLayer.h"

namespace {

// The newest animation (a replaced one is deleted later).
QVariantAnimation* only(ViewLayer& layer) {
  const auto all = layer.findChildren<QVariantAnimation*>();
  return all.isEmpty() ? nullptr : all.back();
}

TEST(AnimationTest, SlideInWaitsThenComesInFromItsWidthAndASecondReplacesIt) {
  QWidget view;
  view.resize(120, 40);
  ViewLayer& layer = ViewLayer::of(&view);
  Animation::addLayerAnimationTranformTranslationXWithLayer(layer, 0.5);
  Animation::addLayerAnimationTranformTranslationXWithLayer(layer, 0.5);
  ASSERT_EQ(layer.animationCount(), 1);
  QVariantAnimation* running = only(layer);
  ASSERT_NE(running, nullptr);
  running->setCurrentTime(100);  // still waiting: in place
  EXPECT_TRUE(layer.presentationTransform().isIdentity());
  running->setCurrentTime(500);  // begins at its width
  EXPECT_DOUBLE_EQ(layer.presentationTransform().dx(), 120);
  running->setCurrentTime(1000);
  EXPECT_GT(layer.presentationTransform().dx(), 0);
  // The run is half over at 1000 (500 of delay, 500 of 1000), where the easing has covered 0.75 of
  // the way, leaving 30 of 120.
  EXPECT_LT(layer.presentationTransform().dx(), 60);  // easing out: past half way at half time
  // Reaching the full duration emits finished within this call, which removes the animation from
  // the layer, so `running` is not used afterwards.
  running->setCurrentTime(1500);                      // over: removed, back in place
  EXPECT_EQ(layer.animationCount(), 0);
  EXPECT_TRUE(layer.presentationTransform().isIdentity());
}

TEST(AnimationTest, MoveInShowsItsStartWhileWaitingAndNeedsALayer) {
  QWidget bare;
  Animation::addViewAnimation(&bare, 0);
  // The call looks a layer up but does not create one.
  EXPECT_EQ(ViewLayer::existing(&bare), nullptr);

  QWidget view;
  view.resize(80, 20);
  ViewLayer& layer = ViewLayer::of(&view);
  Animation::addViewAnimation(&view, 1.0);
  QVariantAnimation* running = only(layer);
  ASSERT_NE(running, nullptr);
  // 1000 ms of waiting plus 500 ms of movement.
  EXPECT_EQ(running->duration(), 1500);
  running->setCurrentTime(200);
  EXPECT_DOUBLE_EQ(layer.presentationTransform().dx(), 80);  // from the right, already
  running->setCurrentTime(1500);
  EXPECT_EQ(layer.animationCount(), 0);
}

}  // namespace
