#include "JVBasicService/NSView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVariantAnimation>
#include <cmath>

#include "JVBasicService/ViewLayer.h"
#include "platform/MainQueue.h"

namespace {

const QColor kTint(255, 0, 0, 128);

// A window with a host widget in it; the pointer starts outside every
// window.
class NSViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QCursor::setPos(QPoint(5000, 5000));
    window_.resize(300, 200);
    host_->setGeometry(50, 50, 100, 50);
    button_->setGeometry(50, 120, 100, 50);
    window_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
  }

  static void settle() { QCoreApplication::processEvents(); }

  void pointTo(QPoint inWindow) {
    QTest::mouseMove(&window_, inWindow);
    settle();
  }

  void enter(QWidget* view) { pointTo(view->geometry().center()); }
  void leave() { pointTo(QPoint(5, 5)); }

  QColor pixelAt(QWidget* view, QPoint at) {
    return window_.grab().toImage().pixelColor(view->mapTo(&window_, at));
  }

  static QColor tintOf(const QWidget* view) {
    const HoverLayer* layer = NSView::hoverLayer(view);
    return layer ? layer->color() : QColor();
  }

  QWidget window_;
  QWidget* host_ = new QWidget(&window_);
  QPushButton* button_ = new QPushButton("Button", &window_);
};

TEST_F(NSViewTest, HoverTintAppearsAndGoes) {
  NSView::hoverEffects(host_, {NSView::HoverEffect::background(kTint)});
  settle();
  const QColor plain = pixelAt(host_, QPoint(50, 25));

  enter(host_);
  EXPECT_EQ(tintOf(host_), kTint);
  const QColor tinted = pixelAt(host_, QPoint(50, 25));
  EXPECT_NE(tinted, plain);
  EXPECT_GT(tinted.red(), tinted.green());

  leave();
  EXPECT_EQ(tintOf(host_).alpha(), 0);
  EXPECT_EQ(pixelAt(host_, QPoint(50, 25)), plain);
}

TEST_F(NSViewTest, FirstExitOfAViewNeverEnteredMakesAClearLayer) {
  EXPECT_EQ(NSView::hoverLayer(host_), nullptr);
  NSView::hoverEffects(host_, {NSView::HoverEffect::background(kTint)});
  settle();  // the tracker's first refresh: the pointer is outside
  ASSERT_NE(NSView::hoverLayer(host_), nullptr);
  EXPECT_EQ(tintOf(host_).alpha(), 0);
  EXPECT_EQ(NSView::hoverLayer(host_)->geometry(), host_->rect());
}

TEST_F(NSViewTest, HiddenViewIgnoresEntryAndExit) {
  NSView::hoverEffects(host_, {NSView::HoverEffect::background(kTint)});
  enter(host_);
  host_->hide();
  QEvent leaving(QEvent::Leave);
  QApplication::sendEvent(host_, &leaving);
  EXPECT_EQ(tintOf(host_), kTint);

  host_->show();
  leave();
  EXPECT_EQ(tintOf(host_).alpha(), 0);
}

TEST_F(NSViewTest, DisabledButtonIgnoresEntryButRestoresOnExit) {
  NSView::hoverEffects(button_, {NSView::HoverEffect::background(kTint)});
  enter(button_);
  EXPECT_EQ(tintOf(button_), kTint);

  button_->setEnabled(false);
  EXPECT_FALSE(NSView::canHover(button_));
  leave();
  EXPECT_EQ(tintOf(button_).alpha(), 0);
  enter(button_);
  EXPECT_EQ(tintOf(button_).alpha(), 0);

  // A widget may decide for itself through its "canHover" property.
  button_->setProperty("canHover", true);
  leave();
  enter(button_);
  EXPECT_EQ(tintOf(button_), kTint);
}

TEST_F(NSViewTest, DynamicColourIsAskedAtEachEntryOnly) {
  int asked = 0;
  NSView::hoverEffects(host_, {NSView::HoverEffect::dynamicBackgroundColor([&] {
                         return ++asked == 1 ? QColor(Qt::red) : QColor(Qt::blue);
                       })});
  settle();
  enter(host_);
  EXPECT_EQ(tintOf(host_), QColor(Qt::red));
  leave();
  EXPECT_EQ(asked, 1);
  enter(host_);
  EXPECT_EQ(tintOf(host_), QColor(Qt::blue));
  EXPECT_EQ(asked, 2);
}

TEST_F(NSViewTest, CornerRadiusActsOnlyOnAnExistingHoverLayer) {
  enter(host_);  // the first report will be an entry
  NSView::hoverEffects(
      host_, {NSView::HoverEffect::cornerRadius(6), NSView::HoverEffect::background(kTint)});
  settle();
  ASSERT_NE(NSView::hoverLayer(host_), nullptr);
  EXPECT_EQ(NSView::hoverLayer(host_)->cornerRadius(), 0);
  leave();
  enter(host_);
  EXPECT_EQ(NSView::hoverLayer(host_)->cornerRadius(), 6);
  leave();
  EXPECT_EQ(NSView::hoverLayer(host_)->cornerRadius(), 0);
}

TEST_F(NSViewTest, TransformWhileHovered) {
  const QTransform scaled = QTransform::fromScale(1.1, 1.1);
  NSView::hoverEffects(host_, {NSView::HoverEffect::transform(scaled)});
  enter(host_);
  EXPECT_EQ(ViewLayer::of(host_).transform(), scaled);
  EXPECT_NE(host_->graphicsEffect(), nullptr);
  leave();
  EXPECT_TRUE(ViewLayer::of(host_).transform().isIdentity());
  EXPECT_EQ(host_->graphicsEffect(), nullptr);
}

TEST_F(NSViewTest, HoverLayerKeepsItsFirstPlaceInTheStack) {
  NSView::setHoverColor(host_, kTint, true);
  HoverLayer* layer = NSView::hoverLayer(host_);
  ASSERT_NE(layer, nullptr);
  host_->resize(120, 60);
  NSView::setHoverColor(host_, Qt::blue, false);
  EXPECT_EQ(NSView::hoverLayer(host_), layer);
  EXPECT_TRUE(layer->atTop());
  EXPECT_EQ(layer->geometry(), host_->rect());
  EXPECT_EQ(layer->color(), QColor(Qt::blue));

  // A layer at the top stays above children added later.
  auto* child = new QLabel("later", host_);
  child->show();
  settle();
  EXPECT_EQ(host_->children().last(), layer);
  // And lets the pointer through to what lies under it.
  EXPECT_EQ(host_->childAt(child->geometry().center()), child);
}

TEST_F(NSViewTest, BackgroundUnderTheContentBorderOverTheChildren) {
  auto* child = new QWidget(host_);
  child->setGeometry(20, 10, 60, 30);
  child->setAutoFillBackground(true);
  QPalette palette = child->palette();
  palette.setColor(QPalette::Window, Qt::white);
  child->setPalette(palette);
  child->show();

  NSView::setBackgroundColor(host_, Qt::blue);
  NSView::setBorderColor(host_, Qt::red, 4, 8);
  NSView::setBorderColor(host_, Qt::green, 4);  // no radius given: it stays
  settle();
  EXPECT_EQ(ViewLayer::of(host_).cornerRadius(), 8);
  EXPECT_EQ(pixelAt(host_, QPoint(10, 25)), QColor(Qt::blue));
  EXPECT_EQ(pixelAt(host_, QPoint(50, 25)), QColor(Qt::white));
  EXPECT_EQ(pixelAt(host_, QPoint(1, 25)), QColor(Qt::green));

  child->setGeometry(host_->rect());  // the border still shows over it
  settle();
  EXPECT_EQ(pixelAt(host_, QPoint(1, 25)), QColor(Qt::green));
  EXPECT_EQ(pixelAt(host_, QPoint(50, 25)), QColor(Qt::white));
}

TEST_F(NSViewTest, BadgeFollowsItsHostsVisibility) {
  QWidget* parent = &window_;
  NSView::qj_showBadge(host_, "3", QSizeF(16, 14), parent, -4, 6);
  QWidget* badge = NSView::qj_badgeView(host_);
  ASSERT_NE(badge, nullptr);
  EXPECT_EQ(badge->parentWidget(), parent);
  EXPECT_TRUE(badge->isVisible());
  EXPECT_EQ(badge->geometry().top(), host_->geometry().top() - 4);
  EXPECT_EQ(badge->geometry().right() + 1, host_->geometry().right() + 1 + 6);
  EXPECT_EQ(badge->height(), 14);
  EXPECT_GE(badge->width(), 16);

  host_->hide();
  EXPECT_FALSE(badge->isVisible());
  host_->show();
  EXPECT_TRUE(badge->isVisible());
  host_->move(20, 20);
  EXPECT_EQ(badge->geometry().top(), 16);

  // A second badge only changes the text.
  NSView::qj_showBadge(host_, "12", QSizeF(30, 30), nullptr, 0, 0);
  EXPECT_EQ(NSView::qj_badgeView(host_), badge);
  EXPECT_EQ(badge->height(), 14);
  EXPECT_EQ(badge->findChild<QLabel*>()->text(), "12");

  QPointer<QWidget> removed(badge);
  NSView::qj_removeBadge(host_);
  EXPECT_TRUE(removed.isNull());
  EXPECT_EQ(NSView::qj_badgeView(host_), nullptr);
  NSView::qj_removeBadge(host_);  // nothing to remove
  NSView::qj_showBadge(host_, "1", QSizeF(16, 16), nullptr, 0, 0);
  ASSERT_NE(NSView::qj_badgeView(host_), nullptr);
  EXPECT_EQ(NSView::qj_badgeView(host_)->parentWidget(), host_);
}

TEST_F(NSViewTest, RefreshAnimationRunsOnTheMainQueueInCallOrder) {
  auto queue = std::make_shared<jv::DrainableQueue>();
  jv::MainQueue::install(queue);

  NSView::startRefreshAnimation(host_, 1.0, true, false, M_PI);
  EXPECT_EQ(ViewLayer::existing(host_), nullptr);  // queued, not run
  queue->drain();
  ViewLayer& layer = ViewLayer::of(host_);
  EXPECT_EQ(layer.animationCount(), 1);
  EXPECT_EQ(layer.anchorPoint(), QPointF(0.5, 0.5));
  EXPECT_NE(host_->graphicsEffect(), nullptr);

  NSView::startRefreshAnimation(host_, 1.0, true, false, M_PI);  // a second one on top
  NSView::stopRefreshAnimation(host_);                           // runs after it: removes both
  queue->drain();
  EXPECT_EQ(layer.animationCount(), 0);
  EXPECT_EQ(host_->graphicsEffect(), nullptr);

  // A repeating turn keeps going: one and a half periods of half a turn
  // leave the view turned by three quarters (cumulative).
  NSView::startRefreshAnimation(host_, 1.0, true, false, M_PI);
  queue->drain();
  auto animations = layer.findChildren<QVariantAnimation*>();
  ASSERT_EQ(animations.size(), 1);
  animations[0]->setCurrentTime(1500);
  EXPECT_EQ(layer.animationCount(), 1);
  const QTransform threeQuarters = layer.presentationTransform();
  EXPECT_EQ(threeQuarters.map(QPointF(50, 25)), QPointF(50, 25));  // about the centre
  const QPointF right = threeQuarters.map(QPointF(75, 25)) - QPointF(50, 25);
  EXPECT_NEAR(right.x(), 0, 1e-9);
  EXPECT_NEAR(right.y(), 25,
              1e-9);  // counterclockwise on screen: 270 degrees puts the right side below
  NSView::stopRefreshAnimation(host_);
  queue->drain();
  jv::MainQueue::install(nullptr);
}

TEST_F(NSViewTest, RefreshAnimationForwardFlagKeepsTheFinalAngle) {
  auto queue = std::make_shared<jv::DrainableQueue>();
  jv::MainQueue::install(queue);
  ViewLayer& layer = ViewLayer::of(host_);
  auto finish = [&] {
    auto animations = layer.findChildren<QVariantAnimation*>();
    ASSERT_FALSE(animations.isEmpty());
    animations.back()->setCurrentTime(animations.back()->duration());  // the end, without waiting
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  };

  // Forward: the half turn of the playlist's arrow stays upside down.
  NSView::startRefreshAnimation(host_, 0.2, false, true, M_PI);
  queue->drain();
  finish();
  EXPECT_EQ(layer.animationCount(), 1);
  const QPointF right = layer.presentationTransform().map(QPointF(75, 25));
  EXPECT_NEAR(right.x(), 25, 1e-9);
  EXPECT_NEAR(right.y(), 25, 1e-9);
  NSView::stopRefreshAnimation(host_);
  queue->drain();
  EXPECT_TRUE(layer.presentationTransform().isIdentity());

  // Not forward: once over, the view is upright again.
  NSView::startRefreshAnimation(host_, 0.2, false, false, M_PI);
  queue->drain();
  EXPECT_EQ(layer.animationCount(), 1);
  finish();
  EXPECT_EQ(layer.animationCount(), 0);
  EXPECT_TRUE(layer.presentationTransform().isIdentity());
  EXPECT_EQ(host_->graphicsEffect(), nullptr);

  // A stop queued right after a start runs after it: no animation is left.
  NSView::startRefreshAnimation(host_, 0.2, false, true, 2 * M_PI);
  NSView::stopRefreshAnimation(host_);
  queue->drain();
  EXPECT_EQ(layer.animationCount(), 0);
  jv::MainQueue::install(nullptr);
}

}  // namespace
