#include "Main/StandardIconStyle.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMainWindow>
#include <QStyleFactory>
#include <QStyleOption>
#include <QToolBar>
#include <memory>

#include "Main/ImagePlugins_test_util.h"

namespace {

// Qt's own arrows and this style's: the same sizes, the same pixels.
TEST(StandardIconStyleTest, TheIconsReadHereAreQtsOwn) {
  const std::unique_ptr<QStyle> qt(QStyleFactory::create(QStringLiteral("fusion")));
  ASSERT_TRUE(qt);
  StandardIconStyle style(QStyleFactory::create(QStringLiteral("fusion")));
  struct Case {
    QStyle::StandardPixmap which;
    Qt::LayoutDirection direction;
  };
  for (const Case& c : {Case{QStyle::SP_ToolBarHorizontalExtensionButton, Qt::LeftToRight},
                        Case{QStyle::SP_ToolBarHorizontalExtensionButton, Qt::RightToLeft},
                        Case{QStyle::SP_ToolBarVerticalExtensionButton, Qt::LeftToRight},
                        Case{QStyle::SP_LineEditClearButton, Qt::LeftToRight},
                        Case{QStyle::SP_LineEditClearButton, Qt::RightToLeft}}) {
    SCOPED_TRACE(static_cast<int>(c.which));
    SCOPED_TRACE(static_cast<int>(c.direction));
    QStyleOption option;
    option.direction = c.direction;
    const QIcon expected = qt->standardIcon(c.which, &option);
    const QIcon icon = style.standardIcon(c.which, &option);
    ASSERT_FALSE(expected.availableSizes().isEmpty());
    EXPECT_EQ(icon.availableSizes(), expected.availableSizes());
    for (const QSize& size : expected.availableSizes()) {
      EXPECT_EQ(icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32),
                expected.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32))
          << size.width() << "x" << size.height();
    }
  }
  // Any other standard icon is the base style's.
  EXPECT_EQ(style.standardIcon(QStyle::SP_DialogOpenButton).availableSizes(),
            qt->standardIcon(QStyle::SP_DialogOpenButton).availableSizes());
  EXPECT_TRUE(StandardIconStyle::files(QStyle::SP_DialogOpenButton, false).isEmpty());
}

// A new process (the test program run again for this test alone), so that
// no earlier test has loaded the plug-ins: a window with a tool bar and a
// line edit with a clear button loads none under this style.
TEST(StandardIconStyleDeathTest, AToolBarAndAClearButtonLoadNoImagePlugIn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (ImagePluginsLoaded() != 0) _exit(2);
        QApplication::setStyle(new StandardIconStyle);
        QMainWindow window;
        auto* bar = new QToolBar(&window);
        window.addToolBar(bar);
        bar->addAction(QStringLiteral("a"));
        auto* edit = new QLineEdit(&window);
        edit->setClearButtonEnabled(true);
        window.setCentralWidget(edit);
        window.resize(200, 100);
        window.show();
        QApplication::processEvents();
        _exit(ImagePluginsLoaded() == 0 ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
