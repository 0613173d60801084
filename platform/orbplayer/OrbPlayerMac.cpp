#include "platform/orbplayer/OrbPlayerMac.h"

#include "platform/orbplayer/OrbConfigId.h"
#include "platform/orbplayer/OrbMpvDefaults.h"

#include <mpv/client.h>
#include <mpv/render.h>
#include <mpv/render_gl.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QDateTime>
#include <QTimer>
#include <QGuiApplication>
#include <QList>
#include <QMetaObject>
#include <QOpenGLContext>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/orbplayer/OrbEngineConfig.h"
#include "platform/orbplayer/OrbEngineLog.h"
#include "platform/orbplayer/OrbPanoramaProjection.h"
#include "platform/orbplayer/OrbPictureSize.h"
#include "platform/orbplayer/OrbPlayerFilter.h"
#include "platform/orbplayer/OrbSubtitleText.h"
#include "platform/orbplayer/OrbPlayerView.h"
#include "platform/orbplayer/OrbRenderPath.h"
#include "platform/orbplayer/OrbRenderThread.h"

namespace {

std::mutex classMutex;
std::shared_ptr<OrbPlayerMacVideoControlDelegate> classVideoControl;
std::vector<std::pair<QString, QString>> classDefaultOptions;
std::optional<OrbVideoControlCalls> classVideoControlCalls;

// How often the play task hears what the player does.
constexpr int kCloudSyncMs = 500;

// A core made ahead of the first engine that needs one (prepareCore).
struct PreparedCore {
  std::mutex mutex;
  std::thread maker;
  mpv_handle* handle = nullptr;  // written by the maker, read after joining it
};

// Never destroyed: a core still being made at exit is the process's to end.
PreparedCore& preparedCore() {
  static auto* prepared = new PreparedCore;
  return *prepared;
}

// A started core with the options a core starts with: the engines' table,
// the end-of-media choice and the class-wide ones; none when libmpv fails.
mpv_handle* makeCore(bool keepOpen, const std::vector<std::pair<QString, QString>>& classOptions) {
  mpv_handle* mpv = mpv_create();
  if (!mpv) return nullptr;
  orb::setMpvDefaults(mpv);
  mpv_set_option_string(mpv, "keep-open", keepOpen ? "yes" : "no");
  for (const auto& [name, value] : classOptions) {
    mpv_set_option_string(mpv, name.toUtf8().constData(), value.toUtf8().constData());
  }
  if (mpv_initialize(mpv) < 0) {
    mpv_terminate_destroy(mpv);
    return nullptr;
  }
  return mpv;
}

std::vector<std::pair<QString, QString>> classOptions() {
  std::lock_guard<std::mutex> guard(classMutex);
  return classDefaultOptions;
}

mpv_handle* takePreparedCore() {
  PreparedCore& prepared = preparedCore();
  std::lock_guard<std::mutex> guard(prepared.mutex);
  if (prepared.maker.joinable()) prepared.maker.join();
  return std::exchange(prepared.handle, nullptr);
}

// Every live engine, for the filter in force. Touched on the GUI thread.
// Never destroyed: an engine kept by another process-wide object may end
// after this file's statics at exit.
QList<OrbPlayerMac*>& liveEngines() {
  static auto* engines = new QList<OrbPlayerMac*>;
  return *engines;
}

const char* mpvLogLevelFor(OrbLogGrade grade) {
  if (grade < 0) return "no";
  if (grade == 0) return "info";
  if (grade == 1) return "v";
  return "debug";
}

QString hexCode(std::uint32_t code) {
  return QStringLiteral("0x") + QString::number(code, 16).toUpper();
}

ORBPLAYER_ERROR_CODE playErrorFor(int mpvError) {
  switch (mpvError) {
    case MPV_ERROR_VO_INIT_FAILED:
    case MPV_ERROR_AO_INIT_FAILED:
      return ORBPLAYER_ERROR_CREATE_GRAPH;
    case MPV_ERROR_LOADING_FAILED:
    case MPV_ERROR_NOTHING_TO_PLAY:
      return ORBPLAYER_ERROR_READ_FRAME;
    default:
      return ORBPLAYER_ERROR_DECODE;
  }
}

// Reply tags of asynchronous requests. 0 is a request whose reply nobody
// reads; a seek's tells a refused seek; a load's carry the load's serial and
// the index of the value read.
constexpr quint64 kSeekTag = 1;
constexpr quint64 kLoadfileTag = 2;
constexpr quint64 kLoadTag = quint64(1) << 62;
constexpr quint64 kSourceFrameTag = quint64(1) << 61;

// What the open notices and the queries read after a load, in the order
// they are asked for; the last reply finishes the load.
struct LoadRead {
  const char* name;
  mpv_format format;
};
constexpr LoadRead kLoadReads[] = {
    {"pause", MPV_FORMAT_FLAG},
    {"duration", MPV_FORMAT_DOUBLE},
    {"width", MPV_FORMAT_INT64},
    {"height", MPV_FORMAT_INT64},
    {"dwidth", MPV_FORMAT_INT64},
    {"dheight", MPV_FORMAT_INT64},
    {"current-tracks/video/codec", MPV_FORMAT_STRING},
    {"demuxer-via-network", MPV_FORMAT_FLAG},
    {"seekable", MPV_FORMAT_FLAG},
    {"path", MPV_FORMAT_STRING},
};
constexpr int kLoadReadCount = static_cast<int>(std::size(kLoadReads));

}  // namespace

void OrbPlayerMac::filterChanged() {
  for (OrbPlayerMac* engine : liveEngines()) engine->applyFilterSettings();
}

void OrbPlayerMac::panoramaChanged() {
  for (OrbPlayerMac* engine : liveEngines()) engine->applyPanorama();
}

// ---------------------------------------------------------------------------
// Class level

void OrbPlayerMac::setVideoControl(std::shared_ptr<OrbPlayerMacVideoControlDelegate> videoControl) {
  {
    std::lock_guard<std::mutex> guard(classMutex);
    classVideoControl = videoControl;
  }
  if (videoControl) videoControl->setOrbPlayerVersion(versionText());
}

void OrbPlayerMac::endAllCloudPlay() {
  for (OrbPlayerMac* engine : liveEngines()) engine->endCloudPlay(QStringLiteral("0x1"));
}

void OrbPlayerMac::setVideoControlCalls(const OrbVideoControlCalls& calls) {
  std::lock_guard<std::mutex> guard(classMutex);
  classVideoControlCalls = calls;
}

std::shared_ptr<OrbPlayerMacVideoControlDelegate> OrbPlayerMac::videoControl() {
  std::lock_guard<std::mutex> guard(classMutex);
  return classVideoControl;
}

void OrbPlayerMac::setDefaultOption(const QString& name, const QString& value) {
  std::lock_guard<std::mutex> guard(classMutex);
  for (auto& option : classDefaultOptions) {
    if (option.first == name) {
      option.second = value;
      return;
    }
  }
  classDefaultOptions.emplace_back(name, value);
}

QString OrbPlayerMac::versionText() {
  const unsigned long version = mpv_client_api_version();
  return QStringLiteral("OrbPlayer/libmpv %1.%2").arg(version >> 16).arg(version & 0xffff);
}

// ---------------------------------------------------------------------------
// Life cycle

OrbPlayerMac::OrbPlayerMac() { liveEngines().append(this); }

OrbPlayerMac::~OrbPlayerMac() {
  liveEngines().removeAll(this);
  endCloudPlay(QStringLiteral("0x1"));
  releaseCore();
  if (view_) delete view_.data();
}

void OrbPlayerMac::prepareCore() {
  PreparedCore& prepared = preparedCore();
  std::lock_guard<std::mutex> guard(prepared.mutex);
  if (prepared.maker.joinable() || prepared.handle) return;
  prepared.maker = std::thread(
      [&prepared, options = classOptions()] { prepared.handle = makeCore(false, options); });
}

bool OrbPlayerMac::ensureCore() {
  if (mpv_) return true;
  const bool keepOpen = stored_.value(orbConfigNumber(OrbConfigId::playToCompletion), "1") == "0";
  mpv_ = takePreparedCore();
  // A prepared core started with the end of the media ending it.
  if (mpv_ && keepOpen) mpv_set_property_string(mpv_, "keep-open", "yes");
  if (!mpv_) mpv_ = makeCore(keepOpen, classOptions());
  if (!mpv_) return false;
  mpv_observe_property(mpv_, 0, "pause", MPV_FORMAT_FLAG);
  mpv_observe_property(mpv_, 0, "paused-for-cache", MPV_FORMAT_FLAG);
  mpv_observe_property(mpv_, 0, "cache-buffering-state", MPV_FORMAT_INT64);
  mpv_observe_property(mpv_, 0, "sub-text", MPV_FORMAT_STRING);
  for (const LoadRead& read : kLoadReads) mpv_observe_property(mpv_, 0, read.name, read.format);
  for (const char* name : {"current-tracks/video/demux-w", "current-tracks/video/demux-h",
                           "current-tracks/video/demux-rotation"}) {
    mpv_observe_property(mpv_, 0, name, MPV_FORMAT_INT64);
  }
  mpv_observe_property(mpv_, 0, "current-tracks/video/demux-par", MPV_FORMAT_DOUBLE);
  for (const char* name : {"osd-dimensions/w", "osd-dimensions/h", "osd-dimensions/ml"})
    mpv_observe_property(mpv_, 0, name, MPV_FORMAT_INT64);
  mpv_request_log_messages(mpv_, log_ ? mpvLogLevelFor(logGrade_) : "no");
  mpv_set_wakeup_callback(
      mpv_, [](void* context) { static_cast<OrbPlayerMac*>(context)->postDrain(); }, this);

  // Picture: the OpenGL view when it is ready, the software renderer else.
  attachViewIfReady();
  if (!renderer_) startSoftwareRenderer();
  applyFilterSettings();
  return true;
}

void OrbPlayerMac::releaseCore() {
  if (!mpv_) return;
  // Screenshots libmpv will not answer now.
  for (auto& [tag, done] : std::exchange(sourceFrames_, {})) done(QImage());
  mpv_set_wakeup_callback(mpv_, nullptr, nullptr);
  endCloudPlay(QStringLiteral("0x1"));
  // The render context is freed on its own thread before libmpv goes.
  stopRenderer();
  mpv_terminate_destroy(mpv_);
  mpv_ = nullptr;
  mediaOpen_ = false;
  loaded_ = false;
  closeAsked_ = false;
  seeksPending_ = 0;
  seekRepliesPending_ = 0;
  firstFramePending_ = false;
  pendingOpen_.reset();
  delogoAdded_ = false;
  blurAdded_ = false;
  turnAdded_ = false;
  colorLook_.clear();
  equalizerGraph_.clear();
  loadRepliesPending_ = 0;
  started_ = false;
  stopDeferred_ = false;
  observed_ = Observed();
  frame_ = QImage();
  pictureShown_ = false;
  // A new core plays at normal speed.
  stored_.remove(orbConfigNumber(OrbConfigId::speed));
  if (state_ != kReady) state_ = kReady;
}

void OrbPlayerMac::destroy() { releaseCore(); }

void OrbPlayerMac::holdNotices(bool held) {
  if (noticesHeld_ == held) return;
  noticesHeld_ = held;
  if (!held && mpv_) postDrain();
}

void OrbPlayerMac::setDelegate(OrbPlayerMacDelegate* delegate) { delegate_ = delegate; }

// ---------------------------------------------------------------------------
// Events

void OrbPlayerMac::postDrain() {
  if (drainPosted_.exchange(true)) return;
  QMetaObject::invokeMethod(
      this, [this] { drainEvents(); }, Qt::QueuedConnection);
}

void OrbPlayerMac::drainEvents() {
  drainPosted_.store(false);
  if (noticesHeld_) return;
  while (mpv_) {
    mpv_event* event = mpv_wait_event(mpv_, 0);
    if (event->event_id == MPV_EVENT_NONE) break;
    handleEvent(*event);
  }
}

void OrbPlayerMac::handleEvent(const mpv_event& event) {
  switch (event.event_id) {
    case MPV_EVENT_LOG_MESSAGE: {
      const auto* message = static_cast<const mpv_event_log_message*>(event.data);
      if (log_ && QByteArray(message->text).trimmed().size() > 0) {
        log_->write(QString::fromUtf8(message->prefix), QString::fromUtf8(message->level),
                    QString::fromUtf8(message->text));
      }
      break;
    }
    case MPV_EVENT_START_FILE:
      if (!mediaOpen_ || started_) break;
      started_ = true;
      // A close that came before the media started is carried out now.
      if (stopDeferred_) {
        stopDeferred_ = false;
        commandAsync({QStringLiteral("stop")});
      }
      break;
    case MPV_EVENT_FILE_LOADED: {
      if (!mediaOpen_ || closeAsked_ || loaded_ || loadRepliesPending_ > 0) break;
      // The notices wait for the values they may ask for; each is read
      // without blocking, and the replies come in the order asked.
      ++loadSerial_;
      loadRepliesPending_ = 0;
      for (int i = 0; i < kLoadReadCount; ++i) {
        if (mpv_get_property_async(mpv_, kLoadTag | (loadSerial_ << 8) | quint64(i),
                                   kLoadReads[i].name, kLoadReads[i].format) >= 0) {
          ++loadRepliesPending_;
        }
      }
      if (loadRepliesPending_ == 0) finishLoad();
      break;
    }
    case MPV_EVENT_GET_PROPERTY_REPLY:
      handleLoadReply(event);
      break;
    case MPV_EVENT_COMMAND_REPLY:
    case MPV_EVENT_SET_PROPERTY_REPLY:
      if (event.event_id == MPV_EVENT_COMMAND_REPLY && (event.reply_userdata & kSourceFrameTag) &&
          !(event.reply_userdata & kLoadTag)) {
        handleSourceFrame(event);
        break;
      }
      if (event.reply_userdata == kSeekTag) {
        if (seekRepliesPending_ > 0) --seekRepliesPending_;
        if (event.error < 0 && seeksPending_ > 0) --seeksPending_;
      }
      // A load libmpv refused never starts: it ends here as a failed open.
      if (event.reply_userdata == kLoadfileTag && event.error < 0 && mediaOpen_ && !started_) {
        handleEndFile(MPV_END_FILE_REASON_ERROR, event.error);
      }
      break;
    case MPV_EVENT_PLAYBACK_RESTART: {
      if (!loaded_) {
        restartedEarly_ = mediaOpen_;
        break;
      }
      // libmpv runs a seek command and starts the seek before it finishes
      // any restart, so only a restart after the last seek's reply is that
      // seek's: the one a file's load makes can still arrive after a seek
      // was asked for, at the file's start.
      if (seeksPending_ > 0 && seekRepliesPending_ == 0) {
        seeksPending_ = 0;
        const qint64 position = getPosition();
        if (delegate_) delegate_->onSeekCompleted(this, position);
      }
      if (state_ == kPlay && !propertyFlag("pause").value_or(false)) setState(kPlaying);
      break;
    }
    case MPV_EVENT_END_FILE: {
      const auto* end = static_cast<const mpv_event_end_file*>(event.data);
      handleEndFile(end->reason, end->error);
      break;
    }
    case MPV_EVENT_PROPERTY_CHANGE:
      handlePropertyChange(event);
      break;
    default:
      break;
  }
}

void OrbPlayerMac::handlePropertyChange(const mpv_event& event) {
  const auto* property = static_cast<const mpv_event_property*>(event.data);
  const QByteArray name(property->name);
  // The kept values follow libmpv whether or not a media is open; an
  // unavailable value (no format) goes back to its default.
  const Observed defaults;
  const bool has = property->format != MPV_FORMAT_NONE && property->data;
  auto flagOf = [&](bool fallback) {
    return has && property->format == MPV_FORMAT_FLAG ? *static_cast<int*>(property->data) != 0
                                                      : fallback;
  };
  auto intOf = [&] {
    return has && property->format == MPV_FORMAT_INT64
               ? static_cast<qint64>(*static_cast<int64_t*>(property->data))
               : 0;
  };
  const QSize shownBefore = shownPictureSize();
  if (name == "pause")
    observed_.pause = flagOf(defaults.pause);
  else if (name == "paused-for-cache")
    observed_.pausedForCache = flagOf(false);
  else if (name == "cache-buffering-state")
    observed_.bufferingState = intOf();
  else if (name == "duration") {
    observed_.duration = has && property->format == MPV_FORMAT_DOUBLE
                             ? std::optional<double>(*static_cast<double*>(property->data))
                             : std::nullopt;
  } else if (name == "width")
    observed_.width = intOf();
  else if (name == "height")
    observed_.height = intOf();
  else if (name == "dwidth")
    observed_.displayWidth = intOf();
  else if (name == "dheight")
    observed_.displayHeight = intOf();
  else if (name == "current-tracks/video/demux-w")
    observed_.storedWidth = intOf();
  else if (name == "current-tracks/video/demux-h")
    observed_.storedHeight = intOf();
  else if (name == "current-tracks/video/demux-rotation")
    observed_.rotation = intOf();
  else if (name == "current-tracks/video/demux-par")
    observed_.sampleAspect =
        has && property->format == MPV_FORMAT_DOUBLE ? *static_cast<double*>(property->data) : 0;
  else if (name == "current-tracks/video/codec") {
    observed_.videoCodec = has && property->format == MPV_FORMAT_STRING
                               ? QString::fromUtf8(*static_cast<char**>(property->data))
                               : QString();
  } else if (name == "osd-dimensions/w") {
    observed_.frameWidth = intOf();
  } else if (name == "osd-dimensions/h") {
    observed_.frameHeight = intOf();
  } else if (name == "osd-dimensions/ml") {
    observed_.pictureLeft = intOf();
  } else if (name == "demuxer-via-network") {
    observed_.viaNetwork = flagOf(false);
    if (has && observed_.viaNetwork) sawNetwork_ = true;
  } else if (name == "seekable") {
    observed_.seekable = flagOf(true);
    // Kept for the media's end: the values go away before it is told.
    if (has && !observed_.seekable) sawUnseekable_ = true;
    if (has && observed_.seekable) sawSeekable_ = true;
  }
  if (name.startsWith("osd-dimensions/")) tellPictureLeft();
  if (shownPictureSize() != shownBefore) {
    // What libmpv told was for the picture before.
    observed_.frameWidth = observed_.frameHeight = 0;
    updateTargetSize();
  }
  if (!mediaOpen_) return;
  if (name == "pause" && property->format == MPV_FORMAT_FLAG) {
    const bool paused = *static_cast<int*>(property->data) != 0;
    if (!loaded_) return;
    if (paused && (state_ == kPausing || state_ == kPlaying || state_ == kPlay)) {
      setState(kPaused);
    } else if (!paused && (state_ == kPlay || state_ == kPaused || state_ == kPausing)) {
      setState(kPlaying);
    }
  } else if (name == "paused-for-cache" && property->format == MPV_FORMAT_FLAG) {
    // Buffering is told from the open notices on; the values that come
    // while the load's own replies are still on their way are kept only.
    if (!loaded_) return;
    const bool buffering = *static_cast<int*>(property->data) != 0;
    const double progress = buffering ? static_cast<double>(observed_.bufferingState) : 100.0;
    if (delegate_) delegate_->onBufferProgress(this, progress);
  } else if (name == "cache-buffering-state" && property->format == MPV_FORMAT_INT64) {
    if (loaded_ && observed_.pausedForCache && delegate_) {
      delegate_->onBufferProgress(this,
                                  static_cast<double>(*static_cast<int64_t*>(property->data)));
    }
  } else if (name == "path") {
    // What libmpv opened (for cloud media the play task's loopback URL),
    // told in the engine's log, where links lose their query.
    if (log_ && has && property->format == MPV_FORMAT_STRING) {
      log_->write(
          QStringLiteral("orbplayer"), QStringLiteral("info"),
          QStringLiteral("path: ") + QString::fromUtf8(*static_cast<char**>(property->data)));
    }
  } else if (name == "sub-text") {
    QString text;
    if (property->format == MPV_FORMAT_STRING) {
      text = QString::fromUtf8(*static_cast<char**>(property->data));
    }
    if (delegate_) delegate_->onShowSubtitle(this, text);
    handOverSubtitles(text.isEmpty());
  }
}

void OrbPlayerMac::handOverSubtitles(bool none) {
  // libmpv draws no subtitles (its visibility stays off); the styled text
  // of the due events is current all the same and tells each one's place.
  QList<OrbSubtitle> items;
  if (!none && subtitlesOn_) {
    items = orb_subtitle_text::itemsFromAss(propertyText("sub-text-ass").value_or(QString()));
    const qint64 start = std::llround(propertyDouble("sub-start").value_or(0) * 1000);
    const qint64 end = std::llround(propertyDouble("sub-end").value_or(0) * 1000);
    for (OrbSubtitle& item : items) {
      item.startMs = start;
      item.endMs = end;
    }
  }
  if (items.isEmpty() && !subtitleShown_) return;
  subtitleShown_ = !items.isEmpty();
  if (delegate_) delegate_->onShowOrbSubtitle(this, items);
}

void OrbPlayerMac::setSubtitlesShown(bool shown) {
  if (subtitlesOn_ == shown) return;
  subtitlesOn_ = shown;
  if (!mediaOpen_ || !mpv_) return;
  const std::optional<QString> text = propertyText("sub-text");
  handOverSubtitles(!text || text->isEmpty());
}

void OrbPlayerMac::handleLoadReply(const mpv_event& event) {
  const quint64 tag = event.reply_userdata;
  if (!(tag & kLoadTag) || ((tag & ~kLoadTag) >> 8) != loadSerial_ || loadRepliesPending_ <= 0)
    return;
  // The reply carries the value as a property change would.
  handlePropertyChange(event);
  if (--loadRepliesPending_ == 0) finishLoad();
}

void OrbPlayerMac::finishLoad() {
  if (!mediaOpen_ || closeAsked_ || loaded_) return;
  loaded_ = true;
  const bool paused = observed_.pause;
  if (delegate_) delegate_->onOpenComplete(this, true);
  if (delegate_) delegate_->onOpenSucceeded(this);
  if (!mediaOpen_ || !loaded_) return;  // closed from a notice
  setState(paused ? kPaused : kPlay);
  applyFilterSettings();
  if (getVideoWidth() > 0) {
    if (auto filter = OrbPlayerFilter::current()) {
      if (filter->delegate()) filter->delegate()->prepareAddFilter();
    }
  }
  if (!mediaOpen_ || !loaded_) return;
  // What happened while the values were on their way.
  if (framedEarly_) {
    framedEarly_ = false;
    frameRendered(renderer_ && renderer_->handsImages() ? &frame_ : nullptr);
  }
  if (std::exchange(restartedEarly_, false) && state_ == kPlay && !observed_.pause)
    setState(kPlaying);
}

void OrbPlayerMac::handleEndFile(int reason, int error) {
  if (reason == MPV_END_FILE_REASON_REDIRECT || reason == MPV_END_FILE_REASON_QUIT) return;
  if (!mediaOpen_) return;
  const bool wasLoaded = loaded_;
  QString result;
  ORBPLAYER_ERROR_CODE code = ORBPLAYER_ERROR_NONE;
  if (closeAsked_ || reason == MPV_END_FILE_REASON_STOP) {
    result = QStringLiteral("0x1");
  } else if (reason == MPV_END_FILE_REASON_EOF) {
    result = QStringLiteral("0x0");
  } else {
    code = wasLoaded ? playErrorFor(error) : ORBPLAYER_ERROR_OPEN;
    result = hexCode(code);
  }
  // libmpv opened it and then played none of it ("no audio or video data
  // played"), from a network server that cannot seek: an index at the end
  // of such a file is reached, but the pictures before it cannot be. An end
  // that overtook the reads of the load leaves the seekability untold; it
  // counts unless libmpv said the media could seek.
  const bool opened = wasLoaded || loadRepliesPending_ > 0;
  const bool network = sawNetwork_ || currentUrl_.startsWith(QLatin1String("http://")) ||
                       currentUrl_.startsWith(QLatin1String("https://"));
  endedUnplayedUnseekable_ = opened && !closeAsked_ && reason == MPV_END_FILE_REASON_ERROR &&
                             error == MPV_ERROR_NOTHING_TO_PLAY && network &&
                             (sawUnseekable_ || !sawSeekable_);
  endCloudPlay(result);
  finishMedia();
  lastOpenError_ = !wasLoaded && code == ORBPLAYER_ERROR_OPEN ? error : 0;
  if (code != ORBPLAYER_ERROR_NONE && delegate_) delegate_->onErrorCode(this, code);
  if (!wasLoaded && code == ORBPLAYER_ERROR_OPEN) {
    if (delegate_) delegate_->onOpenComplete(this, false);
    if (delegate_) delegate_->onOpenFailure(this);
  }
  setState(kReady);
  if (delegate_) delegate_->onPlayComplete(this, result);
  if (pendingOpen_ && !mediaOpen_) {
    const QString url = *pendingOpen_;
    pendingOpen_.reset();
    startOpen(url);
  }
}

void OrbPlayerMac::finishMedia() {
  endCloudPlay(QStringLiteral("0x1"));
  mediaOpen_ = false;
  loaded_ = false;
  closeAsked_ = false;
  seeksPending_ = 0;
  firstFramePending_ = false;
  subtitleShown_ = false;
  currentUrl_.clear();
  loadRepliesPending_ = 0;
  restartedEarly_ = false;
  framedEarly_ = false;
  started_ = false;
  stopDeferred_ = false;
  // Nothing of this media is painted any more.
  frame_ = QImage();
  pictureShown_ = false;
  if (view_) view_->update();
}

void OrbPlayerMac::setState(qint64 newState) {
  if (newState == state_) return;
  const qint64 previous = state_;
  state_ = newState;
  if (delegate_) delegate_->onStateChanged(this, previous, newState);
}

// ---------------------------------------------------------------------------
// Playback

int OrbPlayerMac::open(const QString& url) {
  if (url.isEmpty()) return MPV_ERROR_INVALID_PARAMETER;
  if (!ensureCore()) return MPV_ERROR_UNINITIALIZED;
  if (mediaOpen_) {
    // The open media ends first; the new one opens when it has.
    pendingOpen_ = url;
    if (!closeAsked_) {
      closeAsked_ = true;
      setState(kClosing);
      requestStop();
      frame_ = QImage();
      pictureShown_ = false;
      if (view_) view_->update();
    }
    return 0;
  }
  startOpen(url);
  return mediaOpen_ ? 0 : MPV_ERROR_COMMAND;
}

void OrbPlayerMac::startOpen(const QString& url) {
  const bool autoPlay = stored_.value(orbConfigNumber(OrbConfigId::autoPlay),
                                      QStringLiteral("1")) != QStringLiteral("0");
  setPropertyAsync("pause", autoPlay ? QStringLiteral("no") : QStringLiteral("yes"));
  mediaOpen_ = true;
  loaded_ = false;
  closeAsked_ = false;
  seeksPending_ = 0;
  firstFramePending_ = true;
  sawNetwork_ = false;
  sawUnseekable_ = false;
  sawSeekable_ = false;
  subtitleShown_ = false;
  restartedEarly_ = false;
  framedEarly_ = false;
  started_ = false;
  stopDeferred_ = false;
  currentUrl_ = url;
  frame_ = QImage();
  pictureShown_ = false;
  // Without a view the picture is drawn at the media's size, learnt anew.
  observed_.displayWidth = observed_.displayHeight = 0;
  observed_.storedWidth = observed_.storedHeight = observed_.rotation = 0;
  observed_.sampleAspect = 0;
  updateTargetSize();
  QString target = url;
  if (stored_.value(orbConfigNumber(OrbConfigId::videoControl)) == QStringLiteral("1")) {
    target = startCloudPlay(url);
    if (target.isEmpty()) {
      // The play task could not be launched: the open fails as a media
      // libmpv cannot open does, after the caller's call has returned.
      setState(kOpening);
      const quint64 serial = cloudSerial_;
      QMetaObject::invokeMethod(
          this,
          [this, serial] {
            if (mediaOpen_ && !started_ && serial == cloudSerial_) {
              handleEndFile(MPV_END_FILE_REASON_ERROR, MPV_ERROR_LOADING_FAILED);
            }
          },
          Qt::QueuedConnection);
      return;
    }
    currentUrl_ = target;
  }
  if (commandAsync({QStringLiteral("loadfile"), target, QStringLiteral("replace")}, kLoadfileTag) <
      0) {
    finishMedia();
    return;
  }
  setState(kOpening);
}

int OrbPlayerMac::requestStop() {
  // A stop before libmpv has started the media would leave it idle without
  // ending it (no end-of-file event): it waits for the start instead.
  if (!started_) {
    stopDeferred_ = true;
    return 0;
  }
  return commandAsync({QStringLiteral("stop")});
}

int OrbPlayerMac::close() {
  pendingOpen_.reset();
  if (!mpv_ || !mediaOpen_) return 0;
  if (closeAsked_) return 0;
  closeAsked_ = true;
  setState(kClosing);
  // From here on no frame of the media is painted.
  frame_ = QImage();
  pictureShown_ = false;
  if (view_) view_->update();
  return requestStop();
}

int OrbPlayerMac::play() {
  if (!mpv_ || !mediaOpen_) return MPV_ERROR_PROPERTY_UNAVAILABLE;
  if (loaded_ && (state_ == kPaused || state_ == kPausing)) setState(kPlay);
  return setPropertyAsync("pause", QStringLiteral("no"));
}

int OrbPlayerMac::pause() {
  if (!mpv_ || !mediaOpen_) return MPV_ERROR_PROPERTY_UNAVAILABLE;
  if (loaded_ && (state_ == kPlaying || state_ == kPlay)) setState(kPausing);
  return setPropertyAsync("pause", QStringLiteral("yes"));
}

int OrbPlayerMac::setPosition(qint64 positionMs, bool isPrecise) {
  // A media being ended (closed, or making way for the next one) is still
  // loaded until libmpv has ended it, but a seek in it would be lost with
  // it: refused, so that the caller seeks in the next media instead.
  if (!mpv_ || !loaded_ || closeAsked_) return MPV_ERROR_PROPERTY_UNAVAILABLE;
  const double seconds = static_cast<double>(std::max<qint64>(0, positionMs)) / 1000.0;
  // A refused seek comes back as the reply's error and is uncounted then.
  const int rc = commandAsync(
      {QStringLiteral("seek"), QString::number(seconds, 'f', 3),
       isPrecise ? QStringLiteral("absolute+exact") : QStringLiteral("absolute+keyframes")},
      kSeekTag);
  if (rc >= 0) {
    ++seeksPending_;
    ++seekRepliesPending_;
  }
  return rc;
}

// ---------------------------------------------------------------------------
// Configuration and logging

int OrbPlayerMac::setConfig(qint64 configId, const QString& value) {
  const int rc = OrbEngineConfig::set(*this, configId, value);
  // A fresh link for the media the play task fetches.
  if (rc == 0 && configId == orbConfigNumber(OrbConfigId::videoControlLink) && cloud_)
    cloud_->changeUrl(value);
  return rc;
}

// ---------------------------------------------------------------------------
// Cloud play

QString OrbPlayerMac::startCloudPlay(const QString& link) {
  endCloudPlay(QStringLiteral("0x1"));
  ++cloudSerial_;
  std::optional<OrbVideoControlCalls> calls;
  {
    std::lock_guard<std::mutex> guard(classMutex);
    if (!classVideoControlCalls) classVideoControlCalls = OrbVideoControlCalls::fromProcess();
    calls = classVideoControlCalls;
  }
  auto control = videoControl();
  if (!control || !calls || !calls->complete()) return {};
  const quint64 serial = cloudSerial_;
  // Called on the controller's thread; the engine outlives the controller,
  // whose destruction waits for a message in flight.
  auto post = [this, serial](qint64 type, qint64 value) {
    QMetaObject::invokeMethod(
        this,
        [this, serial, type, value] {
          if (serial == cloudSerial_ && cloud_ && delegate_)
            delegate_->onVideoControlMsgID(this, type, value);
        },
        Qt::QueuedConnection);
  };
  cloud_ = std::make_unique<OrbCloudPlay>(control, *calls, post);
  openStartedMs_ = QDateTime::currentMSecsSinceEpoch();
  firstFrameMs_ = -1;
  cloudMedia_.clear();
  const QString local =
      cloud_->open(link, stored_.value(orbConfigNumber(OrbConfigId::videoControlToken)),
                   stored_.value(orbConfigNumber(OrbConfigId::videoControlCache)));
  if (local.isEmpty()) return {};
  if (!cloudTimer_) {
    cloudTimer_ = new QTimer(this);
    connect(cloudTimer_, &QTimer::timeout, this, [this] { syncCloudPlay(); });
  }
  cloudTimer_->start(kCloudSyncMs);
  return local;
}

void OrbPlayerMac::syncCloudPlay() {
  if (!cloud_ || !cloud_->active() || !mpv_) return;
  OrbPlaySample sample;
  sample.loaded = loaded_;
  if (loaded_) {
    cloudMedia_ = {
        {QStringLiteral("MediaDurationMs"),
         QString::number(observed_.duration ? qint64(*observed_.duration * 1000.0) : 0)},
        {QStringLiteral("VideoCodec"), observed_.videoCodec},
        {QStringLiteral("VideoSize"),
         QStringLiteral("%1x%2").arg(observed_.width).arg(observed_.height)},
    };
    sample.seeking = propertyFlag("seeking").value_or(false);
    sample.pausedForCache = observed_.pausedForCache;
    sample.paused = observed_.pause;
    sample.speed = propertyDouble("speed");
    sample.cacheSeconds = propertyDouble("demuxer-cache-duration");
    sample.videoBitrate = propertyDouble("video-bitrate");
    sample.audioBitrate = propertyDouble("audio-bitrate");
    sample.streamPosition = propertyInt("stream-pos");
  }
  cloud_->sync(sample);
}

void OrbPlayerMac::endCloudPlay(const QString& result) {
  if (cloudTimer_) cloudTimer_->stop();
  if (!cloud_) return;
  std::unique_ptr<OrbCloudPlay> cloud = std::move(cloud_);
  // The engine's own report items: how the play went, never the link.
  std::vector<std::pair<QString, QString>> items = {
      {QStringLiteral("PlayResult"), result},
      {QStringLiteral("FirstFrameMs"), QString::number(firstFrameMs_)},
  };
  items.insert(items.end(), cloudMedia_.begin(), cloudMedia_.end());
  cloudMedia_.clear();
  cloud->finish(items);
}

std::optional<QString> OrbPlayerMac::getConfig(qint64 configId) {
  return OrbEngineConfig::get(*this, configId);
}

void OrbPlayerMac::setlogDir(const QString& dir) {
  if (dir.isEmpty()) {
    log_.reset();
  } else if (!log_ || log_->filePath() != OrbEngineLog(dir).filePath()) {
    log_ = std::make_unique<OrbEngineLog>(dir);
  }
  if (mpv_) mpv_request_log_messages(mpv_, log_ ? mpvLogLevelFor(logGrade_) : "no");
}

void OrbPlayerMac::setLogGrade(OrbLogGrade grade) {
  logGrade_ = grade;
  if (mpv_) mpv_request_log_messages(mpv_, log_ ? mpvLogLevelFor(logGrade_) : "no");
}

// ---------------------------------------------------------------------------
// Queries

bool OrbPlayerMac::isLiveStream() {
  if (!mpv_ || !loaded_) return false;
  return observed_.viaNetwork && !observed_.seekable && !observed_.duration.has_value();
}

qint64 OrbPlayerMac::duration() {
  if (!mpv_ || !loaded_) return 0;
  return std::llround(observed_.duration.value_or(0) * 1000);
}

qint64 OrbPlayerMac::getPosition() {
  if (!mpv_ || !loaded_) return 0;
  return std::llround(std::max(0.0, propertyDouble("time-pos").value_or(0)) * 1000);
}

double OrbPlayerMac::getBufferProgress() {
  if (!mpv_ || !mediaOpen_) return 100;
  if (!observed_.pausedForCache) return 100;
  return static_cast<double>(observed_.bufferingState);
}

std::optional<QString> OrbPlayerMac::getVersion() { return versionText(); }

int OrbPlayerMac::getVideoWidth() {
  if (!mpv_ || !loaded_) return 0;
  return static_cast<int>(observed_.width);
}

int OrbPlayerMac::getVideoHeight() {
  if (!mpv_ || !loaded_) return 0;
  return static_cast<int>(observed_.height);
}

ORBPLAYER_CODEC_ID OrbPlayerMac::getCodecID() {
  if (!mpv_ || !loaded_) return ORBPLAYER_CODEC_ID_UNKNOWN;
  const QString& codec = observed_.videoCodec;
  if (codec.isEmpty()) return ORBPLAYER_CODEC_ID_UNKNOWN;
  static const std::pair<const char*, ORBPLAYER_CODEC_ID> table[] = {
      {"h264", ORBPLAYER_CODEC_ID_H264},        {"hevc", ORBPLAYER_CODEC_ID_HEVC},
      {"mpeg4", ORBPLAYER_CODEC_ID_MPEG4},      {"vp8", ORBPLAYER_CODEC_ID_VP8},
      {"vp9", ORBPLAYER_CODEC_ID_VP9},          {"av1", ORBPLAYER_CODEC_ID_AV1},
      {"mpeg2video", ORBPLAYER_CODEC_ID_MPEG2},
  };
  for (const auto& [name, id] : table) {
    if (codec == QLatin1String(name)) return id;
  }
  return ORBPLAYER_CODEC_ID_OTHER;
}

std::optional<OrbPlayerStatisticsInfo> OrbPlayerMac::getStatisticsInfo() {
  if (!mpv_ || !loaded_) return std::nullopt;
  OrbPlayerStatisticsInfo info;
  info.videoCodec = observed_.videoCodec;
  info.audioCodec = propertyText("current-tracks/audio/codec").value_or(QString());
  const QString hwdec = propertyText("hwdec-current").value_or(QString());
  info.hwdec = hwdec == QStringLiteral("no") ? QString() : hwdec;
  info.width = getVideoWidth();
  info.height = getVideoHeight();
  info.fps = propertyDouble("container-fps").value_or(0);
  info.videoBitrate = propertyInt("video-bitrate").value_or(0);
  info.audioBitrate = propertyInt("audio-bitrate").value_or(0);
  info.droppedFrames = propertyInt("frame-drop-count").value_or(0);
  info.cacheSpeed = propertyInt("cache-speed").value_or(0);
  info.cacheDurationMs = std::llround(propertyDouble("demuxer-cache-duration").value_or(0) * 1000);
  return info;
}

std::optional<QVariantMap> OrbPlayerMac::getStatisticsInfoDict() {
  const auto info = getStatisticsInfo();
  if (!info) return std::nullopt;
  return QVariantMap{
      {QStringLiteral("videoCodec"), info->videoCodec},
      {QStringLiteral("audioCodec"), info->audioCodec},
      {QStringLiteral("hwdec"), info->hwdec},
      {QStringLiteral("width"), info->width},
      {QStringLiteral("height"), info->height},
      {QStringLiteral("fps"), info->fps},
      {QStringLiteral("videoBitrate"), info->videoBitrate},
      {QStringLiteral("audioBitrate"), info->audioBitrate},
      {QStringLiteral("droppedFrames"), info->droppedFrames},
      {QStringLiteral("cacheSpeed"), info->cacheSpeed},
      {QStringLiteral("cacheDuration"), info->cacheDurationMs},
  };
}

// ---------------------------------------------------------------------------
// Rendering

void OrbPlayerMac::setView(QWidget* container) {
  if (view_ && view_->parentWidget() == container) return;
  if (view_) {
    QWidget* old = view_.data();
    view_.clear();
    // Its OpenGL context goes with it: the picture moves to software.
    if (isUsingOpenGL()) detachOpenGL();
    delete old;
  }
  glImages_ = false;
  if (!container) {
    updateTargetSize();
    return;
  }
  // The platform's OpenGL is probed only when OpenGL is wanted.
  const bool available = wantsOpenGL() && OrbPlayerView::openGLAvailable();
  const OrbRenderPath path =
      orbChooseRenderPath(wantsOpenGL(), available, available && OrbPlayerView::openGLDrawsOnCpu());
  QWidget* view = nullptr;
  if (path == OrbRenderPath::kOpenGLTextures) {
    view = new OrbPlayerView(this, container);
  } else {
    view = new OrbSoftwareView(this, container);
  }
  view_ = view;
  glImages_ = path == OrbRenderPath::kOpenGLImages;
  if (!container->layout()) {
    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
  }
  container->layout()->addWidget(view);
  view->show();
  // The view takes its place in a container on screen now, so that the
  // first picture is drawn at the view's size rather than a new widget's.
  container->layout()->activate();
  updateTargetSize();
  if (glImages_) attachViewIfReady();
}

bool OrbPlayerMac::isUsingOpenGL() const { return renderer_ && renderer_->isOpenGL(); }

bool OrbPlayerMac::wantsOpenGL() const {
  return stored_.value(orbConfigNumber(OrbConfigId::renderer), QStringLiteral("0")) !=
         QStringLiteral("1");
}

void OrbPlayerMac::attachViewIfReady() {
  if (auto* glView = qobject_cast<OrbPlayerView*>(view_.data())) {
    glView->attachEngine();
  } else if (glImages_ && view_ && !isUsingOpenGL()) {
    attachOpenGL(nullptr);
  }
}

bool OrbPlayerMac::startSoftwareRenderer() {
  if (!mpv_ || renderer_) return renderer_ != nullptr;
  renderer_ = OrbRenderThread::startSoftware(
      mpv_, [this](bool isNew) { postFrame(isNew); }, frameImageMaker());
  updateTargetSize();
  return renderer_ != nullptr;
}

bool OrbPlayerMac::attachOpenGL(QOpenGLContext* viewContext) {
  if (!mpv_ || !wantsOpenGL() || (!viewContext && !glImages_)) return false;
  if (isUsingOpenGL()) return true;
  const auto videoTrack = releaseVideo();
  stopRenderer();
  auto frameReady = [this](bool isNew) { postFrame(isNew); };
  renderer_ = viewContext
                  ? OrbRenderThread::startOpenGL(mpv_, viewContext, frameReady)
                  : OrbRenderThread::startOpenGLImages(
                        mpv_, frameReady, OrbPlayerView::takeProbeContext(), frameImageMaker());
  if (!renderer_) {
    startSoftwareRenderer();
    reinitVideo(videoTrack);
    return false;
  }
  frame_ = QImage();
  pictureShown_ = false;
  updateTargetSize();
  reinitVideo(videoTrack);
  return true;
}

void OrbPlayerMac::detachOpenGL() {
  if (!isUsingOpenGL()) return;
  const auto videoTrack = releaseVideo();
  stopRenderer();
  if (mpv_) {
    startSoftwareRenderer();
    reinitVideo(videoTrack);
  }
}

void OrbPlayerMac::stopRenderer() {
  if (!renderer_) return;
  renderer_->stop();
  renderer_.reset();
  framePosts_.store(0);
}

std::optional<QString> OrbPlayerMac::releaseVideo() {
  // A render context must not go away under a live video output: libmpv
  // would count the output as failed and end the media with that error.
  // So the video track is let go first and chosen again on the new context.
  if (!mpv_ || !loaded_) return std::nullopt;
  const auto vid = propertyText("vid");
  if (!vid || *vid == QStringLiteral("no")) return std::nullopt;
  setProperty("vid", QStringLiteral("no"));
  return vid;
}

void OrbPlayerMac::reinitVideo(const std::optional<QString>& videoTrack) {
  if (!mpv_ || !loaded_ || !videoTrack) return;
  setProperty("vid", *videoTrack);
}

void OrbPlayerMac::postFrame(bool isNew) {
  // On the render thread: one queued call at a time, whatever it carries.
  const int previous = framePosts_.fetch_or(1 | (isNew ? 2 : 0));
  if (previous & 1) return;
  QMetaObject::invokeMethod(
      this, [this] { frameArrived(); }, Qt::QueuedConnection);
}

void OrbPlayerMac::frameArrived() {
  const int posts = framePosts_.exchange(0);
  if (!renderer_ || !(posts & 1)) return;
  // Nothing is painted after a close nor between media.
  if (!mediaOpen_ || closeAsked_) return;
  if (auto filter = OrbPlayerFilter::current()) renderer_->setWantImages(filter->isNeedGif());
  const QImage image = renderer_->latestImage();
  if (renderer_->handsImages()) frame_ = image;
  pictureShown_ = true;
  ++framesShown_;
  if (view_ && !putFrame()) view_->update();
  if (posts & 2) frameRendered(image.isNull() ? nullptr : &image);
}

OrbImagePool::Make OrbPlayerMac::frameImageMaker() {
  // In memory the X server can read, so that the view's frames can be put
  // straight onto the window.
  return OrbScreenPut::available() ? &OrbScreenPut::makeImage : nullptr;
}

bool OrbPlayerMac::putFrame() {
  auto* view = qobject_cast<OrbSoftwareView*>(view_.data());
  if (!view || frame_.isNull() || !OrbScreenPut::available()) return false;
  if (!screenPut_) screenPut_ = std::make_unique<OrbScreenPut>();
  return screenPut_->put(view, frame_);
}

void OrbPlayerMac::tellPictureLeft() {
  // Only the software renderer lays its frames out for the picture.
  if (!renderer_ || renderer_->isOpenGL()) return;
  // libmpv tells where it put the picture only once it has drawn a frame of
  // the new size or the new picture; until then the renderer works it out
  // the way libmpv will.
  const QSize target = softwareTargetSize();
  const QSize told(static_cast<int>(observed_.frameWidth), static_cast<int>(observed_.frameHeight));
  const int left = told == target && !target.isEmpty() ? static_cast<int>(observed_.pictureLeft)
                                                       : orbPictureLeft(target, shownPictureSize());
  renderer_->setPictureLeft(target, left);
}

void OrbPlayerMac::updateTargetSize() {
  tellPictureLeft();
  if (renderer_) renderer_->setTargetSize(softwareTargetSize());
  // A new renderer or a new view size: the projection follows.
  applyPanorama();
}

void OrbPlayerMac::applyPanorama() {
  if (!mpv_) return;
  auto filter = OrbPlayerFilter::current();
  const VRMode mode = filter ? filter->showMode() : 0;
  const auto [yaw, pitch] = filter ? filter->transformAngle() : std::pair<double, double>{0, 0};
  const bool projected = orb_panorama::isProjected(mode);
  const bool shader = renderer_ && renderer_->isOpenGL();
  if (renderer_) renderer_->setProjection(shader && projected ? mode : 0, yaw, pitch);
  // The shader's source is the whole picture, stretched over its frame
  // buffer whatever the picture's own shape.
  const bool stretch = shader && projected;
  if (stretch != panoramaStretch_) {
    panoramaStretch_ = stretch;
    setPropertyAsync("keepaspect", stretch ? QStringLiteral("no") : QStringLiteral("yes"));
  }
  QString wanted;
  if (!shader && projected) {
    const QSize size = softwareTargetSize();
    const double aspect = size.isEmpty() ? 16.0 / 9.0 : double(size.width()) / size.height();
    wanted = orb_panorama::v360Filter(mode, yaw, pitch, aspect);
  }
  if (wanted == panoramaFilter_) return;
  if (!panoramaFilter_.isEmpty()) {
    commandAsync({QStringLiteral("vf"), QStringLiteral("remove"), QStringLiteral("@orbpano")});
  }
  panoramaFilter_.clear();
  if (!wanted.isEmpty() && commandAsync({QStringLiteral("vf"), QStringLiteral("add"),
                                         QStringLiteral("@orbpano:lavfi=[%1]").arg(wanted)}) >= 0) {
    panoramaFilter_ = wanted;
  }
}

QSize OrbPlayerMac::softwareTargetSize() const {
  if (view_) {
    const qreal ratio = view_->devicePixelRatioF();
    return QSize(std::max(1, qRound(view_->width() * ratio)),
                 std::max(1, qRound(view_->height() * ratio)));
  }
  // Without a view the frame is drawn at the picture's own size (at most
  // full HD); until libmpv or the container has told it, frames wait.
  QSize size = shownPictureSize();
  if (size.isEmpty()) return QSize();
  if (size.width() > 1920 || size.height() > 1080) {
    size.scale(1920, 1080, Qt::KeepAspectRatio);
  }
  return size;
}

QSize OrbPlayerMac::shownPictureSize() const {
  if (observed_.displayWidth > 0 && observed_.displayHeight > 0) {
    return QSize(static_cast<int>(observed_.displayWidth),
                 static_cast<int>(observed_.displayHeight));
  }
  return orbShownPictureSize(observed_.storedWidth, observed_.storedHeight, observed_.sampleAspect,
                             observed_.rotation);
}

void OrbPlayerMac::frameRendered(const QImage* image) {
  if (!loaded_) {
    // Told once the load is done.
    framedEarly_ = mediaOpen_ && firstFramePending_;
    return;
  }
  auto filter = OrbPlayerFilter::current();
  if (firstFramePending_) {
    firstFramePending_ = false;
    if (cloud_ && firstFrameMs_ < 0)
      firstFrameMs_ = QDateTime::currentMSecsSinceEpoch() - openStartedMs_;
    if (delegate_) delegate_->onFirstFrameRender(this);
    if (filter && filter->delegate()) filter->delegate()->didCompleteFirstFrameRender();
  }
  if (image && filter && filter->isNeedGif() && filter->delegate()) {
    filter->delegate()->receiveGifData(image->copy());
  }
}

// ---------------------------------------------------------------------------
// Filters

void OrbPlayerMac::applyFilterSettings() {
  if (!mpv_) return;
  auto filter = OrbPlayerFilter::current();
  // The picture values, as a filter in the chain: the software renderer
  // leaves libmpv's own equalizer untouched. Rebuilt only when they change.
  const QString equalizer =
      filter ? OrbPlayerFilter::equalizerFilter(filter->equalizers()) : QString();
  if (equalizer != equalizerGraph_) {
    if (!equalizerGraph_.isEmpty()) {
      commandAsync({QStringLiteral("vf"), QStringLiteral("remove"), QStringLiteral("@orbeq")});
    }
    equalizerGraph_.clear();
    if (!equalizer.isEmpty() &&
        commandAsync({QStringLiteral("vf"), QStringLiteral("add"), equalizer}) >= 0) {
      equalizerGraph_ = equalizer;
    }
  }
  // The colour look. Changed only when its image changes, so the table is
  // read once per look and not again with every picture value. A table that
  // is not a file is left out: a graph whose source cannot open would stop
  // the picture of every media opened after it.
  const QString look = filter ? filter->colorFilterImagePath() : QString();
  if (look != colorLook_) {
    if (!colorLook_.isEmpty()) {
      commandAsync({QStringLiteral("vf"), QStringLiteral("remove"), QStringLiteral("@orbcolor")});
    }
    colorLook_.clear();
    if (!look.isEmpty() && QFileInfo(look).isFile() &&
        commandAsync({QStringLiteral("vf"), QStringLiteral("add"),
                      OrbPlayerFilter::haldClutFilter(look)}) >= 0) {
      colorLook_ = look;
    }
  }
  // The logo-removal area needs the picture's size, so it waits for a media.
  if (delogoAdded_) {
    commandAsync({QStringLiteral("vf"), QStringLiteral("remove"), QStringLiteral("@orbdelogo")});
    delogoAdded_ = false;
  }
  const auto area = filter ? filter->delogoArea() : std::nullopt;
  const int width = getVideoWidth();
  const int height = getVideoHeight();
  if (area && width > 4 && height > 4) {
    const double left = std::clamp((*area)[0], 0.0, 1.0);
    const double right = std::clamp((*area)[1], 0.0, 1.0);
    const double top = std::clamp((*area)[2], 0.0, 1.0);
    const double bottom = std::clamp((*area)[3], 0.0, 1.0);
    // delogo needs a border of picture around the area to blend from.
    const int x = std::clamp(static_cast<int>(std::lround(left * width)), 1, width - 3);
    const int y = std::clamp(static_cast<int>(std::lround(top * height)), 1, height - 3);
    const int w =
        std::clamp(static_cast<int>(std::lround((right - left) * width)), 1, width - 1 - x - 1);
    const int h =
        std::clamp(static_cast<int>(std::lround((bottom - top) * height)), 1, height - 1 - y - 1);
    if (right > left && bottom > top) {
      delogoAdded_ = commandAsync({QStringLiteral("vf"), QStringLiteral("add"),
                                   QStringLiteral("@orbdelogo:lavfi=[delogo=x=%1:y=%2:w=%3:h=%4]")
                                       .arg(x)
                                       .arg(y)
                                       .arg(w)
                                       .arg(h)}) >= 0;
    }
  }
  // The area blur, placed as the logo removal is.
  if (blurAdded_) {
    commandAsync({QStringLiteral("vf"), QStringLiteral("remove"), QStringLiteral("@orbblur")});
    blurAdded_ = false;
  }
  const auto blur = filter ? filter->blurArea() : std::nullopt;
  if (blur && width > 4 && height > 4) {
    const double left = std::clamp(blur->coord[0], 0.0, 1.0);
    const double right = std::clamp(blur->coord[1], 0.0, 1.0);
    const double top = std::clamp(blur->coord[2], 0.0, 1.0);
    const double bottom = std::clamp(blur->coord[3], 0.0, 1.0);
    const int x = static_cast<int>(std::lround(left * width));
    const int y = static_cast<int>(std::lround(top * height));
    const int w = std::min(static_cast<int>(std::lround((right - left) * width)), width - x);
    const int h = std::min(static_cast<int>(std::lround((bottom - top) * height)), height - y);
    const QString graph = OrbPlayerFilter::blurFilter(x, y, w, h, blur->radius);
    if (!graph.isEmpty())
      blurAdded_ = commandAsync({QStringLiteral("vf"), QStringLiteral("add"), graph}) >= 0;
  }
}

// ---------------------------------------------------------------------------
// libmpv helpers

int OrbPlayerMac::commandArgs(const std::vector<QString>& args) {
  if (!mpv_) return MPV_ERROR_UNINITIALIZED;
  std::vector<QByteArray> bytes;
  bytes.reserve(args.size());
  for (const auto& arg : args) bytes.push_back(arg.toUtf8());
  std::vector<const char*> argv;
  for (const auto& b : bytes) argv.push_back(b.constData());
  argv.push_back(nullptr);
  return mpv_command(mpv_, argv.data());
}

void OrbPlayerMac::sourceFrame(std::function<void(QImage)> done) {
  const quint64 tag = kSourceFrameTag | ++sourceFrameSerial_;
  if (!mpv_ || !mediaOpen_ ||
      commandAsync({QStringLiteral("screenshot-raw"), QStringLiteral("video")}, tag) < 0) {
    done(QImage());
    return;
  }
  sourceFrames_[tag] = std::move(done);
}

namespace {

// libmpv's raw screenshot: a map of w, h, stride, format ("bgr0") and data.
QImage imageOfScreenshot(const mpv_node& result) {
  if (result.format != MPV_FORMAT_NODE_MAP || !result.u.list) return {};
  int64_t w = 0, h = 0, stride = 0;
  QByteArray format;
  const mpv_byte_array* data = nullptr;
  for (int i = 0; i < result.u.list->num; ++i) {
    const char* key = result.u.list->keys[i];
    const mpv_node& value = result.u.list->values[i];
    if (value.format == MPV_FORMAT_INT64) {
      if (!std::strcmp(key, "w")) w = value.u.int64;
      if (!std::strcmp(key, "h")) h = value.u.int64;
      if (!std::strcmp(key, "stride")) stride = value.u.int64;
    } else if (value.format == MPV_FORMAT_STRING && !std::strcmp(key, "format")) {
      format = value.u.string;
    } else if (value.format == MPV_FORMAT_BYTE_ARRAY && !std::strcmp(key, "data")) {
      data = value.u.ba;
    }
  }
  if (format != "bgr0" || !data || w <= 0 || h <= 0 || stride < w * 4 || w > 1 << 15 ||
      h > 1 << 15 || data->size < size_t(stride * (h - 1) + w * 4))
    return {};
  // B, G, R and a spare byte per pixel: the layout of RGB32, whose spare
  // byte must read 0xff.
  QImage image(int(w), int(h), QImage::Format_RGB32);
  for (int y = 0; y < int(h); ++y) {
    const auto* from =
        reinterpret_cast<const quint32*>(static_cast<const char*>(data->data) + y * stride);
    auto* to = reinterpret_cast<quint32*>(image.scanLine(y));
    for (int x = 0; x < int(w); ++x) to[x] = from[x] | 0xff000000u;
  }
  return image;
}

}  // namespace

void OrbPlayerMac::handleSourceFrame(const mpv_event& event) {
  const auto it = sourceFrames_.find(event.reply_userdata);
  if (it == sourceFrames_.end()) return;
  std::function<void(QImage)> done = std::move(it->second);
  sourceFrames_.erase(it);
  QImage image;
  if (event.error >= 0 && event.data)
    image = imageOfScreenshot(static_cast<const mpv_event_command*>(event.data)->result);
  done(image);
}

int OrbPlayerMac::commandAsync(const std::vector<QString>& args, quint64 replyTag) {
  if (!mpv_) return MPV_ERROR_UNINITIALIZED;
  std::vector<QByteArray> bytes;
  bytes.reserve(args.size());
  for (const auto& arg : args) bytes.push_back(arg.toUtf8());
  std::vector<const char*> argv;
  for (const auto& b : bytes) argv.push_back(b.constData());
  argv.push_back(nullptr);
  return mpv_command_async(mpv_, replyTag, argv.data());
}

int OrbPlayerMac::setPropertyAsync(const char* name, const QString& value) {
  if (!mpv_) return MPV_ERROR_UNINITIALIZED;
  const QByteArray text = value.toUtf8();
  const char* data = text.constData();
  return mpv_set_property_async(mpv_, 0, name, MPV_FORMAT_STRING, &data);
}

int OrbPlayerMac::setProperty(const char* name, const QString& value) {
  if (!mpv_) return MPV_ERROR_UNINITIALIZED;
  return mpv_set_property_string(mpv_, name, value.toUtf8().constData());
}

std::optional<QString> OrbPlayerMac::propertyText(const char* name) {
  if (!mpv_) return std::nullopt;
  char* text = mpv_get_property_string(mpv_, name);
  if (!text) return std::nullopt;
  QString out = QString::fromUtf8(text);
  mpv_free(text);
  return out;
}

std::optional<OrbPlayerMac::OsdDimensions> OrbPlayerMac::osdDimensions() {
  OsdDimensions d;
  const std::pair<const char*, double*> fields[] = {
      {"osd-dimensions/w", &d.w},   {"osd-dimensions/h", &d.h},   {"osd-dimensions/ml", &d.ml},
      {"osd-dimensions/mr", &d.mr}, {"osd-dimensions/mt", &d.mt}, {"osd-dimensions/mb", &d.mb},
  };
  for (const auto& [name, field] : fields) {
    const std::optional<double> value = propertyDouble(name);
    if (!value) return std::nullopt;
    *field = *value;
  }
  return d;
}

std::optional<double> OrbPlayerMac::propertyDouble(const char* name) {
  double value = 0;
  if (!mpv_ || mpv_get_property(mpv_, name, MPV_FORMAT_DOUBLE, &value) < 0) return std::nullopt;
  return value;
}

std::optional<qint64> OrbPlayerMac::propertyInt(const char* name) {
  int64_t value = 0;
  if (!mpv_ || mpv_get_property(mpv_, name, MPV_FORMAT_INT64, &value) < 0) return std::nullopt;
  return static_cast<qint64>(value);
}

std::optional<bool> OrbPlayerMac::propertyFlag(const char* name) {
  int value = 0;
  if (!mpv_ || mpv_get_property(mpv_, name, MPV_FORMAT_FLAG, &value) < 0) return std::nullopt;
  return value != 0;
}
