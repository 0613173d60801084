/*
 * Calls the slider's action directly with each event type and compares the subtitle position, the
 * stored setting and the recorded reports.
 */
#include "SidePanels/SubtitleSliderViewController.h"

#include <gtest/gtest.h>

#include <QSlider>

#include "Subtitle/SubtitleManager.h"
#include "JVPublic/Common.h"
#include "Main/DataStaticManager.h"
#include "platform/orbplayer/testing/OrbTestMedia.h"
#include "platform/testing/TestHome.h"

namespace {

using jv::testing::runEventLoopFor;
using jv::testing::runEventLoopUntil;

// Moving the slider moves the subtitles at once; the position is kept only
// once the mouse is let go or leaves the slider.
TEST(SubtitleSliderView, SavesOnMouseUpOrExitNotWhileDragging) {
  jv::testing::TestHome home;
  QList<QVariantMap> records;
  auto services = DataStaticManager::defaultServices();
  // Reports land in `records` instead of being sent.
  services.track = [&](const QVariantMap& r) {
    records.append(r);
    return true;
  };
  DataStaticManager::resetShared(std::make_unique<DataStaticManager>(services));
  SubtitleSliderViewController view;
  SubtitleManager& subtitles = SubtitleManager::shard();
  const auto stored = [] { return Common::shared().getSettingInfo("subtitlePositionKey"); };

  view.clickVerticalSliderAction(40, SubtitleSliderViewController::kNone);
  EXPECT_EQ(subtitles.sliderDoubleValue(), 40);
  // Saving may take effect later, so the event loop gets time to run before the test concludes
  // that nothing was stored.
  runEventLoopFor(200);
  EXPECT_EQ(stored(), QString());
  EXPECT_TRUE(records.isEmpty());

  view.clickVerticalSliderAction(30, SubtitleSliderViewController::kLeftMouseUp);
  ASSERT_TRUE(runEventLoopUntil([&] { return stored() == "30"; }, 5000));
  EXPECT_EQ(records.size(), 1);
  view.clickVerticalSliderAction(70, SubtitleSliderViewController::kMouseExited);
  ASSERT_TRUE(runEventLoopUntil([&] { return stored() == "70"; }, 5000));
  EXPECT_EQ(subtitles.sliderDoubleValue(), 70);
  // The subtitle manager is shared with other tests, so the position is put back to 100.
  subtitles.setSliderDoubleValue(100);
  // Drops the manager whose hook refers to the local `records`.
  DataStaticManager::resetShared();
}

}  // namespace
