/*
 * Pins down the pure rules of gif_capture with tables of numbers, then drives a real GifCapture
 * over a fake view and a fake host. The fakes keep what the panel last set, or append the call to
 * a text log, so a test reads the outcome from plain fields. Time passes only in clock.advanceBy,
 * and a step of 0 runs what is already due. A typical case opens the panel, starts a recording,
 * lets the ticks grab numbered pictures, ends it with a press, then follows the frames to the
 * writer and the reported path back to the preview.
 */
#include "ScreenShot/GifCapture.h"

#include <gtest/gtest.h>

#include <deque>

#include "JVBasicService/LocalizableManager.h"
#include "Main/ShellNotifications.h"

using gif_capture::Format;

namespace {

// ---- Rules --------------------------------------------------------------------

struct SizeCase {
  // Shown by SCOPED_TRACE, so a failure inside the loop tells which row it belongs to.
  const char* name;
  double w, h, ratio;
  bool byRatio;
  const char* title;  // nullptr: no list
  // The smallest entry, which shows how a fractional side is treated.
  const char* first;
};

// Fractional sides are cut, not rounded: 200 wide at 16:9 would be 112.5 high and is listed as
// 200x112. The two 800 x 600 rows differ only in byRatio: the view's own 4:3 shape gives 640x480,
// the displayed 16:9 gives 640x360.
TEST(GifCaptureRules, SizeLists) {
  const SizeCase cases[] = {
      {"landscape lists widths", 1280, 720, 16.0 / 9, false, "640x360", "200x112"},
      {"portrait lists heights", 720, 1280, 9.0 / 16, false, "270x480", "112x200"},
      {"ratio 1 counts as portrait", 500, 500, 1.0, false, "480x480", "200x200"},
      {"a letterboxed view by its own shape", 800, 600, 16.0 / 9, false, "640x480", "200x150"},
      {"the GL route by the displayed ratio", 800, 600, 16.0 / 9, true, "640x360", "200x112"},
      {"no width", 0, 600, 16.0 / 9, false, nullptr, nullptr},
      {"no height", 800, 0, 16.0 / 9, true, nullptr, nullptr},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto list = gif_capture::sizeList(c.w, c.h, c.ratio, c.byRatio);
    if (!c.title) {
      EXPECT_FALSE(list);
      continue;
    }
    ASSERT_TRUE(list);
    EXPECT_EQ(list->entries.size(), 7);
    EXPECT_EQ(list->title, c.title);
    EXPECT_EQ(list->entries.first(), c.first);
  }
  // The last entry differs between the two kinds.
  EXPECT_EQ(gif_capture::sizeList(1280, 720, 16.0 / 9, false)->entries.last(), "1280x720");
  // Heights run up to 1080 while widths stop at 1280; 1080 at 9:16 is 607.5 wide, cut to 607.
  EXPECT_EQ(gif_capture::sizeList(720, 1280, 9.0 / 16, false)->entries.last(), "607x1080");
}

// The expected numbers follow from 15 s divided by the interval, cut to a whole count, with frame
// i taken at i * interval / 0.1, also cut. For 0.125 that is 120 frames at steps of 1.25: 0, 1.25,
// 2.5, 3.75, 5 give 0, 1, 2, 3, 5, and the last is 119 * 1.25 = 148.75, so 148.
TEST(GifCaptureRules, KeptFrames) {
  EXPECT_EQ(gif_capture::keptFrames(150, 0.1).size(), 150);
  EXPECT_EQ(gif_capture::keptFrames(150, 0.125).size(), 120);
  EXPECT_EQ(gif_capture::keptFrames(150, 0.167).size(), 89);
  EXPECT_EQ(gif_capture::keptFrames(150, 0.33).size(), 45);
  EXPECT_EQ(gif_capture::keptFrames(150, 0.125).mid(0, 6), (QList<int>{0, 1, 2, 3, 5, 6}));
  EXPECT_EQ(gif_capture::keptFrames(150, 0.125).last(), 148);
  EXPECT_EQ(gif_capture::keptFrames(150, 0.167).mid(0, 6), (QList<int>{0, 1, 3, 5, 6, 8}));
  EXPECT_EQ(gif_capture::keptFrames(150, 0.167).last(), 146);
  EXPECT_EQ(gif_capture::keptFrames(150, 0.33).last(), 145);
  // A short recording keeps the same spacing and just stops early: the steps of 3.3 reach 29.7, so
  // index 29, and the next one, 33, lies beyond the 30 frames.
  EXPECT_EQ(gif_capture::keptFrames(30, 0.33), (QList<int>{0, 3, 6, 9, 13, 16, 19, 23, 26, 29}));
}

TEST(GifCaptureRules, FormatsAndTitles) {
  EXPECT_EQ(gif_capture::formatOf(std::nullopt), Format::gif);
  EXPECT_EQ(gif_capture::formatOf(QString("GIF")), Format::gif);
  EXPECT_EQ(gif_capture::formatOf(QString("APNG")), Format::apng);
  EXPECT_EQ(gif_capture::formatOf(QString("aPnG")), Format::apng);
  EXPECT_EQ(gif_capture::formatOf(QString("webp")), Format::none);

  EXPECT_EQ(gif_capture::outputSize("640x360", 2.0), QSizeF(320, 180));
  EXPECT_EQ(gif_capture::outputSize("640x360", 1.0), QSizeF(640, 360));
  // Each text breaks one part of the form: a missing side, a second x, a letter among the digits,
  // a sign, or blanks. A sign or a blank is enough for refusal, although a lenient number parser
  // might take it.
  for (const char* bad :
       {"", "640", "640x", "x360", "640x360x2", "64a0x360", "-640x360", "640 x 360"}) {
    EXPECT_FALSE(gif_capture::outputSize(bad, 1.0)) << bad;
  }
}

// The download flag matters only for a file played while downloading: an online or cloud media is
// refused even with true, and a local file is accepted even with false.
TEST(GifCaptureRules, MediaThatCannotBeCaptured) {
  EXPECT_STREQ(gif_capture::refusal(URLOpenFrom::playWhileDownloading, false),
               "capture_alert_downloading");
  EXPECT_EQ(gif_capture::refusal(URLOpenFrom::playWhileDownloading, true), nullptr);
  EXPECT_STREQ(gif_capture::refusal(URLOpenFrom::onlineSite, true), "capture_alert_online");
  EXPECT_STREQ(gif_capture::refusal(URLOpenFrom::cloudFile, true), "capture_alert_cloud");
  EXPECT_EQ(gif_capture::refusal(URLOpenFrom::local, false), nullptr);
}

TEST(GifCaptureRules, CaptureLayout) {
  // 800 x 450 at 16:9 grows about its centre to 980 x 551.
  auto l = gif_capture::captureLayout(800, 450, 16, 9, 1000);
  EXPECT_TRUE(l.resized);
  EXPECT_FALSE(l.ratioChanged);
  EXPECT_EQ(l.window, QSizeF(980, 551));
  // The height is 551 less 185 for the panel and 50 for the title bar, so 316. At 16:9 that is
  // 561.8 wide, rounded to 562, and centring leaves (980 - 562) / 2 = 209 on the left.
  EXPECT_EQ(l.playerView, QRectF(209, 185, 562, 316));
  // A screen too low: the window takes its visible height and that shape.
  l = gif_capture::captureLayout(800, 450, 16, 9, 500);
  EXPECT_TRUE(l.ratioChanged);
  // At 16:9 the window would need 551 points of height and only 500 are visible, so the height is
  // limited and the window gives up its shape.
  EXPECT_EQ(l.window, QSizeF(980, 500));
  // 1200 wide is kept.
  l = gif_capture::captureLayout(1200, 675, 16, 9, 1000);
  EXPECT_FALSE(l.resized);
  EXPECT_EQ(l.window, QSizeF(1200, 675));
  // The same sum for a window that keeps its size: 675 - 235 = 440 high, 782 wide, and (1200 -
  // 782) / 2 = 209 again.
  EXPECT_EQ(l.playerView, QRectF(209, 185, 782, 440));
}

// ---- The panel over fakes --------------------------------------------------

class GifPanelFakeView : public GifCaptureView {
 public:
  // Null until a test points it at the host's log. View and host calls then land in one list,
  // which is what makes their relative order testable.
  QStringList* log = nullptr;
  // The -1 values here and below are no valid image, state or time, so a setter that was not
  // called shows up in a comparison.
  int captureImage = -1;
  bool captureOn = true, shareOn = true, closeOn = true;
  int arrow = -1, arrowState = -1;
  QString title = "640x360";
  int titleState = 0;
  QString timeLabel;
  double slider = -1;
  bool progress = false, tip = false;
  QString gifPreview, apngPreview;
  bool popover = false;
  QStringList sizes;
  QString current;
  int themes = 0;
  QString shared;
  bool shown = false;

  void setCaptureImage(int image) override { captureImage = image; }
  void setCaptureEnabled(bool enabled) override { captureOn = enabled; }
  bool captureEnabled() const override { return captureOn; }
  void setShareEnabled(bool enabled) override { shareOn = enabled; }
  void setCloseEnabled(bool enabled) override { closeOn = enabled; }
  void setRatioArrow(int image, int state) override { arrow = image, arrowState = state; }
  QString ratioTitle() const override { return title; }
  void setRatioTitle(const QString& t, int state) override { title = t, titleState = state; }
  void setDownloadTitle(bool) override {}
  void setTimeLabel(const QString& text) override { timeLabel = text; }
  void setTimeSlider(double seconds) override { slider = seconds; }
  void setProgressShown(bool s) override { progress = s; }
  void setTipShown(bool s) override { tip = s; }
  void showGifPreview(const QString& path) override { gifPreview = path; }
  bool showApngPreview(const QString& path, const QSizeF&) override {
    apngPreview = path;
    return true;
  }
  void clearPreview() override {
    gifPreview.clear();
    apngPreview.clear();
    if (log) *log << "view.clearPreview";
  }
  bool popoverShown() const override { return popover; }
  void showPopover() override { popover = true; }
  void closePopover() override {
    popover = false;
    if (log) *log << "view.closePopover";
  }
  void setSizeList(const QStringList& entries, const QString& c) override {
    sizes = entries, current = c;
  }
  void markSelectedSize(const QString&) override {}
  // Runs done before returning, so the steps that follow a finished slide happen within the same
  // panel call and need no clock step.
  void slide(bool in, std::function<void()> done) override {
    shown = in;
    if (log) *log << (in ? "view.slideIn" : "view.slideOut");
    done();
  }
  void applyTheme() override { ++themes; }
  void showShareMenu(const QString& path) override { shared = path; }
  void trace(const QString&) override {}
};

// Stands in for window, engine and writers at once. Calls whose order matters go to log, while
// reports and seeks have lists of their own, so that tests can compare those without the other
// calls in between.
class GifPanelFakeHost : public GifCaptureHost {
 public:
  QStringList log;
  // The fake engine treats 4 and 5 as playing and uses 3 for paused. Tests also set it directly to
  // change the playback without the panel's doing.
  qint64 state = 4;
  std::map<qint64, QString> configs{{901, "1"}};
  qint64 pos = 42000;
  QSizeF view{1280, 720};
  double ratio = 16.0 / 9;
  double frameRate = 0.1;
  std::optional<QString> format;
  bool flag = false;
  int grabs = 0;
  std::deque<std::function<void()>> background;
  // When false, tasks wait in background until drain() runs them, which lets a test act between
  // the press that ends a recording and the making of the file.
  bool runBackgroundAtOnce = true;
  QList<QImage> written;
  QString writtenKind;
  QString reportPath = "/tmp/x.gif";
  bool waiting = false;
  QStringList reports;
  QList<qint64> seeks;

  qint64 engineState() override { return state; }
  QString getConfig(qint64 id) override { return configs.count(id) ? configs[id] : QString(); }
  void setConfig(qint64 id, const QString& value) override {
    configs[id] = value;
    log << QString("setConfig %1 %2").arg(id).arg(value);
  }
  qint64 position() override { return pos; }
  void seekPrecisely(qint64 p) override { seeks << p; }
  void setCaptureFlag(bool on) override { flag = on; }
  void clickPlay() override {
    log << "clickPlay";
    // A toggle, as on the real button: a click too many would start the video again instead of
    // pausing it, and the state checks in the tests would show it.
    state = (state == 4 || state == 5) ? 3 : 4;
  }
  QSizeF playerViewSize() override { return view; }
  double displayAspectRatio() override { return ratio; }
  // With a scale of 1 pixels equal points, so the size in a title, in a report and of a written
  // picture can be compared directly.
  double backingScale() override { return 1.0; }
  void setPlayerViewShown(bool shown) override {
    log << QString("setPlayerViewShown %1").arg(shown);
  }
  std::function<QImage()> grabFrame(double, double, QSize out) override {
    // The number is taken when the frame is grabbed, not when it is rendered, so each picture
    // keeps its place in the recording even if its render runs later.
    const int index = grabs++;
    return [index, out] {
      QImage image(out, QImage::Format_RGB32);
      // The grab number is stored in the colour: red holds the low 256 values and green the
      // multiples, so number 300 becomes red 44, green 1. Reading pixel 0,0 of a written frame
      // tells which grab it came from.
      image.fill(QColor(index % 256, index / 256, 0));
      return image;
    };
  }
  void runInBackground(std::function<void()> task) override {
    if (runBackgroundAtOnce) {
      task();
    } else {
      background.push_back(std::move(task));
    }
  }
  void save(const QList<QImage>& frames, const char* kind) {
    written = frames;
    writtenKind = kind;
    // Posted from inside the save call, as if the file were finished at once. The tests still step
    // the clock before looking for the preview, because the panel handles the report on its
    // scheduler.
    jv::NotificationCenter::defaultCenter().post(
        QString::fromLatin1(ShellNotifications::createGifFinish), reportPath);
  }
  void saveGif(const QList<QImage>& frames, int, int) override { save(frames, "gif"); }
  void saveApng(const QList<QImage>& frames, int, int) override { save(frames, "apng"); }
  double screenShotFrameRate() override { return frameRate; }
  std::optional<QString> storedFormat() override { return format; }
  void report(const QString& operation, double w, double h) override {
    reports << QString("%1 %2x%3").arg(operation).arg(w).arg(h);
  }
  bool fileExists(const QString&) override { return true; }
  void reveal(const QString& path) override { log << "reveal " + path; }
  void setTouchBarItemsEnabled(bool enabled) override {
    log << QString("setTouchBarItemsEnabled %1").arg(enabled);
  }
  void layoutPlayerViewFull() override { log << "layoutPlayerViewFull"; }
  void changeMenuState(bool disable) override { log << QString("changeMenuState %1").arg(disable); }
  void setTitleToolbarShown(bool shown) override {
    log << QString("setTitleToolbarShown %1").arg(shown);
  }
  void hideSettings() override { log << "hideSettings"; }
  void returnToMiniWindow() override { log << "returnToMiniWindow"; }
  void setGifMode(bool on) override { log << QString("setGifMode %1").arg(on); }
  void checkScreenShotMenuState() override { log << "checkScreenShotMenuState"; }
  void showBottomView() override { log << "showBottomView"; }
  void restoreTouchBarPlayItem(qint64 s) override {
    log << QString("restoreTouchBarPlayItem %1").arg(s);
  }
  void checkResignFirstResponder() override { log << "checkResignFirstResponder"; }
  bool rendererSwitchWaiting() override { return waiting; }
  void endRendererSwitch() override { log << "endRendererSwitch"; }
  void restoreWindowFrame() override { log << "restoreWindowFrame"; }
  void relayoutSubtitles() override { log << "relayoutSubtitles"; }

  void drain() {
    // The task is moved out and removed before it runs, since it may queue further work on the
    // same deque. The loop then picks up that work too.
    while (!background.empty()) {
      auto task = std::move(background.front());
      background.pop_front();
      task();
    }
  }
};

// The panel holds references to clock, view and host, so it is declared after them and is
// destroyed first.
class GifCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The time labels are localized; the expected texts such as 15.0秒 depend on this language
    // being set before the panel is built.
    LocalizableManager::shareInstance().setLanguage(LocalizableLanguage::zh_Hans, "JVLanguage");
    // A press is dropped when it comes within half a second of the last stamp, and that stamp
    // starts at 0. A first press near time 0 would therefore look like a repeat.
    clock.advanceBy(100000);  // event times are well past 0
    panel = std::make_unique<GifCapture>(view, host, clock);
  }
  double now() const { return clock.nowMs() / 1000.0; }
  void open() {
    // The argument is the present state, not the wanted one: false means hidden and so slides the
    // panel in.
    panel->animationGifView(false);
    clock.advanceBy(0);
  }
  // Starts a recording and lets the capture button come back.
  void startRecording() {
    panel->press(GifCapture::Button::capture, now());
    clock.advanceBy(500);
  }
  // After startRecording: until `n` ticks have counted (the first timer
  // firing finds the video still paused; playback resumes 0.1 s in).
  void recordTicks(int n) { clock.advanceBy(100 * (n + 1) - 500 + 50); }

  jv::rx::VirtualTimeScheduler clock;
  GifPanelFakeView view;
  GifPanelFakeHost host;
  std::unique_ptr<GifCapture> panel;
};

TEST_F(GifCaptureTest, OpeningPausesAndOffersTheSizes) {
  open();
  EXPECT_TRUE(view.shown);
  EXPECT_EQ(host.state, 3);  // paused by the opening
  // Option 9 stays "0" while the panel is open; the close sequence writes "1" back.
  EXPECT_EQ(host.configs[9], "0");
  EXPECT_EQ(panel->startPosition, 42000);
  EXPECT_EQ(view.current, "640x360");
  EXPECT_EQ(view.sizes.size(), 7);
  EXPECT_FALSE(view.shareOn);  // nothing made yet
  EXPECT_EQ(view.captureImage, gif_capture::imageStart);
  EXPECT_EQ(view.timeLabel, "0.0秒");
  EXPECT_TRUE(host.log.contains("setTouchBarItemsEnabled 0"));

  // A view without size keeps the list it has.
  view.title = "320x180";
  // The title was changed by hand just before, so a list rebuilt in spite of the empty size would
  // overwrite it and be noticed.
  host.view = QSizeF(0, 0);
  panel->updateSizeList();
  EXPECT_EQ(view.title, "320x180");
  EXPECT_EQ(view.current, "640x360");
}

TEST_F(GifCaptureTest, AFullRecordingEndsAtThe151stTickWith150Frames) {
  open();
  startRecording();
  EXPECT_EQ(panel->type(), gif_capture::recording);
  EXPECT_EQ(view.captureImage, gif_capture::imageDone);
  EXPECT_EQ(host.reports, QStringList{"start 640x360"});
  EXPECT_EQ(host.state, 4);  // playing again 0.1 s after the start
  // 150 ticks of 0.1 s grab 150 frames; the label shows 15.0 seconds.
  recordTicks(150);
  // The clock now stands at 15.15 s after the press. The firing at 0.1 s found the video paused,
  // those from 0.2 s to 15.1 s counted 150 ticks, and the next is due at 15.2 s.
  EXPECT_EQ(panel->type(), gif_capture::recording);
  EXPECT_EQ(panel->frameCount(), 150);
  EXPECT_EQ(view.timeLabel, "15.0秒");
  // Compared with the panel's own count and not with 15.0, because tenths have no exact double
  // value and their sum may be slightly off.
  EXPECT_EQ(view.slider, panel->timerCount);
  // The 151st ends it by itself and the file is made of all of them.
  clock.advanceBy(100);
  EXPECT_EQ(panel->type(), gif_capture::made);
  EXPECT_FALSE(panel->timerRunning());
  EXPECT_EQ(view.captureImage, gif_capture::imageAgain);
  EXPECT_EQ(host.state, 3);  // paused
  EXPECT_EQ(host.writtenKind, "gif");
  EXPECT_EQ(host.written.size(), 150);
  EXPECT_EQ(host.written.first().size(), QSize(640, 360));
  EXPECT_EQ(view.timeLabel, "15.0秒");
  EXPECT_EQ(host.reports, QStringList{"start 640x360"});  // no report for the automatic end
  // The report shows the preview over a hidden player view.
  clock.advanceBy(0);
  EXPECT_EQ(view.gifPreview, "/tmp/x.gif");
  EXPECT_EQ(panel->imagePath, "/tmp/x.gif");
  EXPECT_TRUE(view.tip);
  EXPECT_FALSE(view.progress);
  EXPECT_TRUE(view.shareOn && view.closeOn && view.captureOn);
  EXPECT_EQ(host.log.last(), "setPlayerViewShown 0");
}

TEST_F(GifCaptureTest, PauseFreezesTheCount) {
  open();
  startRecording();
  clock.advanceBy(1000);
  const double counted = panel->timerCount;
  const int frames = panel->frameCount();
  ASSERT_GT(frames, 0);
  // Only the engine's state changes; the panel is not told. The timer goes on firing through the 3
  // s and has to find out at each firing that nothing may be counted.
  host.state = 3;
  clock.advanceBy(3000);
  EXPECT_EQ(panel->timerCount, counted);
  EXPECT_EQ(panel->frameCount(), frames);
  host.state = 4;
  clock.advanceBy(1000);
  EXPECT_EQ(panel->frameCount(), frames + 10);
}

TEST_F(GifCaptureTest, PressesWithinHalfASecond) {
  open();
  const double t = now();
  panel->press(GifCapture::Button::capture, t);
  panel->press(GifCapture::Button::capture, t + 0.3);  // dropped
  // A dropped press clears the stamp instead of keeping it, so the press after it is accepted
  // however soon it comes.
  EXPECT_EQ(panel->lastTimeStamp, 0);
  clock.advanceBy(600);
  EXPECT_EQ(host.reports, QStringList{"start 640x360"});
  panel->press(GifCapture::Button::capture, t + 0.6);  // after a dropped press: accepted
  EXPECT_EQ(host.reports, (QStringList{"start 640x360", "finished 640x360"}));
  panel->press(GifCapture::Button::capture, t + 0.9);  // within 0.5 s: dropped
  EXPECT_EQ(panel->lastTimeStamp, 0);
  // Only 0.4 s after the last accepted press at t + 0.6, yet it passes, because the dropped press
  // at t + 0.9 reset the stamp to 0. The clock has not moved since the finishing press, so the
  // report is still unhandled and the close button still off.
  panel->press(GifCapture::Button::close, t + 1.0);  // accepted, but the button is off while making
  EXPECT_EQ(panel->lastTimeStamp, t + 1.0);
  EXPECT_FALSE(panel->bisClose);
}

TEST_F(GifCaptureTest, QualitiesKeepTheirFrames) {
  struct Case {
    double rate;
    int recorded;
    QList<int> expected;
  };
  const Case cases[] = {
      {0.33, 30, {0, 3, 6, 9, 13, 16, 19, 23, 26, 29}},
      {0.125, 150, gif_capture::keptFrames(150, 0.125)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    host.frameRate = c.rate;
    // Grab numbers have to start at 0 again for each case, as the expected indices count from the
    // start of the recording.
    host.grabs = 0;
    open();
    startRecording();
    // 500 ms have already passed in startRecording, so 30 ticks need 100 * 31 - 500 + 50 = 2650 ms
    // more. The extra 50 ms stop halfway between two firings. With fewer than 4 ticks the sum
    // would be negative.
    recordTicks(c.recorded);
    ASSERT_EQ(panel->frameCount(), c.recorded);
    panel->press(GifCapture::Button::capture, now());
    ASSERT_EQ(host.written.size(), c.expected.size());
    // The list for 0.125 comes from keptFrames itself, so its length is checked against a fixed
    // number as well.
    EXPECT_EQ(c.expected.size(), c.rate == 0.125 ? 120 : 10);
    for (int i = 0; i < c.expected.size(); ++i) {
      const QColor pixel = host.written[i].pixelColor(0, 0);
      EXPECT_EQ(pixel.red() + 256 * pixel.green(), c.expected[i]) << i;
    }
    clock.advanceBy(1000);
    panel->clickCloseAction();
    clock.advanceBy(1000);
  }
}

TEST_F(GifCaptureTest, TheStoredFormatChoosesTheWriter) {
  const std::pair<std::optional<QString>, const char*> cases[] = {{std::nullopt, "gif"},
                                                                  {QString("GiF"), "gif"},
                                                                  {QString("APNG"), "apng"},
                                                                  {QString("apng"), "apng"},
                                                                  {QString("webp"), ""}};
  for (const auto& [stored, kind] : cases) {
    SCOPED_TRACE(kind);
    host.format = stored;
    // Cleared so that the webp row, which must reach no writer, cannot pass or fail on the kind
    // left by the row before.
    host.writtenKind.clear();
    open();
    startRecording();
    clock.advanceBy(1000);
    panel->press(GifCapture::Button::capture, now());
    EXPECT_EQ(host.writtenKind, kind);
    clock.advanceBy(1000);
    panel->clickCloseAction();
    clock.advanceBy(1000);
  }
}

TEST_F(GifCaptureTest, AnApngReportShowsTheApngPreview) {
  host.format = QString("apng");
  host.reportPath = "/tmp/x.png";
  open();
  startRecording();
  clock.advanceBy(1000);
  panel->press(GifCapture::Button::capture, now());
  clock.advanceBy(0);
  EXPECT_EQ(view.apngPreview, "/tmp/x.png");
  EXPECT_TRUE(view.gifPreview.isEmpty());
}

TEST_F(GifCaptureTest, ACloseWhileMakingIgnoresTheReport) {
  open();
  startRecording();
  clock.advanceBy(1000);
  // Switched only now, so the frames of the first 1.5 s are already rendered and the work of the
  // finishing press is what waits in the queue.
  host.runBackgroundAtOnce = false;
  panel->press(GifCapture::Button::capture, now());
  EXPECT_TRUE(view.progress);
  // The close button is off while the file is made; the Touch Bar's
  // escape (or the window's close) still closes.
  panel->clickCloseAction();
  host.drain();  // the frames (dropped by the close) and the make
  clock.advanceBy(0);
  EXPECT_TRUE(host.written.isEmpty());
  EXPECT_TRUE(view.gifPreview.isEmpty());
  EXPECT_TRUE(panel->imagePath.isEmpty());
  // A report that still comes is ignored.
  jv::NotificationCenter::defaultCenter().post(
      QString::fromLatin1(ShellNotifications::createGifFinish), QString("/tmp/late.gif"));
  clock.advanceBy(0);
  EXPECT_TRUE(view.gifPreview.isEmpty());
  EXPECT_TRUE(panel->imagePath.isEmpty());
}

TEST_F(GifCaptureTest, AnEmptyReportEndsAMakeThatProducedNothing) {
  host.reportPath = "";
  open();
  startRecording();
  clock.advanceBy(1000);
  panel->press(GifCapture::Button::capture, now());
  clock.advanceBy(0);
  EXPECT_FALSE(view.progress);
  EXPECT_FALSE(view.tip);
  EXPECT_TRUE(view.captureOn && view.closeOn);
  EXPECT_FALSE(view.shareOn);
  EXPECT_TRUE(view.gifPreview.isEmpty() && view.apngPreview.isEmpty());
  // With no preview to show, the player view has to come back, in contrast to a successful report,
  // which hides it.
  EXPECT_EQ(host.log.last(), "setPlayerViewShown 1");
  EXPECT_FALSE(panel->bisScreenShot);
  // Share does nothing then.
  clock.advanceBy(1000);
  // The second of waiting puts this press outside the half-second window. That nothing is shared
  // is then due to the missing file and not to a dropped press.
  panel->press(GifCapture::Button::share, now());
  EXPECT_TRUE(view.shared.isEmpty());
}

TEST_F(GifCaptureTest, ContinueSeeksToTheStartAndRecordsAgain) {
  open();
  startRecording();
  clock.advanceBy(1000);
  panel->press(GifCapture::Button::capture, now());
  clock.advanceBy(1000);
  ASSERT_EQ(panel->type(), gif_capture::made);
  // Moved away from 42000 so that a seek to the current position could not be mistaken for one to
  // the start of the recording.
  host.pos = 99000;
  panel->press(GifCapture::Button::capture, now());
  EXPECT_EQ(host.seeks, QList<qint64>{42000});
  EXPECT_EQ(panel->type(), gif_capture::ready);
  EXPECT_EQ(view.captureImage, gif_capture::imageStart);
  EXPECT_TRUE(view.gifPreview.isEmpty());
  // One press is enough: after the seek the panel passes through ready and starts the new
  // recording by itself within these 200 ms.
  clock.advanceBy(200);
  EXPECT_EQ(host.reports, (QStringList{"start 640x360", "finished 640x360", "continue 640x360",
                                       "start 640x360"}));
  EXPECT_TRUE(panel->bisScreenShot);
  EXPECT_TRUE(panel->timerRunning());
}

TEST_F(GifCaptureTest, TheCloseSequenceInOrder) {
  open();
  startRecording();
  clock.advanceBy(300);
  // This and the mini mode flag below switch on the two optional steps, endRendererSwitch and
  // returnToMiniWindow, so the expected list covers the longest sequence.
  host.waiting = true;
  panel->bisNeedEnterMiniMode = true;
  view.log = &host.log;
  view.popover = true;
  host.log.clear();
  panel->clickCloseAction();
  const QStringList expected = {
      "clickPlay",  // the recording's pause
      "view.closePopover",
      "layoutPlayerViewFull",
      "changeMenuState 0",
      "setTitleToolbarShown 1",
      "hideSettings",
      "returnToMiniWindow",
      "setConfig 9 1",
      "view.clearPreview",
      "setPlayerViewShown 1",
      "setGifMode 0",
      "checkScreenShotMenuState",
      "showBottomView",
      "setTouchBarItemsEnabled 1",
      "restoreTouchBarPlayItem 3",
      "view.clearPreview",
      "view.slideOut",
      "restoreWindowFrame",
      "checkResignFirstResponder",
      "endRendererSwitch",
  };
  // The whole list is compared, so a step added, lost or moved fails here. The 3 in
  // restoreTouchBarPlayItem also shows that the engine state is read after the pause.
  EXPECT_EQ(host.log, expected);
  EXPECT_FALSE(panel->bisNeedEnterMiniMode);
  EXPECT_FALSE(panel->timerRunning());
  EXPECT_EQ(panel->frameCount(), 0);
  // A second close does nothing; a close from the window skips the renderer.
  host.log.clear();
  panel->clickCloseAction();
  EXPECT_TRUE(host.log.isEmpty());
  open();
  panel->bisCommandWClose = true;
  host.log.clear();
  panel->clickCloseAction();
  // host.waiting is still true from above, so it is the window-close flag alone that suppresses
  // this step. The mini mode step is absent because the first close cleared its flag, and the
  // window-close flag is cleared in the same way.
  EXPECT_FALSE(host.log.contains("endRendererSwitch"));
  EXPECT_FALSE(host.log.contains("returnToMiniWindow"));
  EXPECT_FALSE(panel->bisCommandWClose);
}

TEST_F(GifCaptureTest, ThemeChangeWhileRecordingShowsTheStartImage) {
  open();
  startRecording();
  ASSERT_EQ(view.captureImage, gif_capture::imageDone);
  panel->themeChanged();
  EXPECT_EQ(view.captureImage, gif_capture::imageStart);
  EXPECT_EQ(view.themes, 1);
  // Only the picture goes back; the type and the timer are untouched, so the next press still
  // finishes the recording.
  EXPECT_EQ(panel->type(), gif_capture::recording);
  EXPECT_TRUE(panel->timerRunning());
}

TEST_F(GifCaptureTest, TheSizeButton) {
  open();
  panel->clickRatioButton();
  EXPECT_TRUE(view.popover);
  // The fake view does not announce its popover, so the test calls popoverDidShow and
  // popoverDidClose itself.
  panel->popoverDidShow();
  EXPECT_EQ(view.arrow, gif_capture::imageArrowDown);
  panel->closePopover(QString("1280x720"));
  panel->popoverDidClose();
  EXPECT_FALSE(view.popover);
  EXPECT_EQ(view.title, "1280x720");
  EXPECT_EQ(view.arrow, gif_capture::imageArrowUp);
  EXPECT_EQ(view.arrowState, 0);
  startRecording();
  // The size is read from the button's title at the start, so the row chosen in the list reaches
  // the report.
  EXPECT_EQ(host.reports, QStringList{"start 1280x720"});
  panel->clickRatioButton();  // nothing while recording
  EXPECT_FALSE(view.popover);
  panel->popoverDidClose();
  // The arrow is drawn in state 0 before the recording and in state 2 during it, although the
  // picture is the same.
  EXPECT_EQ(view.arrowState, 2);
}

}  // namespace
