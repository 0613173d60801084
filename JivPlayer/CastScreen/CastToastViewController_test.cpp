#include "CastScreen/CastToastViewController.h"

#include <gtest/gtest.h>

#include "CastScreen/CastPictureViews.h"

namespace {

TEST(CastToastViewTest, TheShortFormShowsTheIconAndTheLightKindHidesItAndMovesThePointer) {
  CastToastViewController toast;
  toast.resize(200, 40);
  struct Case {
    const char* name;
    bool shortForm;
    int type;
    bool icon;
    const char* background;
    const char* arrow;
    int constant;
  } cases[] = {
      {"short form, kind 0", true, 0, true, "cast_toast_background", "cast_toast_background_index",
       60},
      {"short form ignores kind 1", true, 1, true, "cast_toast_background",
       "cast_toast_background_index", 60},
      {"full form, kind 1", false, 1, false, "cast_toast_background_light",
       "cast_toast_background_light_index", 30},
      {"full form, kind 0", false, 0, true, "cast_toast_background", "cast_toast_background_index",
       60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.shortForm) {
      toast.setToastWith(QStringLiteral("投屏中"), c.type);
    } else {
      toast.setToastWith(QStringLiteral("投屏中"), c.type,
                         QStringLiteral("cast_toast_background_tv"),
                         CastToastViewController::toastFont());
    }
    EXPECT_EQ(toast.text(), QStringLiteral("投屏中"));
    EXPECT_EQ(!toast.toastLeftIcon->isHidden(), c.icon);
    if (c.icon) {
      EXPECT_EQ(cast_picture::nameOf(toast.toastLeftIcon), "cast_toast_background_tv");
    }
    EXPECT_EQ(cast_picture::nameOf(toast.background), c.background);
    EXPECT_EQ(cast_picture::nameOf(toast.downArrowIcon), c.arrow);
    EXPECT_EQ(toast.downArrowIconConstant, c.constant);
    // The pointer's centre stands that far left of the right edge, under the
    // bubble.
    EXPECT_EQ(toast.downArrowIcon->geometry().center().x() + 1, 200 - c.constant);
    EXPECT_EQ(toast.downArrowIcon->geometry().top(), toast.background->geometry().bottom() + 1);
    EXPECT_EQ(toast.toastLabel->palette().color(QPalette::WindowText), QColor(Qt::white));
  }
}

}  // namespace
