// Screenshots of the cast views under a virtual X server, kept as build
// artifacts: the device list after a search that found the TV application
// and another renderer, the control panel while a cast runs with its tip,
// and the toast over a dark window. The views run over the recording DLNA
// manager. Each picture is checked: not blank, and each named widget's
// area shows more than one colour.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScreen>
#include <QSet>
#include <QWindow>

#include "CastScreen/CastControlPanelViewController.h"
#include "CastScreen/CastDeviceListModel.h"
#include "CastScreen/CastOtherServiceCell.h"
#include "CastScreen/CastQJTVServiceItem.h"
#include "CastScreen/CastRowCells.h"
#include "CastScreen/CastServicesListView.h"
#include "CastScreen/CastTestSupport.h"
#include "CastScreen/CastToastViewController.h"
#include "View/ShotsUnderX.h"
#include "JVBasicService/LocalizableManager.h"
#include "JVBasicService/NamedImage.h"
#include "TestPaths.h"
#include "platform/MainQueue.h"
#include "platform/testing/TestHome.h"

namespace {

using namespace cast_testing;

constexpr const char* kShotsVariable = "JV_CAST_VIEW_SHOTS";
const char* const kShots[] = {"cast-device-list.png", "cast-device-list-failed.png",
                              "cast-control-panel.png", "cast-toast.png"};

QString artifact(const QString& name) { return QStringLiteral(JV_ARTIFACTS_DIR "/") + name; }

// Lets the window system draw, for a bounded while.
void settle(int ms = 400) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Grabs `view`'s window and writes, beside the picture, where each of the
// named widgets lies in it.
void shoot(QWidget* view, const QString& name, const std::vector<QWidget*>& widgets) {
  settle();
  ASSERT_TRUE(view->windowHandle() && view->windowHandle()->isExposed());
  const QPixmap shot = view->screen()->grabWindow(view->winId());
  ASSERT_FALSE(shot.isNull());
  ASSERT_TRUE(shot.save(artifact(name)));
  QJsonArray rects;
  for (QWidget* w : widgets) {
    ASSERT_TRUE(w->isVisible()) << w->objectName().toStdString();
    const QRect r(w->mapTo(view, QPoint(0, 0)), w->size());
    rects.append(QJsonObject{{"name", w->objectName()},
                             {"x", r.x()},
                             {"y", r.y()},
                             {"w", r.width()},
                             {"h", r.height()}});
  }
  QFile side(artifact(name + QStringLiteral(".json")));
  ASSERT_TRUE(side.open(QIODevice::WriteOnly));
  side.write(QJsonDocument(rects).toJson());
}

// A shown cell of the kind (replaced ones wait hidden for their deletion).
template <class T>
T* childOfType(QWidget* root) {
  for (QWidget* w : root->findChildren<QWidget*>()) {
    if (auto* t = dynamic_cast<T*>(w); t && !t->isHidden()) return t;
  }
  return nullptr;
}

TEST(CastViewShotsUnderX, TakeShots) {
  if (qEnvironmentVariableIsEmpty(kShotsVariable))
    GTEST_SKIP() << "runs under Xvfb from CastViewScreenshots";
  jv::testing::TestHome home;
  NamedImage::setSearchPaths(
      {QStringLiteral(":/images"),
       QString::fromStdString(jv::testing::SourcePath("JivPlayer/Resources/images"))});
  LocalizableManager::shareInstance().setLanguage(LocalizableLanguage::zh_Hans, "JVLanguage");
  auto main = std::make_shared<jv::DrainableQueue>();
  jv::MainQueue::install(main);
  RecordingDlna dlna;
  jv::rx::MainThreadScheduler scheduler;

  // The device list after a search.
  auto list = std::make_shared<CastDeviceListModel>(dlna, std::make_shared<RecordingEvents>());
  list->attach();
  {
    // In the window's cast panel, whose face is dark.
    QWidget panel;
    panel.setObjectName(QStringLiteral("castDevicesList"));
    panel.setAttribute(Qt::WA_StyledBackground);
    panel.setStyleSheet(QStringLiteral("#castDevicesList { background: #202020; }"));
    panel.resize(280, 560);
    auto* view = new CastServicesListView(list, scheduler, &panel);
    view->resize(280, 560);
    panel.show();
    list->researchDevices();
    list->searchDevicesHandleWithSevices({makeDevice(QStringLiteral("客厅的电视"), "a", true),
                                          makeDevice(QStringLiteral("Netns TV"), "b")});
    list->searchFinishHandle();
    list->waitForRebuilds();
    main->drain();
    settle();
    main->drain();
    QWidget* tv = childOfType<CastQJTVServiceItem>(view->listView);
    QWidget* other = childOfType<CastOtherServiceCell>(view->listView);
    ASSERT_TRUE(tv && other);
    shoot(
        &panel, kShots[0],
        {view->titleLabel, view->refreshButton, view->askMoreButton, tv, other, view->helpButton});
  }

  // The device list after a failed search: the searching row's card with
  // the network text, the solutions and the network-error row.
  auto failed = std::make_shared<CastDeviceListModel>(dlna, std::make_shared<RecordingEvents>());
  failed->attach();
  {
    QWidget panel;
    panel.setObjectName(QStringLiteral("castDevicesList"));
    panel.setAttribute(Qt::WA_StyledBackground);
    panel.setStyleSheet(QStringLiteral("#castDevicesList { background: #202020; }"));
    panel.resize(280, 560);
    auto* view = new CastServicesListView(failed, scheduler, &panel);
    view->resize(280, 560);
    panel.show();
    failed->researchDevices();
    failed->searchDevicesFailedWithError({1, QStringLiteral("down")});
    failed->waitForRebuilds();
    main->drain();
    settle();
    main->drain();
    QWidget* searching = childOfType<CastProgressViewItem>(view->listView);
    QWidget* error = childOfType<CastNetworkErrorCell>(view->listView);
    ASSERT_TRUE(searching && error);
    shoot(&panel, kShots[1], {searching, error, view->refreshButton});
  }

  // The control panel while the renderer plays, with the tip of a local file.
  dlna.current = makeDevice(QStringLiteral("Netns TV"), "b");
  dlna.state = 10001;
  {
    CastControlPanelViewController panel(
        dlna, [] { return std::optional<FileKind>(LocalFile{QStringLiteral("/v/a.mp4")}); });
    panel.resize(280, 560);
    panel.show();
    panel.viewWillAppear();
    EXPECT_EQ(panel.castStatuLabel->text(), QStringLiteral("投屏中"));
    shoot(
        &panel, kShots[2],
        {panel.deviceNameLabel, panel.castStatuLabel, panel.stopCastButton, panel.changeCastButton,
         panel.trengthenCastBtn, panel.trengthenCastTipsView, panel.qjtvCard});
  }

  // The toast over a dark window.
  {
    QWidget host;
    host.setObjectName(QStringLiteral("toastHost"));
    host.setStyleSheet(QStringLiteral("#toastHost { background: #202020; }"));
    host.resize(320, 120);
    auto* toast = new CastToastViewController(&host);
    toast->setToastWith(
        LocalizableManager::string(QStringLiteral("player_toast_unsupported_while_casting")), 0);
    toast->setGeometry(20, 40, 260, 46);
    host.show();
    shoot(&host, kShots[3], {toast->toastLabel, toast->toastLeftIcon, toast->downArrowIcon});
  }
  main->drain();
  jv::MainQueue::install(nullptr);
  LocalizableManager::shareInstance().setLanguage(LocalizableLanguage::en, "JVLanguage");
}

// The number of distinct colours in `area` of `image`.
int colours(const QImage& image, const QRect& area) {
  QSet<QRgb> seen;
  const QRect r = area.intersected(image.rect());
  for (int y = r.top(); y <= r.bottom(); ++y) {
    for (int x = r.left(); x <= r.right(); ++x) seen.insert(image.pixel(x, y));
  }
  return int(seen.size());
}

TEST(CastViewScreenshots, DeviceListControlPanelAndToastUnderXvfb) {
  jv::testing::XvfbServer xvfb(QStringLiteral("1280x720x24"));
  ASSERT_FALSE(xvfb.display().isEmpty()) << "Xvfb did not start";
  QDir().mkpath(JV_ARTIFACTS_DIR);
  for (const char* shot : kShots) {
    QFile::remove(artifact(shot));
    QFile::remove(artifact(QString::fromLatin1(shot) + QStringLiteral(".json")));
  }
  const jv::testing::ChildRun run =
      xvfb.runTest(kShotsVariable, QStringLiteral("CastViewShotsUnderX.TakeShots"));
  ASSERT_NO_FATAL_FAILURE(jv::testing::expectChildPassed(run));

  for (const char* shot : kShots) {
    SCOPED_TRACE(shot);
    const QImage image(artifact(shot));
    ASSERT_FALSE(image.isNull());
    EXPECT_GT(colours(image, image.rect()), 16);
    QFile side(artifact(QString::fromLatin1(shot) + QStringLiteral(".json")));
    ASSERT_TRUE(side.open(QIODevice::ReadOnly));
    const QJsonArray rects = QJsonDocument::fromJson(side.readAll()).array();
    ASSERT_FALSE(rects.isEmpty());
    for (const QJsonValue& v : rects) {
      const QJsonObject o = v.toObject();
      const QRect r(o["x"].toInt(), o["y"].toInt(), o["w"].toInt(), o["h"].toInt());
      SCOPED_TRACE(o["name"].toString().toStdString());
      EXPECT_TRUE(image.rect().contains(r));
      // A drawn widget: text or a picture, never one flat colour.
      EXPECT_GT(colours(image, r), 2);
    }
  }
}

}  // namespace
