/*
 * Runs the panel that records the playing video into an animated GIF or PNG. A press moves the
 * state from ready to recording to made; while recording, a 0.1 second timer grabs a frame per
 * tick, and stopping hands the frames to a background job that picks some and has the host write
 * them. The writer's notification brings the path back to fileReported, which shows the preview.
 * Frames are shared with background jobs under a mutex, and their generation number makes jobs of
 * an ended recording drop their work. Delayed tasks check a weak token, so they do nothing once
 * the panel is gone.
 */
#include "ScreenShot/GifCapture.h"

#include <QFileInfo>
#include <cmath>
#include <set>

#include "JVBasicService/LocalizableManager.h"
#include "Main/ShellNotifications.h"
#include "platform/orbplayer/OrbConfigId.h"
#include "JVPlayerCore/PlayerContext.h"

namespace gif_capture {

std::optional<SizeList> sizeList(double w, double h, double ratio, bool byRatio) {
  // Written as negated comparisons so that NaN is refused along with zero and negative sizes.
  if (!(w > 0) || !(h > 0)) return std::nullopt;
  // The GL view letterboxes the picture: its shape is the picture's.
  double effectiveH = h;
  if (byRatio && ratio > 0 && std::isfinite(ratio)) effectiveH = w / ratio;
  SizeList list;
  // Wide pictures are listed by width, all others by height. A 1600 wide view with ratio 16:9 has
  // an effective height of 900, so width 200 gives 112.5, cut to "200x112". With ratio 0.5 and
  // width 500 the height is 1000, and 480 gives "240x480", the default title.
  if (ratio > 1) {
    for (int W : {200, 320, 480, 640, 720, 1024, 1280}) {
      const QString entry =
          QStringLiteral("%1x%2").arg(W).arg(static_cast<qint64>(std::trunc(W * effectiveH / w)));
      list.entries << entry;
      if (W == 640) list.title = entry;
    }
  } else {
    for (int H : {200, 320, 480, 640, 720, 1024, 1080}) {
      const QString entry =
          QStringLiteral("%1x%2").arg(static_cast<qint64>(std::trunc(w * H / effectiveH))).arg(H);
      list.entries << entry;
      if (H == 480) list.title = entry;
    }
  }
  return list;
}

QList<int> keptFrames(int count, double frameRate) {
  QList<int> kept;
  // Frames are grabbed every 0.1 seconds, so at this interval each one is kept.
  if (frameRate == 0.1) {
    for (int i = 0; i < count; ++i) kept << i;
    return kept;
  }
  if (!(frameRate > 0)) return kept;
  const int n = static_cast<int>(15 / frameRate);
  std::set<int> seen;
  for (int i = 0; i < n; ++i) {
    // Turns the time of output frame i into an index among the 0.1 second grabs. With 0.25 and 11
    // frames the indexes are 0, 2, 5, 7 and 10; later ones fall past the end. Intervals below 0.1
    // hit the same index more than once, and the set drops the repeats.
    const int index = static_cast<int>((i * frameRate) * 10);
    if (index >= count || !seen.insert(index).second) continue;
    kept << index;
  }
  return kept;
}

const char* panelTitleKey(Format format) {
  return format == Format::apng ? "capture_panel_title_apng" : "capture_panel_title";
}

// Nothing stored means GIF, and the match ignores case. Any other text gives none, for which
// makeAnimatedImage calls neither writer.
Format formatOf(const std::optional<QString>& stored) {
  if (!stored) return Format::gif;
  const QString lower = stored->toLower();
  if (lower == QLatin1String("gif")) return Format::gif;
  if (lower == QLatin1String("apng")) return Format::apng;
  return Format::none;
}

// Parses a title such as "640x360" and divides by the screen scale: at scale 2 the result is 320
// by 180. Only plain digits pass, so signs, spaces and empty parts such as "640x" yield nothing,
// as does a number too large for 64 bits.
std::optional<QSizeF> outputSize(const QString& title, double scale) {
  const QStringList parts = title.split(QLatin1Char('x'));
  if (parts.size() != 2) return std::nullopt;
  double values[2];
  for (int i = 0; i < 2; ++i) {
    const QString& part = parts[i];
    if (part.isEmpty()) return std::nullopt;
    for (QChar c : part) {
      if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    }
    bool ok = false;
    values[i] = part.toLongLong(&ok);
    if (!ok) return std::nullopt;
  }
  if (!(scale > 0)) scale = 1;
  return QSizeF(values[0] / scale, values[1] / scale);
}

// Returns the text key of the reason a capture is refused, or null when it is allowed. A file
// played while downloading is allowed once the download is done.
const char* refusal(URLOpenFrom urlFrom, bool downloadDone) {
  if (urlFrom == URLOpenFrom::playWhileDownloading && !downloadDone)
    return "capture_alert_downloading";
  if (urlFrom == URLOpenFrom::onlineSite) return "capture_alert_online";
  if (urlFrom == URLOpenFrom::cloudFile) return "capture_alert_cloud";
  return nullptr;
}

Layout captureLayout(double windowW, double windowH, double aspectW, double aspectH,
                     double visibleHeight) {
  Layout out;
  double W = std::trunc(windowW), H = std::trunc(windowH);
  // A window narrower than 980 is widened and its height follows the aspect: for 16 by 9 that is
  // 551. If only 500 is visible, the height becomes 500 and ratioChanged tells that the shape was
  // given up.
  if (W < 980) {
    if (aspectW > 0 && aspectH > 0) H = std::trunc(aspectH * 980 / aspectW);
    if (visibleHeight < H) {
      H = std::trunc(visibleHeight);
      out.ratioChanged = true;
    }
    W = 980;
    out.resized = true;
  }
  out.window = QSizeF(W, H);
  const qint64 h = static_cast<qint64>(H) - 235;
  // The player view keeps the window's shape in the height left after 235. For 980 by 551 that is
  // 316 high and 562 wide, centred at x 209.
  const qint64 w = H > 0 ? h * static_cast<qint64>(W) / static_cast<qint64>(H) : 0;
  out.playerView = QRectF(std::trunc((W - w) / 2), 185, w, h);
  return out;
}

}  // namespace gif_capture

using namespace gif_capture;

namespace {

bool isPlaying(qint64 state) {
  return state == PlayerContext::State::playing || state == PlayerContext::State::play;
}

QString secondsText(double seconds) {
  return LocalizableManager::string(QStringLiteral("capture_panel_seconds"))
      .arg(QString::asprintf("%.1f", seconds));
}

}  // namespace

GifCapture::GifCapture(GifCaptureView& view, GifCaptureHost& host, jv::rx::Scheduler& scheduler)
    : view_(view), host_(host), scheduler_(scheduler) {
  // Queued tasks hold only a weak reference to this token, so they can tell that the panel was
  // destroyed before they ran.
  std::weak_ptr<int> alive = alive_;
  reportToken_ = jv::NotificationCenter::defaultCenter().addObserver(
      QString::fromLatin1(ShellNotifications::createGifFinish),
      [this, alive](const jv::Notification& note) {
        // Posted on the writer's thread: the panel answers on its own.
        const QVariant object = note.object;
        scheduler_.schedule(0, [this, alive, object] {
          if (alive.lock()) fileReported(object);
        });
      });
}

GifCapture::~GifCapture() {
  jv::NotificationCenter::defaultCenter().removeObserver(reportToken_);
  if (timer_) timer_->dispose();
}

int GifCapture::frameCount() const {
  // Background renders append to the same list, so even reading its size needs the lock.
  std::lock_guard<std::mutex> lock(frames_->mutex);
  return static_cast<int>(frames_->images.size());
}

void GifCapture::later(qint64 ms, std::function<void()> task) {
  std::weak_ptr<int> alive = alive_;
  scheduler_.schedule(ms, [alive, task = std::move(task)] {
    if (alive.lock()) task();
  });
}

bool GifCapture::metalRoute() {
  return host_.getConfig(OrbConfigId::renderer) == QLatin1String("0");
}

// ---- Opening and closing --------------------------------------------------

void GifCapture::animationGifView(bool shown) {
  if (shown) {
    view_.slide(false, [this, alive = std::weak_ptr<int>(alive_)] {
      if (!alive.lock()) return;
      host_.restoreWindowFrame();
    });
    return;
  }
  resetRecordingUI();
  view_.slide(true, [this, alive = std::weak_ptr<int>(alive_)] {
    if (!alive.lock()) return;
    panelDidOpen();
    host_.relayoutSubtitles();
  });
}

void GifCapture::panelDidOpen() {
  // clickPlay toggles, so it may be called only while playing; otherwise it would start playback
  // instead of pausing it.
  if (isPlaying(host_.engineState())) host_.clickPlay();
  later(0, [this] { updateSizeList(); });
  host_.setConfig(OrbConfigId::playToCompletion, QStringLiteral("0"));
  view_.setRatioArrow(imageArrowUp, 0);
  // Remembered so that a repeated capture can seek back to where the panel was opened.
  startPosition = host_.position();
  view_.setShareEnabled(!imagePath.isEmpty());
  view_.setCloseEnabled(true);
  host_.setTouchBarItemsEnabled(false);
}

void GifCapture::updateSizeList() {
  const QSizeF size = host_.playerViewSize();
  // Captures are of the picture, not of the view around it (the view is
  // not shaped like the picture under either renderer here): the sizes
  // follow the picture's shape.
  const auto list = sizeList(size.width(), size.height(), host_.displayAspectRatio(), true);
  if (!list) return;
  view_.setRatioTitle(list->title, 0);
  view_.setSizeList(list->entries, list->title);
}

void GifCapture::clickCloseAction() {
  // Stays set until resetRecordingUI clears it on the next opening, so a second close does
  // nothing.
  if (bisClose) return;
  view_.trace(QStringLiteral("clickCloseAction"));
  // Must be set before stopRecording, which then discards the frames instead of making a file of
  // them.
  bisClose = true;
  stopRecording();
  closePopover();
  host_.layoutPlayerViewFull();
  host_.changeMenuState(false);
  host_.setTitleToolbarShown(true);
  host_.hideSettings();
  if (bisNeedEnterMiniMode) host_.returnToMiniWindow();
  bisNeedEnterMiniMode = false;
  view_.setCaptureEnabled(true);
  host_.setConfig(OrbConfigId::playToCompletion, QStringLiteral("1"));
  view_.clearPreview();
  host_.setPlayerViewShown(true);
  view_.setProgressShown(false);
  host_.setGifMode(false);
  host_.checkScreenShotMenuState();
  host_.showBottomView();
  host_.setTouchBarItemsEnabled(true);
  host_.restoreTouchBarPlayItem(host_.engineState());
  view_.clearPreview();
  view_.setTipShown(false);
  animationGifView(true);
  host_.checkResignFirstResponder();
  if (!bisCommandWClose && host_.rendererSwitchWaiting()) host_.endRendererSwitch();
  bisCommandWClose = false;
}

// ---- The size list -----------------------------------------------------------

void GifCapture::clickRatioButton() {
  if (bisScreenShot) return;
  if (view_.popoverShown()) {
    view_.closePopover();
    return;
  }
  view_.showPopover();
}

void GifCapture::popoverDidShow() { view_.setRatioArrow(imageArrowDown, 0); }

void GifCapture::popoverDidClose() {
  view_.setRatioArrow(imageArrowUp, bisScreenShot ? 2 : 0);
  // The title is read when the delay ends, so a size set just after the popover closed is the one
  // marked.
  later(1000, [this] { view_.markSelectedSize(view_.ratioTitle()); });
}

void GifCapture::closePopover(const std::optional<QString>& chosen) {
  if (!view_.popoverShown()) return;
  view_.closePopover();
  if (chosen) view_.setRatioTitle(*chosen, 0);
}

void GifCapture::themeChanged() {
  view_.applyTheme();
  view_.setCaptureImage(imageStart);
}

// ---- Presses -------------------------------------------------------------------

void GifCapture::press(Button button, double seconds) {
  // A press within half a second of the last accepted one is dropped, and the stamp is cleared so
  // that the next press counts. Of presses at 10.0, 10.3 and 10.4 seconds, the first and third go
  // through.
  if (seconds - lastTimeStamp <= 0.5) {
    lastTimeStamp = 0;
    return;
  }
  lastTimeStamp = seconds;
  // While the capture button is disabled, share and close presses are ignored too.
  if (!view_.captureEnabled()) return;
  closePopover();
  switch (button) {
    case Button::capture:
      if (type_ == ready) {
        start();
      } else if (type_ == recording) {
        finish();
      } else {
        again();
      }
      break;
    case Button::share:
      shareImage();
      break;
    case Button::close:
      clickCloseAction();
      break;
    default:
      break;
  }
}

void GifCapture::clickDownload() {
  if (!imagePath.isEmpty() && host_.fileExists(imagePath)) host_.reveal(imagePath);
}

void GifCapture::start() {
  bisScreenShot = true;
  view_.setCaptureEnabled(false);
  // The state becomes recording only when the button is enabled again, so a recording cannot be
  // finished by a press in its first half second.
  later(500, [this] {
    view_.setCaptureEnabled(true);
    view_.setCaptureImage(imageDone);
    type_ = recording;
  });
  view_.setShareEnabled(false);
  view_.setRatioArrow(imageArrowUp, 2);
  view_.setRatioTitle(view_.ratioTitle(), 2);
  view_.setDownloadTitle(true);
  // Has to come before the report, because it computes the outRect that the report carries.
  startRecording();
  host_.report(QStringLiteral("start"), outRect.width(), outRect.height());
}

// The buttons disabled here are enabled again by fileReported, once the writer has answered.
void GifCapture::finish() {
  view_.setCaptureEnabled(false);
  view_.setCloseEnabled(false);
  view_.setProgressShown(true);
  view_.setCaptureImage(imageAgain);
  type_ = made;
  stopRecording();
  host_.report(QStringLiteral("finished"), outRect.width(), outRect.height());
}

void GifCapture::again() {
  // Without this the press sent 200 ms later would fall within the half second limit and be
  // dropped.
  lastTimeStamp = 0;
  host_.seekPrecisely(startPosition);
  resetRecordingUI();
  // The reset above put the state back to ready, so this press begins a new recording.
  later(200, [this] { press(Button::capture, nowSeconds()); });
  host_.report(QStringLiteral("continue"), outRect.width(), outRect.height());
}

void GifCapture::resetRecordingUI() {
  bisClose = false;
  view_.setCaptureImage(imageStart);
  timerCount = 0;
  bisScreenShot = false;
  view_.setTimeLabel(secondsText(0));
  view_.setTimeSlider(0);
  view_.setTipShown(false);
  view_.setProgressShown(false);
  type_ = ready;
  view_.clearPreview();
  host_.setPlayerViewShown(true);
}

// ---- Recording -------------------------------------------------------------------

void GifCapture::startRecording() {
  if (metalRoute()) {
    host_.setConfig(OrbConfigId::capturing, QStringLiteral("1"));
    host_.setCaptureFlag(true);
  }
  const auto size = outputSize(view_.ratioTitle(), host_.backingScale());
  // A title that does not parse ends the start here, before the timer runs or old frames are
  // cleared.
  if (!size) return;
  outRect = *size;
  const QSizeF view = host_.playerViewSize();
  playerViewWidth = view.width();
  playerViewHeight = view.height();
  frameRate = host_.screenShotFrameRate();
  if (!timer_) timerBody();
  {
    std::lock_guard<std::mutex> lock(frames_->mutex);
    frames_->images.clear();
    // A new generation makes renders still running for the previous recording drop their frames.
    ++frames_->generation;
  }
  view_.clearPreview();
  host_.setPlayerViewShown(true);
  later(100, [this] { host_.clickPlay(); });
}

// The repeating 0.1 s timer: each firing schedules the next one.
void GifCapture::timerBody() {
  std::weak_ptr<int> alive = alive_;
  timer_ = scheduler_.schedule(100, [this, alive] {
    if (!alive.lock() || !timer_) return;
    // Replaces timer_ with the next firing before this one's work, so stopRecording can always
    // dispose of the pending one.
    timerBody();
    // Ticks count only while the engine plays, so a pause adds neither time nor frames.
    if (isPlaying(host_.engineState())) later(0, [this] { recordingTick(); });
  });
}

void GifCapture::recordingTick() {
  if (!timer_) return;  // stopped since the tick was queued
  timerCount += 0.1;
  // Reaching the time limit or the end of playback stops the recording by itself, without grabbing
  // a frame on this tick.
  if (timerCount >= timeSecond || host_.getConfig(OrbConfigId::endReached) == QLatin1String("1")) {
    view_.setCaptureEnabled(false);
    view_.setCloseEnabled(false);
    view_.setProgressShown(true);
    stopRecording();
    view_.setCaptureImage(imageAgain);
    type_ = made;
    return;
  }
  view_.setTimeLabel(secondsText(timerCount));
  view_.setTimeSlider(timerCount);
  scheduleFrameGrab();
}

void GifCapture::scheduleFrameGrab() {
  // The output size in pixels: frames are kept at the size they are written.
  const QSize out(qRound(outRect.width() * host_.backingScale()),
                  qRound(outRect.height() * host_.backingScale()));
  std::function<QImage()> render = host_.grabFrame(playerViewWidth, playerViewHeight, out);
  if (!render) return;
  std::shared_ptr<Frames> frames = frames_;
  quint64 generation;
  {
    std::lock_guard<std::mutex> lock(frames->mutex);
    generation = frames->generation;
  }
  auto grab = [frames, generation, render = std::move(render)] {
    // Rendering happens outside the lock, so a slow render does not hold up others that use the
    // frame list.
    const QImage image = render();
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) return;
    std::lock_guard<std::mutex> lock(frames->mutex);
    // A render that finishes after its recording ended is dropped.
    if (frames->generation == generation) frames->images.append(image);
  };
  // For renderer "1" the frame is rendered right here, inside the tick; for other values it is
  // queued.
  if (host_.getConfig(OrbConfigId::renderer) == QLatin1String("1")) {
    grab();
  } else {
    host_.runInBackground(std::move(grab));
  }
}

void GifCapture::stopRecording() {
  if (timer_) {
    timer_->dispose();
    // An empty timer_ is also what recordingTick checks to ignore a tick already queued.
    timer_.reset();
    timerCount = 0;
  }
  if (metalRoute()) {
    host_.setConfig(OrbConfigId::capturing, QStringLiteral("1"));
    host_.setCaptureFlag(false);
  }
  if (isPlaying(host_.engineState())) host_.clickPlay();
  if (bisClose) {
    // Nothing is made of a recording the close discards, nor of one whose
    // make has not begun yet.
    std::lock_guard<std::mutex> lock(frames_->mutex);
    frames_->images.clear();
    ++frames_->generation;
    return;
  }
  makeAnimatedImage();
}

void GifCapture::makeAnimatedImage() {
  // Read here on the main thread; the selection and the writing run behind
  // the renders already queued, so every frame grabbed is in.
  const Format format = formatOf(host_.storedFormat());
  const double rate = frameRate;
  const int width = static_cast<int>(outRect.width());
  const int height = static_cast<int>(outRect.height());
  std::shared_ptr<Frames> frames = frames_;
  // The job outlives this call, so it gets the host as a plain pointer and uses it only after
  // checking that the panel still exists.
  GifCaptureHost* host = &host_;
  std::weak_ptr<int> alive = alive_;
  quint64 generation;
  {
    std::lock_guard<std::mutex> lock(frames->mutex);
    generation = frames->generation;
  }
  host_.runInBackground([frames, generation, format, rate, width, height, host, alive] {
    QList<QImage> chosen;
    {
      std::lock_guard<std::mutex> lock(frames->mutex);
      // A close before the writing began leaves no file.
      if (frames->generation != generation) return;
      for (int index : keptFrames(static_cast<int>(frames->images.size()), rate))
        chosen << frames->images[index];
      // Replaces the full list with the chosen frames, letting go of the images that will not be
      // written.
      frames->images = chosen;
    }
    if (!alive.lock()) return;
    if (format == Format::gif) {
      host->saveGif(chosen, width, height);
    } else if (format == Format::apng) {
      host->saveApng(chosen, width, height);
    }
  });
}

// ---- The made file -------------------------------------------------------------

void GifCapture::fileReported(const QVariant& object) {
  view_.trace(
      QStringLiteral("createAnimationImageFinishNotify bisClose = %1").arg(bisClose ? 1 : 0));
  // A file finished after the close must not bring back the preview or change the closed panel.
  if (bisClose) return;
  if (metalRoute()) host_.setConfig(OrbConfigId::capturing, QStringLiteral("0"));
  view_.setRatioArrow(imageArrowUp, 0);
  view_.setRatioTitle(view_.ratioTitle(), 0);
  view_.setProgressShown(false);
  if (object.typeId() != QMetaType::QString) return;
  const QString path = object.toString();
  imagePath = path;
  view_.setShareEnabled(!path.isEmpty());
  view_.setCloseEnabled(true);
  view_.setCaptureEnabled(true);
  bisScreenShot = false;
  // The state is still made and the button is enabled, so the next press starts over through
  // again().
  if (path.isEmpty()) {
    // Nothing was written: the panel ends the make without a preview.
    host_.setPlayerViewShown(true);
    return;
  }
  view_.setTipShown(true);
  host_.setPlayerViewShown(false);
  showFile(path);
}

void GifCapture::showFile(const QString& path) {
  if (path.endsWith(QLatin1String("png"))) {
    // If the preview cannot be shown, the player view hidden by the caller is put back.
    if (!view_.showApngPreview(path, outRect * 2)) host_.setPlayerViewShown(true);
    return;
  }
  view_.showGifPreview(path);
}

void GifCapture::shareImage() {
  // Refused while a recording or its writing is under way, and when the file has since gone from
  // the disk.
  if (bisScreenShot || imagePath.isEmpty() || !host_.fileExists(imagePath)) return;
  view_.showShareMenu(imagePath);
}
