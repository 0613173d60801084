#include "platform/orbplayer/OrbScreenPut.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QFile>
#include <QFrame>
#include <QWidget>

#include "platform/orbplayer/OrbImagePool.h"

namespace {

// Which widgets stacked above the view cover it: its own children, later
// siblings of it and of its ancestors (mapped into its coordinates); earlier
// siblings are under it, hidden widgets and other windows cover nothing.
TEST(OrbScreenPut, TheCoveredRegionIsWhatIsStackedAboveTheView) {
  QWidget window;
  window.resize(400, 300);
  auto* under = new QWidget(&window);  // before the container: under it
  under->setGeometry(0, 0, 400, 300);
  auto* container = new QWidget(&window);
  container->setGeometry(50, 40, 300, 200);
  auto* view = new QWidget(container);
  view->setGeometry(10, 10, 200, 100);  // window coordinates 60,50 to 260,150
  auto* viewChild = new QWidget(view);
  viewChild->setGeometry(0, 0, 20, 10);
  auto* sibling = new QWidget(container);  // above the view, overlapping its right end
  sibling->setGeometry(180, 20, 50, 30);
  auto* hiddenSibling = new QWidget(container);
  hiddenSibling->setGeometry(10, 10, 200, 100);
  hiddenSibling->hide();
  auto* bar = new QWidget(&window);  // above the container: a bar over the view's bottom
  bar->setGeometry(0, 130, 400, 50);
  auto* elsewhere = new QWidget(&window);  // above, but not over the view
  elsewhere->setGeometry(300, 0, 100, 40);
  QWidget otherWindow(&window, Qt::Tool);
  otherWindow.setGeometry(0, 0, 400, 300);
  // A container that says it draws nothing itself (its background is a
  // transparent one) covers what its children draw and no more; the same
  // container that does not say so covers all of it.
  auto* strip = new QWidget(&window);  // a full-width strip over the view's top rows
  strip->setGeometry(0, 50, 400, 20);
  strip->setStyleSheet(QStringLiteral("background: transparent"));
  strip->setProperty(kOrbDrawsNothingItself, true);
  auto* tab = new QWidget(strip);  // its only drawing: a tab in its middle
  tab->setGeometry(150, 0, 60, 20);
  auto* drawnStrip = new QWidget(&window);
  drawnStrip->setGeometry(0, 60, 400, 5);
  drawnStrip->setStyleSheet(QStringLiteral("background: transparent"));
  window.show();

  QRegion expected;
  expected += QRect(90, 0, 60, 20);    // the strip's tab, window 150-210 x 50-70
  expected += QRect(0, 10, 200, 5);    // the strip that says nothing, window rows 60-65
  expected += QRect(0, 0, 20, 10);     // the view's child
  expected += QRect(170, 10, 30, 30);  // the sibling, cut at the view's right edge
  expected += QRect(0, 80, 200, 20);   // the bar: window rows 130-150 are view rows 80-100
  EXPECT_EQ(orbCoveredRegion(view), expected);

  bar->hide();
  sibling->lower();  // now under the view
  strip->hide();
  drawnStrip->hide();
  EXPECT_EQ(orbCoveredRegion(view), QRegion(0, 0, 20, 10));
  // Any other widget covers its rectangle, whatever it is made of, unless
  // it says that it draws nothing itself: then only its children do.
  auto* frame = new QFrame(view);
  frame->setGeometry(100, 50, 50, 20);
  auto* inFrame = new QWidget(frame);
  inFrame->setGeometry(10, 0, 5, 20);
  inFrame->setAutoFillBackground(true);
  frame->show();
  EXPECT_EQ(orbCoveredRegion(view), QRegion(0, 0, 20, 10) + QRegion(100, 50, 50, 20));
  frame->setProperty(kOrbDrawsNothingItself, true);
  EXPECT_EQ(orbCoveredRegion(view), QRegion(0, 0, 20, 10) + QRegion(110, 50, 5, 20));
  delete frame;
  delete viewChild;
  EXPECT_TRUE(orbCoveredRegion(view).isEmpty());
  (void)under;
  (void)elsewhere;
}

// Shared memory segments this process made that still exist.
int segmentsOfThisProcess() {
  QFile file(QStringLiteral("/proc/sysvipc/shm"));
  if (!file.open(QIODevice::ReadOnly)) return -1;
  const QList<QByteArray> lines = file.readAll().split('\n');
  int count = 0;
  for (int i = 1; i < lines.size(); ++i) {
    const QList<QByteArray> fields = lines[i].simplified().split(' ');
    // key shmid perms size cpid lpid ...
    if (fields.size() > 4 && fields[4].toLongLong() == getpid()) ++count;
  }
  return count;
}

// Frame images in shared memory behave as the pool's own: drawn in place
// while nobody holds them, never while someone does; their segments go
// with their last copy.
TEST(OrbScreenPut, SharedFrameImagesAreDrawnInPlaceAndGoWithTheirLastCopy) {
  const int before = segmentsOfThisProcess();
  ASSERT_GE(before, 0);
  {
    OrbImagePool pool(&OrbScreenPut::makeImage);
    const QSize size(64, 36);
    QImage held;
    std::vector<const uchar*> buffers;
    for (int frame = 0; frame < 6; ++frame) {
      QImage& target = pool.writable(size, QImage::Format_RGB32);
      const uchar* bits = target.constBits();
      uchar* drawn = target.bits();
      EXPECT_EQ(drawn, bits) << "frame " << frame << " was copied before being drawn";
      std::fill(drawn, drawn + target.sizeInBytes(), static_cast<uchar>(frame));
      EXPECT_EQ(target.bytesPerLine(), 64 * 4);
      held = target;
      buffers.push_back(bits);
    }
    EXPECT_EQ(pool.made(), 2);
    EXPECT_EQ(buffers[4], buffers[0]);
    EXPECT_EQ(held.pixel(3, 3), qRgb(5, 5, 5));
    EXPECT_EQ(segmentsOfThisProcess(), before + 2);
  }
  EXPECT_EQ(segmentsOfThisProcess(), before);
  // Formats of other pixel sizes are plain images.
  const QImage grey = OrbScreenPut::makeImage(QSize(8, 8), QImage::Format_Grayscale8);
  EXPECT_EQ(grey.format(), QImage::Format_Grayscale8);
  EXPECT_EQ(segmentsOfThisProcess(), before);
}

// Without an X server (this test's offscreen platform) nothing is put: the
// view paints its frames as usual.
TEST(OrbScreenPut, WithoutAnXServerTheViewPaints) {
  EXPECT_FALSE(OrbScreenPut::available());
  QWidget view;
  view.resize(64, 36);
  view.show();
  OrbScreenPut put;
  EXPECT_FALSE(put.put(&view, OrbScreenPut::makeImage(QSize(64, 36), QImage::Format_RGB32)));
  EXPECT_EQ(put.framesPut(), 0u);
}

}  // namespace
