#include "CastScreen/CastServicesListView.h"

#include <gtest/gtest.h>

#include "CastScreen/CastTestSupport.h"
#include "CastScreen/CastViewLooks.h"
#include "CastScreen/QjCastColor.h"
#include "platform/MainQueue.h"

namespace {

using namespace cast_testing;

TEST(CastServicesListViewTest,
     ButtonsTakeTheirHoverPicturesAndTheHelpTitleIsUnderlinedInTheBrandColour) {
  jv::testing::TestHome home;
  auto main = std::make_shared<jv::DrainableQueue>();
  jv::MainQueue::install(main);
  RecordingDlna dlna;
  jv::rx::MainThreadScheduler scheduler;
  auto list = std::make_shared<CastDeviceListModel>(dlna, std::make_shared<RecordingEvents>());
  list->attach();
  {
    CastServicesListView view(list, scheduler);
    const bool dark = QjCastColor::dark();
    EXPECT_EQ(view.refreshButton->property("iconName").toString(),
              cast_looks::themed("cast_searchBtn", dark));
    pointer(view.refreshButton, true);
    EXPECT_EQ(view.refreshButton->property("iconName").toString(),
              cast_looks::themed("cast_searchBtn", dark, true));
    pointer(view.refreshButton, false);
    EXPECT_EQ(view.refreshButton->property("iconName").toString(),
              cast_looks::themed("cast_searchBtn", dark));
    pointer(view.askMoreButton, true);
    EXPECT_EQ(view.askMoreButton->property("iconName").toString(),
              cast_looks::themed("cast_icon_cast_help", dark, true));

    EXPECT_FALSE(view.helpButton->underline());
    pointer(view.helpButton, true);
    EXPECT_TRUE(view.helpButton->underline());
    EXPECT_EQ(view.helpButton->titleColor(), QjCastColor().brandColor());
    pointer(view.helpButton, false);
    EXPECT_FALSE(view.helpButton->underline());
    EXPECT_EQ(view.helpButton->titleColor(), QColor::fromRgbF(0.6, 0.6, 0.6));

    // A search shows the turning indicator in the refresh button's place.
    view.setSearching(true);
    EXPECT_TRUE(view.refreshButton->isHidden());
    EXPECT_FALSE(view.progressIndicator->isHidden());
    view.setSearching(false);
    EXPECT_FALSE(view.refreshButton->isHidden());
    EXPECT_TRUE(view.progressIndicator->isHidden());
  }
  list->waitForRebuilds();
  main->drain();
  jv::MainQueue::install(nullptr);
}

}  // namespace
