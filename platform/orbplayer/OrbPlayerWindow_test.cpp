// The engine showing its picture in a real window on an X display: first
// frame, seek, pause, another media and close, each checked on a screenshot
// of the window, with the OpenGL renderer (the display's own) and with the
// software one. The program runs itself under a virtual X server (Xvfb) it
// starts, since its own platform is offscreen.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QApplication>
#include <QBackingStore>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QPaintEvent>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>
#include <QWidget>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "platform/orbplayer/OrbBackingRelease.h"
#include "platform/orbplayer/OrbPlayerFilter.h"
#include "platform/orbplayer/OrbPlayerMac.h"
#include "platform/orbplayer/OrbPlayerView.h"
#include "platform/orbplayer/testing/OrbTestMedia.h"
#include "platform/orbplayer/testing/OrbTestPicture.h"

namespace {

using jv::testing::litShare;
using jv::testing::OrbTestMedia;
using jv::testing::runEventLoopFor;
using jv::testing::runEventLoopUntil;

constexpr const char* kUnderX = "JV_ORB_WINDOW_UNDER_X";

class Recorder : public OrbPlayerMacDelegate {
 public:
  int firstFrames = 0;
  int completions = 0;
  std::optional<QString> completion;
  std::optional<qint64> seekedTo;
  std::optional<bool> opened;
  void onOpenComplete(OrbPlayerMac*, bool ok) override { opened = ok; }
  void onFirstFrameRender(OrbPlayerMac*) override { ++firstFrames; }
  void onSeekCompleted(OrbPlayerMac*, qint64 position) override { seekedTo = position; }
  void onPlayComplete(OrbPlayerMac*, std::optional<QString> result) override {
    ++completions;
    completion = result;
  }
};

// Mean difference per colour channel (0-255) of two pictures, the first
// scaled to the second's size.
double meanDifference(const QImage& shot, const QImage& reference) {
  const QImage a = shot.scaled(reference.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_RGB32);
  const QImage b = reference.convertToFormat(QImage::Format_RGB32);
  double sum = 0;
  for (int y = 0; y < b.height(); ++y) {
    const auto* la = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const auto* lb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < b.width(); ++x) {
      sum += std::abs(qRed(la[x]) - qRed(lb[x])) + std::abs(qGreen(la[x]) - qGreen(lb[x])) +
             std::abs(qBlue(la[x]) - qBlue(lb[x]));
    }
  }
  return sum / (3.0 * b.width() * b.height());
}

// The media's first frame as ffmpeg decodes it.
QImage referenceFirstFrame(const QString& media, const QString& folder) {
  const QString png = folder + QStringLiteral("/first.png");
  QProcess ffmpeg;
  ffmpeg.start(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-nostdin", "-y",
                                          "-i", media, "-frames:v", "1", png});
  if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) return QImage();
  return QImage(png);
}

class WindowUnderX : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty(kUnderX))
      GTEST_SKIP() << "runs under Xvfb from OrbPlayerWindow";
    media_ = OrbTestMedia::make(folder_.path());
    ASSERT_TRUE(media_);
    OrbPlayerMac::setDefaultOption("ao", "null");
    engine_ = std::make_unique<OrbPlayerMac>();
    engine_->setDelegate(&recorder_);
    if (GetParam()) engine_->setConfig(901, "1");  // software
    window_.resize(400, 300);
    engine_->setView(&window_);
    window_.show();
    ASSERT_TRUE(runEventLoopUntil(
        [&] { return window_.isVisible() && window_.windowHandle()->isExposed(); }));
  }
  void TearDown() override {
    if (engine_) engine_->setDelegate(nullptr);
    engine_.reset();
  }

  // The window as the X server shows it once it shows a picture (`lit`), or
  // once it is black: the view paints what the engine handed over in its
  // own time, which a loaded machine stretches.
  QImage shot(bool lit = true) {
    QImage image;
    runEventLoopUntil(
        [&] {
          image = window_.screen()->grabWindow(window_.winId()).toImage();
          return lit ? litShare(image) > 0.5 : litShare(image) < 0.02;
        },
        20000);
    return image;
  }

  // Plays the ten-second clip until its frames go straight onto the window
  // (ten of them put), then lets the last put reach the server.
  void playUntilFramesArePut() {
    const QString clip = OrbTestMedia::tenSecondClip(folder_.path(), QStringLiteral("ten.mp4"));
    ASSERT_FALSE(clip.isEmpty());
    ASSERT_EQ(engine_->open(clip), 0);
    ASSERT_TRUE(runEventLoopUntil([&] { return recorder_.firstFrames == 1; }));
    ASSERT_TRUE(runEventLoopUntil([&] { return OrbTestAccess::framesPut(*engine_) >= 10; }, 10000))
        << "the frames were only painted";
    runEventLoopFor(100);
  }

  // The window as the X server shows it now.
  QImage screenNow() {
    return window_.screen()
        ->grabWindow(window_.winId())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
  }

  QTemporaryDir folder_;
  std::optional<OrbTestMedia> media_;
  Recorder recorder_;
  QWidget window_;
  std::unique_ptr<OrbPlayerMac> engine_;
};

TEST_P(WindowUnderX, FirstFrameSeekPauseSwitchAndCloseShowOnScreen) {
  const bool software = GetParam();
  ASSERT_EQ(engine_->setConfig(8, "0"), 0);  // open paused: the picture holds still
  ASSERT_EQ(engine_->open(media_->video), 0);
  ASSERT_TRUE(runEventLoopUntil([&] { return recorder_.firstFrames == 1; }));
  std::printf("renderer under Xvfb: %s\n", engine_->isUsingOpenGL() ? "OpenGL" : "software");
  // Software when asked; OpenGL otherwise, as the display gives contexts.
  EXPECT_EQ(engine_->isUsingOpenGL(), !software);
  EXPECT_EQ(engine_->getConfig(901), software ? QStringLiteral("1") : QStringLiteral("0"));
  const QImage first = shot();
  EXPECT_GT(litShare(first), 0.5) << "first frame";
  // The right way up and the right colours: the window holds the picture
  // ffmpeg decodes (the window has the picture's aspect, so it fills it).
  const QImage reference = referenceFirstFrame(media_->video, folder_.path());
  ASSERT_FALSE(reference.isNull());
  const double upright = meanDifference(first, reference);
  const double upsideDown = meanDifference(first.mirrored(false, true), reference);
  std::printf("difference from ffmpeg's frame: %.1f (upside down: %.1f)\n", upright, upsideDown);
  EXPECT_LT(upright, 12.0);
  EXPECT_GT(upsideDown, 2 * upright);

  ASSERT_EQ(engine_->setPosition(1200, true), 0);
  ASSERT_TRUE(runEventLoopUntil([&] { return recorder_.seekedTo.has_value(); }));
  EXPECT_NEAR(static_cast<double>(*recorder_.seekedTo), 1200.0, 50.0);
  EXPECT_GT(litShare(shot()), 0.5) << "after the seek";

  ASSERT_EQ(engine_->play(), 0);
  ASSERT_TRUE(runEventLoopUntil([&] { return engine_->state() == OrbPlayerMac::kPlaying; }));
  ASSERT_EQ(engine_->pause(), 0);
  ASSERT_TRUE(runEventLoopUntil([&] { return engine_->state() == OrbPlayerMac::kPaused; }));
  EXPECT_GT(litShare(shot()), 0.5) << "paused";

  // Another media: the first one ends, the second shows its own first frame.
  recorder_.opened.reset();
  ASSERT_EQ(engine_->open(media_->video), 0);
  ASSERT_TRUE(runEventLoopUntil([&] { return recorder_.firstFrames == 2; }));
  EXPECT_EQ(recorder_.completion, QStringLiteral("0x1"));
  EXPECT_GT(litShare(shot()), 0.5) << "second media";

  // Closed: the window goes black and no frame is taken any more.
  ASSERT_EQ(engine_->close(), 0);
  ASSERT_TRUE(runEventLoopUntil([&] { return recorder_.completions == 2; }));
  const quint64 shownAtClose = engine_->framesShown();
  runEventLoopFor(300);
  EXPECT_EQ(engine_->framesShown(), shownAtClose);
  EXPECT_LT(litShare(shot(false)), 0.02) << "after close";
  EXPECT_TRUE(engine_->currentFrame().isNull());
}

// A translucent control over part of the picture, as the player's are.
class Veil : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(255, 0, 0, 160));
  }
};

// Where the watched widget was painted.
class PaintedArea : public QObject {
 public:
  QRegion painted;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(event)->region();
    return false;
  }
};

// Share of the pixels of `area` that are the veil's red over anything.
double veiledShare(const QImage& image, const QRect& area) {
  int veiled = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      const QRgb c = image.pixel(x, y);
      if (qRed(c) >= 150 && qGreen(c) <= 100 && qBlue(c) <= 100) ++veiled;
    }
  }
  return double(veiled) / (area.width() * area.height());
}

// The window's backing store as an image (Qt's X backing store is one).
const QImage* backingImage(QWidget& window) {
  QBackingStore* store = window.backingStore();
  QPaintDevice* device = store ? store->paintDevice() : nullptr;
  return device && device->devType() == QInternal::Image ? static_cast<const QImage*>(device)
                                                         : nullptr;
}

// Share of the whole pages of the backing store under `area` (window
// pixels) that are in memory.
double residentShare(QWidget& window, const QRect& area) {
  const QImage* image = backingImage(window);
  if (!image) return -1;
  const auto start = reinterpret_cast<std::uintptr_t>(image->constBits());
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  std::size_t pages = 0, resident = 0;
  for (const auto& [offset, length] : orb_backing::wholePages(
           orb_backing::byteRanges(QRegion(area), image->bytesPerLine()), start, page)) {
    std::vector<unsigned char> in(length / page);
    if (::mincore(reinterpret_cast<void*>(start + offset), length, in.data()) != 0) return -1;
    pages += in.size();
    for (unsigned char c : in) resident += c & 1;
  }
  return pages ? double(resident) / pages : -1;
}

// While the media plays the view's frames go straight onto the window: the
// screen holds exactly the frame the engine took last, and a translucent
// widget over the picture is still drawn over each of them. Once the
// frames stop, the view paints itself whole once more, so that what Qt
// keeps of the window holds the picture too.
TEST_P(WindowUnderX, FramesGoStraightOntoTheWindowUnderTranslucentControls) {
  auto* view = window_.findChild<OrbSoftwareView*>();
  ASSERT_NE(view, nullptr) << "the view under Xvfb paints images";
  auto* veil = new Veil(&window_);  // made after the view: above it
  veil->setGeometry(0, 0, 120, 80);
  veil->show();
  ASSERT_NO_FATAL_FAILURE(playUntilFramesArePut());
  // No event is handled between the two: the screen shows the last frame put.
  const QImage frame = engine_->currentFrame().convertToFormat(QImage::Format_RGB32);
  const QImage screen = screenNow();
  ASSERT_EQ(frame.size(), view->size());
  ASSERT_EQ(screen.size(), window_.size());
  const QRect open(150, 100, 200, 150);
  EXPECT_LT(meanDifference(screen.copy(open), frame.copy(open)), 1.0)
      << "the screen is not the frame";
  EXPECT_GT(litShare(screen.copy(open)), 0.5);
  EXPECT_GT(veiledShare(screen, QRect(5, 5, 110, 70)), 0.99)
      << "the control is not over the picture";
  EXPECT_LT(veiledShare(screen, open), 0.5);
  // Meanwhile the backing store's memory under the frames is handed back
  // (whole rows of the window below the control, so whole pages).
  const QRect band =
      QRect(0, 100, view->width(), 150).translated(view->mapTo(&window_, QPoint(0, 0)));
  const double whilePut = residentShare(window_, band);
  EXPECT_GE(whilePut, 0.0);
  EXPECT_LT(whilePut, 0.05) << "the backing store kept its copy";

  PaintedArea area;
  view->installEventFilter(&area);
  ASSERT_EQ(engine_->pause(), 0);
  ASSERT_TRUE(runEventLoopUntil([&] { return engine_->state() == OrbPlayerMac::kPaused; }));
  ASSERT_TRUE(runEventLoopUntil([&] { return area.painted.contains(view->rect()); }, 3000))
      << "the view was not painted whole once the frames stopped";
  view->removeEventFilter(&area);
  // The catch-up paint (once frames have stopped for a while) fills the
  // backing store's memory again.
  runEventLoopFor(400);
  EXPECT_GT(residentShare(window_, band), 0.95);
}

// A picture between bars, in a window wider than the picture's shape: the
// software renderer draws each frame where libmpv's scaler writes the
// picture in place (its left edge on 64 bytes), and the screen shows the
// frame exactly, bars and picture, whichever renderer drew it.
TEST_P(WindowUnderX, APictureBetweenBarsIsDrawnInPlaceAndShownAsDrawn) {
  window_.resize(570, 300);
  auto* view = window_.findChild<OrbSoftwareView*>();
  ASSERT_NE(view, nullptr) << "the view under Xvfb paints images";
  ASSERT_TRUE(runEventLoopUntil([&] { return view->size() == QSize(570, 300); }));
  ASSERT_NO_FATAL_FAILURE(playUntilFramesArePut());
  const QImage frame = engine_->currentFrame();
  const QImage screen = screenNow();
  ASSERT_EQ(frame.size(), view->size());
  // The clip is 4:3: 400 pixels wide at this height, 85 from the left.
  const int left = 85;
  const QImage shown = frame.convertToFormat(QImage::Format_RGB32);
  EXPECT_LT(litShare(shown.copy(0, 0, left - 1, 300)), 0.01) << "the left bar";
  EXPECT_GT(litShare(shown.copy(left + 1, 0, 398, 300)), 0.5) << "the picture";
  EXPECT_LT(litShare(shown.copy(left + 401, 0, 570 - left - 401, 300)), 0.01) << "the right bar";
  if (GetParam()) {
    const auto start = reinterpret_cast<std::uintptr_t>(frame.constScanLine(0) + left * 4);
    EXPECT_EQ(start % 64, 0u) << "the picture's left edge is not on 64 bytes";
    EXPECT_EQ(frame.bytesPerLine() % 64, 0);
  }
  EXPECT_LT(meanDifference(screen.copy(0, 0, 570, 300), shown), 1.0)
      << "the screen is not the frame";
}

INSTANTIATE_TEST_SUITE_P(Renderers, WindowUnderX, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Software" : "OpenGL"; });

TEST(OrbPlayerWindow, UnderXvfb) {
  if (!OrbTestMedia::ffmpegAvailable()) GTEST_SKIP() << "no ffmpeg";
  QProcess xvfb;
  xvfb.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
  ASSERT_TRUE(xvfb.waitForReadyRead(10000)) << "Xvfb did not start";
  const QString display = ":" + QString::fromLatin1(xvfb.readLine()).trimmed();
  QProcess inner;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", display);
  env.insert("QT_QPA_PLATFORM", "xcb");
  env.insert(kUnderX, "1");
  // The X session's libraries (GL drivers, D-Bus) keep blocks until exit.
  const QString asan = env.value("ASAN_OPTIONS");
  env.insert("ASAN_OPTIONS", (asan.isEmpty() ? QString() : asan + ":") + "detect_leaks=0");
  inner.setProcessEnvironment(env);
  inner.setProcessChannelMode(QProcess::MergedChannels);
  inner.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=Renderers/WindowUnderX.*"});
  ASSERT_TRUE(inner.waitForFinished(180000));
  const QByteArray output = inner.readAll();
  xvfb.terminate();
  xvfb.waitForFinished(5000);
  std::printf("%s\n", output.right(4000).constData());
  EXPECT_EQ(inner.exitCode(), 0) << output.right(4000).constData();
  EXPECT_TRUE(output.contains("[  PASSED  ] 6 tests")) << output.right(4000).constData();
}

// ---- Which widgets repaint for each frame (offscreen, in this process).

// Counts the paint events each watched widget receives.
class PaintCounter : public QObject {
 public:
  std::map<const QObject*, int> paints;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints[watched];
    return false;
  }
};

// A player window styles its containers (a background colour on the
// window, cascading to every widget inside, and a see-through picture
// container while a media plays): each new frame must still repaint the
// engine's view alone, not every styled container under it.
TEST(OrbPlayerWindow, FramesRepaintTheViewAloneInAStyledWindow) {
  if (!OrbTestMedia::ffmpegAvailable()) GTEST_SKIP() << "no ffmpeg";
  QTemporaryDir folder;
  const std::optional<OrbTestMedia> media = OrbTestMedia::make(folder.path());
  ASSERT_TRUE(media);
  OrbPlayerMac::setDefaultOption("ao", "null");
  QWidget window;
  window.setStyleSheet(QStringLiteral("background: #101010; color: #C6C6C6"));
  auto* container = new QWidget(&window);
  container->setStyleSheet(QStringLiteral("background: transparent"));
  container->setGeometry(0, 0, 320, 240);
  window.resize(320, 240);
  Recorder recorder;
  OrbPlayerMac engine;
  engine.setDelegate(&recorder);
  ASSERT_EQ(engine.setConfig(901, "1"), 0);  // software: the frames are images the view paints
  engine.setView(container);
  window.show();
  ASSERT_TRUE(runEventLoopUntil([&] { return window.isVisible(); }));
  ASSERT_EQ(engine.open(media->video), 0);
  ASSERT_TRUE(runEventLoopUntil([&] { return recorder.firstFrames == 1; }));
  QWidget* view = container->findChild<QWidget*>();
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->testAttribute(Qt::WA_OpaquePaintEvent))
      << "the style sheet took the view's opaque mark";

  PaintCounter counter;
  for (QWidget* w : {&window, container, view}) w->installEventFilter(&counter);
  const quint64 shown = engine.framesShown();
  ASSERT_TRUE(runEventLoopUntil([&] { return engine.framesShown() >= shown + 10; }, 10000));
  runEventLoopFor(100);  // the last frame's paint
  EXPECT_GE(counter.paints[view], 5);
  EXPECT_EQ(counter.paints[container], 0);
  EXPECT_EQ(counter.paints[&window], 0);
  engine.setDelegate(nullptr);
}

// ---- The panorama projection on screen.

constexpr const char* kPanoramaUnderX = "JV_ORB_PANORAMA_UNDER_X";

class NoFilterDelegate : public OrbPlayerFilterDelegate {
 public:
  void prepareAddFilter() override {}
  void didCompleteFirstFrameRender() override {}
  void receiveGifData(const QImage&) override {}
};

// An equirectangular clip: 90-degree bands around the horizon (red facing
// forward at longitude 0, green at 90, blue behind, yellow at -90), a white
// band above 60 degrees of latitude and a magenta one below -60.
QString makeEquirectangular(const QString& folder) {
  const QString path = folder + QStringLiteral("/equirect.mp4");
  const QString vf = QStringLiteral(
      "drawbox=x=360:y=0:w=240:h=480:c=red:t=fill,drawbox=x=600:y=0:w=240:h=480:c=green:t=fill,"
      "drawbox=x=840:y=0:w=120:h=480:c=blue:t=fill,drawbox=x=0:y=0:w=120:h=480:c=blue:t=fill,"
      "drawbox=x=120:y=0:w=240:h=480:c=yellow:t=fill,drawbox=x=0:y=0:w=960:h=80:c=white:t=fill,"
      "drawbox=x=0:y=400:w=960:h=80:c=magenta:t=fill");
  QProcess ffmpeg;
  ffmpeg.start(QStringLiteral("ffmpeg"),
               {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                "color=c=black:s=960x480:d=3:r=10", "-vf", vf, "-pix_fmt", "yuv420p", path});
  if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) return QString();
  return path;
}

// The nearest of the clip's colours.
QString colourName(QRgb c) {
  const struct {
    const char* name;
    int r, g, b;
  } colours[] = {{"red", 255, 0, 0},      {"green", 0, 128, 0},     {"blue", 0, 0, 255},
                 {"yellow", 255, 255, 0}, {"white", 255, 255, 255}, {"magenta", 255, 0, 255},
                 {"black", 0, 0, 0}};
  QString best;
  int bestDistance = 1 << 30;
  for (const auto& k : colours) {
    const int d = (qRed(c) - k.r) * (qRed(c) - k.r) + (qGreen(c) - k.g) * (qGreen(c) - k.g) +
                  (qBlue(c) - k.b) * (qBlue(c) - k.b);
    if (d < bestDistance) {
      bestDistance = d;
      best = QString::fromLatin1(k.name);
    }
  }
  return best;
}

class PanoramaUnderX : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty(kPanoramaUnderX))
      GTEST_SKIP() << "runs under Xvfb from OrbPlayerWindow";
    clip_ = makeEquirectangular(folder_.path());
    ASSERT_FALSE(clip_.isEmpty());
    OrbPlayerMac::setDefaultOption("ao", "null");
    filter_ = OrbPlayerFilter::filterWithDelegate(&filterDelegate_);
    engine_ = std::make_unique<OrbPlayerMac>();
    engine_->setDelegate(&recorder_);
    if (GetParam()) engine_->setConfig(901, "1");  // software
    window_.resize(480, 270);
    engine_->setView(&window_);
    window_.show();
    ASSERT_TRUE(runEventLoopUntil(
        [&] { return window_.isVisible() && window_.windowHandle()->isExposed(); }));
  }
  void TearDown() override {
    if (engine_) engine_->setDelegate(nullptr);
    engine_.reset();
    filter_.reset();
  }
  using Look = std::pair<QString, QString>;  // colours at the centre and near the top
  // Shows `mode` at the angles and names the colours at the window's centre
  // and near its top once `expected` holds for them (8 s at most: what is
  // returned then is the last picture seen); the window is kept as an
  // artifact. A change of mode or angles draws again, but the software
  // filter's frames already decoded under the old graph still come out
  // first, and on a busy machine they can keep the old picture on screen
  // for longer than any quiet spell a test could wait: the shots are taken
  // until the picture is the one asked for, not until it stops changing.
  Look look(VRMode mode, double yaw, double pitch, const char* shotName,
            const std::function<bool(const Look&)>& expected) {
    filter_->setShowMode(mode);
    filter_->updateTransformAngleX(yaw, pitch);
    QImage shot;
    Look seen;
    QElapsedTimer bound;
    bound.start();
    do {
      const quint64 shown = engine_->framesShown();
      runEventLoopUntil([&] { return engine_->framesShown() > shown; }, 200);
      shot = window_.screen()->grabWindow(window_.winId()).toImage();
      seen = {colourName(shot.pixel(shot.width() / 2, shot.height() / 2)),
              colourName(shot.pixel(shot.width() / 2, shot.height() / 8))};
    } while (!expected(seen) && bound.elapsed() < 8000);
#ifdef JV_ARTIFACTS_DIR
    QDir().mkpath(JV_ARTIFACTS_DIR);
    shot.save(QStringLiteral(JV_ARTIFACTS_DIR "/panorama-%1-%2.png")
                  .arg(GetParam() ? "software" : "opengl", shotName));
#endif
    return seen;
  }
  static std::function<bool(const Look&)> centre(const char* colour) {
    return [colour](const Look& l) { return l.first == QLatin1String(colour); };
  }
  static std::function<bool(const Look&)> top(const char* colour) {
    return [colour](const Look& l) { return l.second == QLatin1String(colour); };
  }

  QTemporaryDir folder_;
  QString clip_;
  Recorder recorder_;
  NoFilterDelegate filterDelegate_;
  std::shared_ptr<OrbPlayerFilter> filter_;
  QWidget window_;
  std::unique_ptr<OrbPlayerMac> engine_;
};

TEST_P(PanoramaUnderX, TheViewCentreShowsTheBandTheAnglesFace) {
  ASSERT_EQ(engine_->setConfig(8, "0"), 0);  // open paused
  ASSERT_EQ(engine_->open(clip_), 0);
  ASSERT_TRUE(runEventLoopUntil([&] { return recorder_.firstFrames == 1; }));
  EXPECT_EQ(engine_->isUsingOpenGL(), !GetParam());

  EXPECT_EQ(look(0, 0, 0, "flat", top("white")).second, "white")
      << "flat: the picture's own top band";
  const Look ahead =
      look(4, 0, 0, "ahead", [](const Look& l) { return l.first == "red" && l.second != "white"; });
  EXPECT_EQ(ahead.first, "red");
  EXPECT_NE(ahead.second, "white");
  EXPECT_EQ(look(4, 90, 0, "right", centre("green")).first, "green");
  EXPECT_EQ(look(4, -90, 0, "left", centre("yellow")).first, "yellow");
  EXPECT_EQ(look(4, 180, 0, "behind", centre("blue")).first, "blue");
  EXPECT_EQ(look(4, 0, 90, "up", centre("white")).first, "white");
  EXPECT_EQ(look(4, 0, -90, "down", centre("magenta")).first, "magenta");
  // The left half holds the whole sphere: ahead is its middle, yellow.
  EXPECT_EQ(look(5, 0, 0, "sbs", centre("yellow")).first, "yellow");
  // The top half: 75 degrees down is near the picture's middle row (red),
  // where the whole picture shows its bottom band.
  EXPECT_EQ(look(4, 0, -75, "low", centre("magenta")).first, "magenta");
  EXPECT_EQ(look(6, 0, -75, "tb-low", centre("red")).first, "red");
  // The left half over 180 degrees: ahead is yellow, 60 degrees right red.
  EXPECT_EQ(look(3, 0, 0, "half", centre("yellow")).first, "yellow");
  EXPECT_EQ(look(3, 60, 0, "half-right", centre("red")).first, "red");
  // Back to flat: the plain picture again.
  EXPECT_EQ(look(0, 0, 0, "flat-again", top("white")).second, "white");
}

INSTANTIATE_TEST_SUITE_P(Panorama, PanoramaUnderX, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Software" : "OpenGL"; });

TEST(OrbPlayerWindow, PanoramaUnderXvfb) {
  if (!OrbTestMedia::ffmpegAvailable()) GTEST_SKIP() << "no ffmpeg";
  QProcess xvfb;
  xvfb.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
  ASSERT_TRUE(xvfb.waitForReadyRead(10000)) << "Xvfb did not start";
  const QString display = ":" + QString::fromLatin1(xvfb.readLine()).trimmed();
  QProcess inner;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", display);
  env.insert("QT_QPA_PLATFORM", "xcb");
  env.insert(kPanoramaUnderX, "1");
  const QString asan = env.value("ASAN_OPTIONS");
  env.insert("ASAN_OPTIONS", (asan.isEmpty() ? QString() : asan + ":") + "detect_leaks=0");
  inner.setProcessEnvironment(env);
  inner.setProcessChannelMode(QProcess::MergedChannels);
  inner.start(QCoreApplication::applicationFilePath(),
              {"--gtest_filter=Panorama/PanoramaUnderX.*"});
  ASSERT_TRUE(inner.waitForFinished(240000));
  const QByteArray output = inner.readAll();
  xvfb.terminate();
  xvfb.waitForFinished(5000);
  std::printf("%s\n", output.right(4000).constData());
  EXPECT_EQ(inner.exitCode(), 0) << output.right(4000).constData();
  EXPECT_TRUE(output.contains("[  PASSED  ] 2 tests")) << output.right(4000).constData();
}

}  // namespace
