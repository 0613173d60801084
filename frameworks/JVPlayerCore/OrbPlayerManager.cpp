/*
 * Stands between the application and the player engine. Calls from the application go down to the
 * engine core, the filter or a thumbnail extractor; notices from the engine come back here, are
 * moved to the main thread, update PlayInfo where needed, and are passed to the status receiver
 * and to delegate_. The manager registers itself as the engine's delegate when built and withdraws
 * in its destructor. Work that may run later carries a weak handle on lifetime_, so it is dropped
 * once the manager is gone.
 */
#include "JVPlayerCore/OrbPlayerManager.h"

#include <QCoreApplication>
#include <QThread>
#include <climits>

#include "JVLogger/GlobalLoggers.h"
#include "JVPlayInfo/PlayInfo.h"
#include "JVPublic/Common.h"
#include "platform/MainQueue.h"
#include "platform/SharedInstance.h"
#include "platform/orbplayer/OrbLogText.h"

namespace {

jv::SharedInstance<OrbPlayerManager>& sharedManager() {
  // The player core logs as it goes: the logger is made first and outlives
  // the manager at exit.
  static Logger& log = logger();
  (void)log;
  static jv::SharedInstance<OrbPlayerManager> instance(
      [] { return std::make_unique<OrbPlayerManager>(); });
  return instance;
}

}  // namespace

OrbPlayerManager& OrbPlayerManager::shard() { return sharedManager().get(); }

// Takes ownership of the given manager. References obtained from shard() earlier should not be
// kept across this call.
void OrbPlayerManager::resetShared(std::unique_ptr<OrbPlayerManager> manager) {
  sharedManager().reset(std::move(manager));
}

OrbPlayerManager::OrbPlayerManager()
    : OrbPlayerManager(
          nullptr, [] { return QDateTime::currentDateTime(); },
          jv::rx::MainThreadScheduler::instance()) {}

// Takes the player, clock and scheduler from outside, so that time and delays can be controlled. A
// null player is replaced by a default PlayerCore.
OrbPlayerManager::OrbPlayerManager(std::unique_ptr<PlayerCore> player, Clock clock,
                                   jv::rx::Scheduler& scheduler)
    : delegate_(std::make_unique<PlayerCoreDelegate>()),
      player_(player ? std::move(player) : std::make_unique<PlayerCore>()),
      clock_(std::move(clock)),
      scheduler_(scheduler) {
  // Points into the object owned by player_ and owns nothing itself, so it is valid only as long
  // as player_ is.
  orbplayer_ = &player_->core();
  orbplayer_->setDelegate(this);
  filter_ = OrbPlayerFilter::filterWithDelegate(this);
}

OrbPlayerManager::~OrbPlayerManager() {
  // Comes first so that the engine no longer holds a pointer to this object while its members are
  // torn down.
  orbplayer_->setDelegate(nullptr);
  if (mediaInfo_) mediaInfo_->destroy();
  // Extractors of earlier requests may still be delivering, so they are ended along with the
  // current one.
  for (const auto& earlier : earlierMediaInfos_) earlier->destroy();
}

// Returns true when the work was queued for the main thread, and the caller must then return at
// once. False means the caller is already there, or that no application object exists, and should
// carry on itself. The notices below use this by queuing a call to themselves, which runs through
// to the body the second time.
bool OrbPlayerManager::onMainThread(std::function<void()> work) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() == app->thread()) return false;
  // The queued block may run after the manager has been destroyed. It holds the token weakly, so
  // it neither keeps the token alive nor runs the work without it.
  std::weak_ptr<int> alive = lifetime_;
  jv::MainQueue::shared().async([alive, work = std::move(work)] {
    if (alive.lock()) work();
  });
  return true;
}

// Keeps the milliseconds as a fraction: 1'700'000'000'500 ms becomes 1'700'000'000.5 s.
double OrbPlayerManager::nowSeconds() const {
  return static_cast<double>(clock_().toMSecsSinceEpoch()) / 1000.0;
}

// ---------------------------------------------------------------------------
// Wiring

void OrbPlayerManager::setPlayerDelegate(const std::shared_ptr<QObject>& windowController) {
  // A controller that does not implement the receiver interface casts to null, which replaces the
  // earlier receiver with none.
  orbPlayerDelegate_ = std::dynamic_pointer_cast<orbPlayerStatusDelegate>(windowController);
}

void OrbPlayerManager::setPlayerDelegate(const std::shared_ptr<orbPlayerStatusDelegate>& receiver) {
  orbPlayerDelegate_ = receiver;
}

void OrbPlayerManager::orbPlayerSetView(QWidget* view) { orbplayer_->setView(view); }

// ---------------------------------------------------------------------------
// Playback

int OrbPlayerManager::orbPlayerOpen(const QString& url, bool usingVod) {
  // Set on each open, also to false, so that the choice made for the previous link does not carry
  // over. Both settings are made before open() so that they are in place when the engine starts on
  // the link.
  player_->setPlay(PlayCommand::Setter::enableVideoControl(usingVod));
  if (usingVod) {
    player_->setPlay(PlayCommand::Setter::setVideoControlCachePath(Common::shared().appStorePath() +
                                                                   QStringLiteral("/dl")));
  }
  // A cloud link carries its access token in the query: never log it.
  logger().debug(QStringLiteral("player open url = [") + orbRedactLinks(url) +
                 QStringLiteral("] using void = [") +
                 (usingVod ? QStringLiteral("true") : QStringLiteral("false")) +
                 QStringLiteral("]"));
  return orbplayer_->open(url);
}

int OrbPlayerManager::orbPlayerClose() { return orbplayer_->close(); }
int OrbPlayerManager::orbPlayerPlay() { return orbplayer_->play(); }
int OrbPlayerManager::orbPlayerPause() { return orbplayer_->pause(); }

// Counts the request before the engine is asked, so a seek that the engine turns down is counted
// too.
int OrbPlayerManager::orbPlayerSetPosition(qint64 positionMs, bool isPrecise) {
  PlayInfo::dragTimes += 1;
  return orbplayer_->setPosition(positionMs, isPrecise);
}

// ---------------------------------------------------------------------------
// Configuration and logging

int OrbPlayerManager::orbPlayerSetConfig(qint64 configId, const QString& value) {
  return orbplayer_->setConfig(configId, value);
}

// An option for which the engine has no value reads as an empty text, so callers cannot tell the
// two apart here.
QString OrbPlayerManager::orbPlayerGetConfig(qint64 configId) {
  return orbplayer_->getConfig(configId).value_or(QString());
}

// Goes to the shared manager, creating it if needed, and not to an instance the caller may hold.
// The getter below does the same.
int OrbPlayerManager::orbPlayerSetConfigShared(qint64 configId, const QString& value) {
  return shard().orbPlayerSetConfig(configId, value);
}

QString OrbPlayerManager::orbPlayerGetConfigShared(qint64 configId) {
  return shard().orbPlayerGetConfig(configId);
}

void OrbPlayerManager::orbPlayerSetLogDir(const QString& path) {
  orbplayer_->setlogDir(path);
  logger().debug(QStringLiteral(" 播放库日志位置 path = [") + path + QStringLiteral("]"));
}

void OrbPlayerManager::orbPlayerSetLogLevel(OrbLogGrade grade) { orbplayer_->setLogGrade(grade); }
OrbLogGrade OrbPlayerManager::orbPlayerLogLevel() { return orbplayer_->logGrade(); }

// ---------------------------------------------------------------------------
// Queries

bool OrbPlayerManager::orbPlayerIsLiveStream() { return orbplayer_->isLiveStream(); }
qint64 OrbPlayerManager::orbPlayerGetState() { return orbplayer_->state(); }
qint64 OrbPlayerManager::orbPlayerGetDuration() { return orbplayer_->duration(); }
qint64 OrbPlayerManager::orbPlayerGetPosition() { return orbplayer_->getPosition(); }
double OrbPlayerManager::orbPlayerGetBufferProgress() { return orbplayer_->getBufferProgress(); }
QString OrbPlayerManager::orbPlayerGetVersion() {
  return orbplayer_->getVersion().value_or(QString());
}
int OrbPlayerManager::orbPlayerGetVideoWidth() { return orbplayer_->getVideoWidth(); }
int OrbPlayerManager::orbPlayerGetVideoHeight() { return orbplayer_->getVideoHeight(); }
ORBPLAYER_CODEC_ID OrbPlayerManager::orbplayerGetDecodeId() { return orbplayer_->getCodecID(); }

std::optional<OrbPlayerStatisticsInfo> OrbPlayerManager::orbPlayerGetStatisticsInfo() {
  return orbplayer_->getStatisticsInfo();
}

QVariantMap OrbPlayerManager::orbPlayerGetStatisticsInfoDic() {
  return orbplayer_->getStatisticsInfoDict().value_or(QVariantMap());
}

// ---------------------------------------------------------------------------
// Filters

void OrbPlayerManager::addFilter(const QString& imagePath) {
  // The filter comes from a factory and may be null; this call and the ones below then do nothing.
  if (filter_) filter_->addFilterWithImagePath(imagePath);
}

void OrbPlayerManager::addFilterWithID(FILTER_ID filterId) {
  if (filter_) filter_->addFilterWithFilterID(filterId);
}

void OrbPlayerManager::modifyFilter(const QString& imagePath) {
  if (filter_) filter_->setColorFilterWithImage(imagePath);
}

void OrbPlayerManager::delLogo(const QList<double>& coordinates) {
  if (filter_) filter_->setDelogoFilterWithCoord(coordinates);
}

void OrbPlayerManager::blurArea(const QList<double>& coordinates, int radius) {
  if (filter_) filter_->setBlurFilterWithCoord(coordinates, radius);
}

void OrbPlayerManager::removeBlur() {
  if (filter_) filter_->removeBlurFilter();
}

void OrbPlayerManager::removeFilter(FILTER_ID filterId) {
  if (filter_) filter_->removeFilterWithFilterId(filterId);
}

void OrbPlayerManager::removeAllFilter() {
  if (filter_) filter_->removeAllFilter();
}

void OrbPlayerManager::setShowMode(VRMode mode) {
  // Uses the filter of the shared manager, not of a particular instance, as do updateAngle() and
  // update(). Holding it in a local keeps the null check and the call on the same object.
  if (auto filter = shard().filter()) filter->setShowMode(mode);
}

void OrbPlayerManager::updateAngle(double x, double y) {
  if (auto filter = shard().filter()) filter->updateTransformAngleX(x, y);
}

void OrbPlayerManager::update(VideoEqualizerType equalizer, double value) {
  if (auto filter = shard().filter()) filter->setEqualizerValue(value, equalizer);
}

// ---------------------------------------------------------------------------
// Thumbnails

void OrbPlayerManager::orbPlayerGetThumImage(const QString& mediaPath, int width, int height,
                                             int count, int duration,
                                             ThumbnailCompletion completion) {
  if (logger().logLevel() == Logger::Level::trace) {
    logger().trace(QStringLiteral("orbPlayerGetThumImage start"));
  }
  // The extractor of an earlier request goes on delivering to that request's
  // completion until it is done; only finished ones are let go.
  std::erase_if(earlierMediaInfos_,
                [](const std::shared_ptr<MediaInfo>& m) { return m->finished(); });
  // Must happen before mediaInfo_ is replaced below, or the reference to an extractor still at
  // work would be lost. Finished ones are not kept.
  if (mediaInfo_ && !mediaInfo_->finished()) earlierMediaInfos_.push_back(mediaInfo_);
  mediaInfo_ = MediaInfo::initWithMediaPath(mediaPath);
  // No extractor could be made for this path. The completion is not called in this case, so a
  // caller must not wait for it.
  if (!mediaInfo_) return;
  // The seek bar's previews: made while the media starts, nobody waits.
  mediaInfo_->setInBackground(true);
  mediaInfo_->keyImgWithWidth(
      width, height, count, duration,
      [completion = std::move(completion)](const std::optional<QImage>& image, qint64 position,
                                           bool isLast) {
        // A step without an image is dropped together with its isLast flag. The completion
        // therefore sees only real images and cannot count on a call marked as last.
        if (!image || !completion) return;
        // Clamps before narrowing, so that a large position stops at the limit instead of wrapping
        // to a negative one: 3'000'000'000 becomes 2'147'483'647.
        const auto narrowed = static_cast<qint32>(std::clamp<qint64>(position, INT_MIN, INT_MAX));
        completion(*image, narrowed, isLast);
      });
}

void OrbPlayerManager::orbplayerStopGetThumImage() {}

// ---------------------------------------------------------------------------
// Engine notices

void OrbPlayerManager::onVideoControlMsgID(OrbPlayerMac* player, qint64 msgId, qint64 errorId) {
  if (onMainThread([=, this] { onVideoControlMsgID(player, msgId, errorId); })) return;
  // Of the video control messages only 20001 with a non-zero error is acted on.
  if (msgId != 20001 || errorId == 0) return;
  const PlayerError error(errorId);
  // An error that a new link can cure is passed to delegate_ while refreshes remain. Once
  // refreshCount_ has reached refreshLimit the same error goes to the status receiver instead,
  // which ends the cycle of refreshing. The count starts again when a first frame is shown.
  if (error.action == PlayerError::Action::RefreshURL && refreshCount_ < refreshLimit) {
    refreshCount_ += 1;
    delegate_->playerOnVideoControlMsgID(player, 20001, errorId);
    Common::report(QStringLiteral("refreshVideoControlURL count=") +
                   QString::number(refreshCount_));
    return;
  }
  tellStatus([&](orbPlayerStatusDelegate& s) { s.orbPlayerOnVideoControlError(error); });
}

void OrbPlayerManager::onStateChanged(OrbPlayerMac* player, qint64 previousState, qint64 newState) {
  if (onMainThread([=, this] { onStateChanged(player, previousState, newState); })) return;
  // The status receiver hears of the change before delegate_ does and also gets the previous
  // state, which delegate_ is not given.
  tellStatus(
      [&](orbPlayerStatusDelegate& s) { s.orbPlayerOnStateChanged(previousState, newState); });
  delegate_->playerOnStateChanged(player, newState);
}

void OrbPlayerManager::onOpenComplete(OrbPlayerMac* player, bool success) {
  if (onMainThread([=, this] { onOpenComplete(player, success); })) return;
  PlayInfo::playState = QStringLiteral("onOpenComplete");
  // Time from getting the play link to the end of opening. Both times are in seconds and the
  // result is in milliseconds: 100.0 to 100.25 gives 250. It is recorded for failed opens too.
  PlayInfo::onOpenComplete = (nowSeconds() - PlayInfo::onGetPlayUrlComplete) * 1000.0;
  Common::report(QStringLiteral("onOpenComplete"));
  if (success) {
    tellStatus([](orbPlayerStatusDelegate& s) { s.orbPlayerOpenSuccess(); });
  } else {
    tellStatus([](orbPlayerStatusDelegate& s) { s.orbPlayerOpenFailed(); });
  }
  // Set after the status receiver was told and before delegate_ is, so a status receiver reading
  // isError during its call still sees the earlier value.
  PlayInfo::isError = !success;
  delegate_->playerOnOpenComplete(player, success);
}

void OrbPlayerManager::onErrorCode(OrbPlayerMac* player, ORBPLAYER_ERROR_CODE code) {
  if (onMainThread([=, this] { onErrorCode(player, code); })) return;
  // Going through the unsigned type keeps the 32 bits but makes the stored number non-negative: a
  // code of -1 becomes 4294967295. An engine code thus cannot be mistaken for the start value -1.
  PlayInfo::errorCode = static_cast<qint64>(static_cast<quint32>(code));
}

void OrbPlayerManager::onSeekCompleted(OrbPlayerMac* player, qint64 positionMs) {
  if (onMainThread([=, this] { onSeekCompleted(player, positionMs); })) return;
  // The status receiver learns only that the seek is done; the position goes to delegate_ alone.
  tellStatus([](orbPlayerStatusDelegate& s) { s.orbPlayerSeekCompleted(); });
  delegate_->playerOnSeekCompleted(player, positionMs);
}

void OrbPlayerManager::onPlayComplete(OrbPlayerMac* player, std::optional<QString> result) {
  if (onMainThread([=, this] { onPlayComplete(player, result); })) return;
  // Without a text from the engine the end counts as abnormal with "".
  const QString text = result.value_or(QString());
  // Stops the current thumbnail extractor but keeps the pointer. The destructor can therefore call
  // destroy() on it again, and destroy() has to bear a second call.
  if (mediaInfo_) mediaInfo_->destroy();
  tellStatus([&](orbPlayerStatusDelegate& s) { s.orbPlayerOnPlayComplete(text); });
  // A second notice after the one with the text. The order matters to a receiver that notes the
  // reason first and then acts on the end.
  tellStatus([](orbPlayerStatusDelegate& s) { s.orbPlayerPlayEnded(); });
  delegate_->playerOnPlayComplete(player, text);
}

void OrbPlayerManager::onShowOrbSubtitle(OrbPlayerMac* player,
                                         std::optional<QList<OrbSubtitle>> items) {
  if (onMainThread([=, this] { onShowOrbSubtitle(player, items); })) return;
  // A missing list is passed on as an empty one, so the receiver is still called and can take the
  // old subtitles down.
  const QList<OrbSubtitle> list = items.value_or(QList<OrbSubtitle>());
  tellStatus([&](orbPlayerStatusDelegate& s) { s.orbPlayerOnShowSubtitles(list); });
}

void OrbPlayerManager::onBufferProgress(OrbPlayerMac* player, double progress) {
  if (onMainThread([=, this] { onBufferProgress(player, progress); })) return;
  tellStatus([&](orbPlayerStatusDelegate& s) { s.orbPlayerOnBufferProgress(progress); });
  // The same progress goes to the subscribers of the loading stream, after the status receiver.
  delegate_->loading.onNext(progress);
}

// Separate from onOpenComplete(): this notice carries no result, leaves PlayInfo alone and signals
// the didOpen stream.
void OrbPlayerManager::onOpenSucceeded(OrbPlayerMac* player) {
  if (onMainThread([=, this] { onOpenSucceeded(player); })) return;
  tellStatus([](orbPlayerStatusDelegate& s) { s.orbPlayerOnOpenSucceeded(); });
  Common::report(QStringLiteral("[player]: delegate onOpenSucceeded"));
  delegate_->didOpen.onNext(true);
}

void OrbPlayerManager::onFirstFrameRender(OrbPlayerMac* player) {
  if (onMainThread([=, this] { onFirstFrameRender(player); })) return;
  // A picture on screen proves that the link works, so later link errors get the full number of
  // refreshes again.
  refreshCount_ = 0;
  Common::report(QStringLiteral("onFirstFrameRender"));
  PlayInfo::playState = QStringLiteral("onFirstFrameRender");
  // Without a start time there is nothing to measure from, and the figure keeps its earlier value.
  // With one, the figure is the milliseconds from that time to now.
  if (PlayInfo::firstFrameRenderStartTime) {
    PlayInfo::onFirstFrameRender =
        static_cast<double>(PlayInfo::firstFrameRenderStartTime->msecsTo(clock_()));
  }
  delegate_->firstFrameRender.onNext(jv::rx::Unit{});
  Common::report(QStringLiteral("[player]: delegate onFirstFrameRender"));
}

void OrbPlayerManager::prepareAddFilter() {
  if (onMainThread([this] { prepareAddFilter(); })) return;
  // The delayed step outlives this call, so it needs its own weak handle; the one used for the
  // change of thread covers only the way to the main thread.
  std::weak_ptr<int> alive = lifetime_;
  scheduler_.schedule(300, [this, alive] {
    if (!alive.lock()) return;
    // The filter is checked when the step runs, not when it is scheduled.
    if (filter_) filter_->addFilterWithImagePath(QString());
  });
}

void OrbPlayerManager::didCompleteFirstFrameRender() {
  // Comes through the filter side's own notice and only informs the status receiver; the figures
  // and the refresh count are handled in onFirstFrameRender().
  if (onMainThread([this] { didCompleteFirstFrameRender(); })) return;
  tellStatus([](orbPlayerStatusDelegate& s) { s.orbPlayerFirstFrameRendered(); });
}

void OrbPlayerManager::receiveGifData(const QImage& frame) {
  // The frame is captured by value because the caller's reference may be gone when the queued call
  // runs. QImage shares its pixel data between copies, so this does not duplicate the picture.
  if (onMainThread([this, frame] { receiveGifData(frame); })) return;
  // Keeps just the latest frame; a new one replaces the one before it.
  mtltexture_ = frame;
}
