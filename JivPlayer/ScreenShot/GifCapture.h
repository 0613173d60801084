// The animated-image capture panel's decisions, without widgets: the output
// sizes it offers, the recording driven by a 0.1 s timer that counts only
// while the video plays, the frames kept for the chosen quality, making the
// file, the preview, and the panel's opening and closing with the main
// window's steps in their order. GifViewController is its view; the main
// window (engine, layout, menus, Touch Bar) is its host.
//
// Main thread, except the frame renders and the file making, which the host
// runs on its background queue; the frame list is shared with them under a
// lock.
#pragma once

#include <QImage>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "JVPlayInfo/PlayInfo.h"
#include "platform/NotificationCenter.h"
#include "platform/orbplayer/OrbConfigId.h"
#include "platform/reactive/Scheduler.h"

namespace gif_capture {

// The capture button's `type`: what its next press does.
enum ButtonType { ready = 0, made = 1, recording = 2 };

// Theme images of the panel's buttons.
enum Image {
  imageAgain = 35,
  imageDone = 36,
  imageStart = 37,
  imageShare = 38,
  imageClose = 39,
  imageArrowUp = 43,
  imageArrowDown = 44
};

struct SizeList {
  QStringList entries;  // seven "WxH" texts, in list order
  QString title;        // the entry 640 wide, or 480 high
};

// The output sizes for a player view `w` x `h` points showing a picture whose
// displayed ratio (width over height) is `ratio`. With `byRatio` (the GL
// view, renderer "0") the height follows the ratio, not the view's shape.
// A ratio above 1 lists widths, else heights. None while the view has no
// size.
std::optional<SizeList> sizeList(double w, double h, double ratio, bool byRatio);

// The indices of the recorded frames kept for `frameRate` seconds per
// output frame: all of them for 0.1, else one per interval of the 15 s
// limit, each at most once.
QList<int> keptFrames(int count, double frameRate);

enum class Format { gif, apng, none };
// The stored format (the menu's "dynamicImageFormatKey"), in any case;
// nothing stored makes a GIF.
Format formatOf(const std::optional<QString>& stored);
// The panel's title key for the format it makes: the animated PNG has a
// title of its own, GIF (and an unknown format, which makes nothing) the
// GIF one.
const char* panelTitleKey(Format format);

// "640x360" at a backing scale: the output size in points; none unless the
// title is two decimal integers around one "x".
std::optional<QSizeF> outputSize(const QString& title, double scale);

// Why a media cannot be captured: the language key of the alert text for a
// play-while-downloading file not yet whole, an online media or a cloud
// file; nullptr for a local file.
const char* refusal(URLOpenFrom urlFrom, bool downloadDone);

// The main window in capture mode: the window grows to 980 wide (keeping its
// shape, or the screen's visible height) and the player view keeps 185
// points below it for the panel and 50 above it for the title bar.
struct Layout {
  QSizeF window;  // the window's new size (unchanged when 980 or wider)
  bool resized = false;
  bool ratioChanged = false;  // the window's shape became 980 x the screen height
  QRectF playerView;          // bottom-left origin, in the window
};
Layout captureLayout(double windowW, double windowH, double aspectW, double aspectH,
                     double visibleHeight);

}  // namespace gif_capture

// The panel's widgets.
class GifCaptureView {
 public:
  virtual ~GifCaptureView() = default;
  virtual void setCaptureImage(int image) = 0;
  virtual void setCaptureEnabled(bool enabled) = 0;
  virtual bool captureEnabled() const = 0;
  virtual void setShareEnabled(bool enabled) = 0;
  virtual void setCloseEnabled(bool enabled) = 0;
  // The size button: its arrow picture and its title drawn in `state`.
  virtual void setRatioArrow(int image, int state) = 0;
  virtual QString ratioTitle() const = 0;
  virtual void setRatioTitle(const QString& title, int state) = 0;
  // The reveal button's title: grey while there is nothing to reveal.
  virtual void setDownloadTitle(bool available) = 0;
  virtual void setTimeLabel(const QString& text) = 0;
  virtual void setTimeSlider(double seconds) = 0;
  // The making notice with its spinner, and the "saved" notice.
  virtual void setProgressShown(bool shown) = 0;
  virtual void setTipShown(bool shown) = 0;
  virtual void showGifPreview(const QString& path) = 0;
  // False when the file is no animated image.
  virtual bool showApngPreview(const QString& path, const QSizeF& imageSize) = 0;
  // No preview: the image views emptied, the preview layer hidden.
  virtual void clearPreview() = 0;
  // The size list.
  virtual bool popoverShown() const = 0;
  virtual void showPopover() = 0;
  virtual void closePopover() = 0;
  virtual void setSizeList(const QStringList& entries, const QString& current) = 0;
  virtual void markSelectedSize(const QString& title) = 0;
  // Slides the panel in or out; `done` runs when it has arrived.
  virtual void slide(bool in, std::function<void()> done) = 0;
  // Re-applies the theme's colours and images.
  virtual void applyTheme() = 0;
  // The share menu for the file at `path`.
  virtual void showShareMenu(const QString& path) = 0;
  virtual void trace(const QString& line) = 0;
};

// What the panel asks of the main window, the engine and the capture
// manager.
class GifCaptureHost {
 public:
  virtual ~GifCaptureHost() = default;
  // The engine.
  virtual qint64 engineState() = 0;
  virtual QString getConfig(qint64 id) = 0;
  virtual void setConfig(qint64 id, const QString& value) = 0;
  QString getConfig(OrbConfigId id) { return getConfig(orbConfigNumber(id)); }
  void setConfig(OrbConfigId id, const QString& value) { setConfig(orbConfigNumber(id), value); }
  virtual qint64 position() = 0;
  virtual void seekPrecisely(qint64 position) = 0;
  virtual void setCaptureFlag(bool on) = 0;
  // The window's play and pause button.
  virtual void clickPlay() = 0;
  // The player view's size in points and the picture's displayed ratio.
  virtual QSizeF playerViewSize() = 0;
  virtual double displayAspectRatio() = 0;
  virtual double backingScale() = 0;
  virtual void setPlayerViewShown(bool shown) = 0;
  // Takes the frame on screen now (main thread) and returns the work that
  // makes it a `width` x `height` point picture with its subtitles, scaled
  // to `out` pixels (any thread); an empty render gives a null image.
  virtual std::function<QImage()> grabFrame(double width, double height, QSize out) = 0;
  // Runs `task` on the background queue, in order.
  virtual void runInBackground(std::function<void()> task) = 0;
  // The capture manager's writers; they post "createGIFFinishNotify".
  virtual void saveGif(const QList<QImage>& frames, int width, int height) = 0;
  virtual void saveApng(const QList<QImage>& frames, int width, int height) = 0;
  // The main menu: the quality's interval, the stored format.
  virtual double screenShotFrameRate() = 0;
  virtual std::optional<QString> storedFormat() = 0;
  virtual void report(const QString& operation, double width, double height) = 0;
  // Whether a file exists at `path`, and its reveal in the file manager.
  virtual bool fileExists(const QString& path) = 0;
  virtual void reveal(const QString& path) = 0;

  // Opening: the Touch Bar's capture-locked items.
  virtual void setTouchBarItemsEnabled(bool enabled) = 0;
  // Closing, in the order the panel calls them.
  virtual void layoutPlayerViewFull() = 0;
  virtual void changeMenuState(bool disable) = 0;
  virtual void setTitleToolbarShown(bool shown) = 0;
  virtual void hideSettings() = 0;
  virtual void returnToMiniWindow() = 0;
  virtual void setGifMode(bool on) = 0;
  virtual void checkScreenShotMenuState() = 0;
  virtual void showBottomView() = 0;
  // The play item again, for the engine's state.
  virtual void restoreTouchBarPlayItem(qint64 state) = 0;
  virtual void checkResignFirstResponder() = 0;
  virtual bool rendererSwitchWaiting() = 0;
  virtual void endRendererSwitch() = 0;
  // After sliding out: the window back to its size before capture.
  virtual void restoreWindowFrame() = 0;
  // The subtitle layer laid out for the player view's frame.
  virtual void relayoutSubtitles() = 0;
};

class GifCapture {
 public:
  enum class Button { capture, share, close, download, other };

  GifCapture(GifCaptureView& view, GifCaptureHost& host, jv::rx::Scheduler& scheduler);
  ~GifCapture();
  GifCapture(const GifCapture&) = delete;
  GifCapture& operator=(const GifCapture&) = delete;

  // Slides in when hidden, out when shown.
  void animationGifView(bool shown);
  void clickCloseAction();
  // A press on one of the panel's buttons at event time `seconds` (on the
  // clock of nowSeconds()).
  void press(Button button, double seconds);
  double nowSeconds() const { return scheduler_.nowMs() / 1000.0; }
  // The reveal button (its own handler besides the press).
  void clickDownload();
  void clickRatioButton();
  void popoverDidShow();
  void popoverDidClose();
  // The size list closes; `chosen` is the text of a pressed row.
  void closePopover(const std::optional<QString>& chosen = std::nullopt);
  void themeChanged();
  // The panel sizes built again from the player view.
  void updateSizeList();
  // The capture manager's report (any thread): the written file, or an
  // empty path when nothing was written; a non-text object is ignored.
  void fileReported(const QVariant& object);

  // State, read by the window and the tests.
  bool bisNeedEnterMiniMode = false;
  bool bisCommandWClose = false;
  double frameRate = 0.1;
  double lastTimeStamp = 0;
  bool bisClose = false;
  QSizeF outRect;
  bool bisScreenShot = false;
  qint64 startPosition = 0;
  const double timeSecond = 15.0;
  double timerCount = 0;
  double playerViewWidth = 0, playerViewHeight = 0;
  QString imagePath;
  int type() const { return type_; }
  bool timerRunning() const { return timer_.has_value(); }
  int frameCount() const;

  // The title key for the format the panel makes now.
  const char* panelTitleKey() {
    return gif_capture::panelTitleKey(gif_capture::formatOf(host_.storedFormat()));
  }

 private:
  void panelDidOpen();
  void resetRecordingUI();
  void start();
  void finish();
  void again();
  void startRecording();
  void timerBody();
  void recordingTick();
  void scheduleFrameGrab();
  void stopRecording();
  void makeAnimatedImage();
  void showFile(const QString& path);
  void shareImage();
  bool metalRoute();
  void later(qint64 ms, std::function<void()> task);

  GifCaptureView& view_;
  GifCaptureHost& host_;
  jv::rx::Scheduler& scheduler_;
  int type_ = gif_capture::ready;
  std::optional<jv::rx::Disposable> timer_;
  jv::NotificationCenter::Token reportToken_ = 0;
  // Frames and the recording they belong to, shared with the renders.
  struct Frames {
    std::mutex mutex;
    QList<QImage> images;
    quint64 generation = 0;
  };
  std::shared_ptr<Frames> frames_ = std::make_shared<Frames>();
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
