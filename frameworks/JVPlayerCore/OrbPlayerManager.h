// The one object through which the player drives the playback engine.
//
// It owns the engine controller (`player`, whose engine `orbplayer` it
// shares), the event streams (`delegate`), the engine's filter object and
// the thumbnail extractor of the last request, and it is the engine's
// delegate and the filter's, so every engine event enters here. For each
// event it tells the status receiver (the main window), publishes on the
// streams, writes the playback measurements (PlayInfo) and records a
// diagnostic line, in the order each event fixes.
//
// Threads. Everything runs on the main thread. Engine and filter notices
// that arrive on another thread are moved to the main queue before any
// field is touched, so the link-refresh count, the thumbnail extractor and
// the last captured frame are only ever used from one thread.
//
// Engine results are passed through unchanged: 0 is success
// (PlayerContext::ResultSuccess).
#pragma once

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

#include "JVPlayerCore/PlayerCore.h"
#include "JVPlayerCore/PlayerCoreDelegate.h"
#include "JVPlayerCore/orbPlayerStatusDelegate.h"
#include "platform/orbplayer/MediaInfo.h"
#include "platform/orbplayer/OrbConfigId.h"
#include "platform/orbplayer/OrbPlayerFilter.h"
#include "platform/orbplayer/OrbPlayerMacDelegate.h"
#include "platform/reactive/Scheduler.h"

class QWidget;

class OrbPlayerManager : public OrbPlayerMacDelegate, public OrbPlayerFilterDelegate {
 public:
  using Clock = std::function<QDateTime()>;
  using ThumbnailCompletion =
      std::function<void(const QImage& image, qint32 position, bool isLast)>;

  // The shared instance, created on first use.
  static OrbPlayerManager& shard();
  // Tests: replaces the shared instance (nullptr: the next shard() makes a
  // fresh one).
  static void resetShared(std::unique_ptr<OrbPlayerManager> manager);

  // A manager over a new engine.
  OrbPlayerManager();
  // A manager over `player`, reading the time from `clock` and running its
  // deferred work on `scheduler` (tests hand in fakes).
  OrbPlayerManager(std::unique_ptr<PlayerCore> player, Clock clock, jv::rx::Scheduler& scheduler);
  ~OrbPlayerManager() override;
  OrbPlayerManager(const OrbPlayerManager&) = delete;
  OrbPlayerManager& operator=(const OrbPlayerManager&) = delete;

  PlayerCoreDelegate& delegate() const { return *delegate_; }
  PlayerCore& player() const { return *player_; }
  std::shared_ptr<orbPlayerStatusDelegate> orbPlayerDelegate() const { return orbPlayerDelegate_; }
  OrbPlayerMac& orbplayer() const { return *orbplayer_; }
  std::shared_ptr<OrbPlayerFilter> filter() const { return filter_; }
  // The last frame the filter handed over (stands in for its texture).
  std::optional<QImage> mtltexture() const { return mtltexture_; }
  std::shared_ptr<MediaInfo> mediaInfo() const { return mediaInfo_; }
  qint64 refreshCount() const { return refreshCount_; }
  static constexpr qint64 refreshLimit = 10;

  // The window controller becomes the status receiver when it implements
  // orbPlayerStatusDelegate; otherwise there is no status receiver.
  void setPlayerDelegate(const std::shared_ptr<QObject>& windowController);
  void setPlayerDelegate(const std::shared_ptr<orbPlayerStatusDelegate>& receiver);
  void orbPlayerSetView(QWidget* view);

  int orbPlayerOpen(const QString& url, bool usingVod);
  int orbPlayerClose();
  int orbPlayerPlay();
  int orbPlayerPause();
  // Counts the seek in PlayInfo::dragTimes, also when the engine refuses it.
  int orbPlayerSetPosition(qint64 positionMs, bool isPrecise);

  int orbPlayerSetConfig(qint64 configId, const QString& value);
  // "" when the engine has no value.
  QString orbPlayerGetConfig(qint64 configId);
  // The same two on the shared instance.
  static int orbPlayerSetConfigShared(qint64 configId, const QString& value);
  static QString orbPlayerGetConfigShared(qint64 configId);
  int orbPlayerSetConfig(OrbConfigId id, const QString& value) {
    return orbPlayerSetConfig(orbConfigNumber(id), value);
  }
  QString orbPlayerGetConfig(OrbConfigId id) { return orbPlayerGetConfig(orbConfigNumber(id)); }
  static int orbPlayerSetConfigShared(OrbConfigId id, const QString& value) {
    return orbPlayerSetConfigShared(orbConfigNumber(id), value);
  }
  static QString orbPlayerGetConfigShared(OrbConfigId id) {
    return orbPlayerGetConfigShared(orbConfigNumber(id));
  }
  void orbPlayerSetLogDir(const QString& path);
  void orbPlayerSetLogLevel(OrbLogGrade grade);
  OrbLogGrade orbPlayerLogLevel();

  bool orbPlayerIsLiveStream();
  qint64 orbPlayerGetState();
  qint64 orbPlayerGetDuration();
  qint64 orbPlayerGetPosition();
  double orbPlayerGetBufferProgress();
  QString orbPlayerGetVersion();
  int orbPlayerGetVideoWidth();
  int orbPlayerGetVideoHeight();
  ORBPLAYER_CODEC_ID orbplayerGetDecodeId();
  std::optional<OrbPlayerStatisticsInfo> orbPlayerGetStatisticsInfo();
  // Never none: empty when the engine has no statistics.
  QVariantMap orbPlayerGetStatisticsInfoDic();

  // Filters; no effect when there is no filter object.
  void addFilter(const QString& imagePath);
  void addFilterWithID(FILTER_ID filterId);
  void modifyFilter(const QString& imagePath);
  void delLogo(const QList<double>& coordinates);
  // A blur of `radius` over the area given as delLogo's fractions; removed
  // by removeBlur or removeAllFilter.
  void blurArea(const QList<double>& coordinates, int radius);
  void removeBlur();
  void removeFilter(FILTER_ID filterId);
  void removeAllFilter();
  static void setShowMode(VRMode mode);
  static void updateAngle(double x, double y);
  static void update(VideoEqualizerType equalizer, double value);

  // Asks a new extractor (replacing the previous one) for `count` images of
  // width x height over `duration`; each image reaches `completion` on the
  // extractor's thread with its position, deliveries without an image are
  // dropped. The previous extractor is not stopped: its request's remaining
  // images still reach its own completion, and nothing here waits for it.
  void orbPlayerGetThumImage(const QString& mediaPath, int width, int height, int count,
                             int duration, ThumbnailCompletion completion);
  void orbplayerStopGetThumImage();

  // Engine notices (OrbPlayerMacDelegate).
  void onVideoControlMsgID(OrbPlayerMac* player, qint64 msgId, qint64 errorId) override;
  void onStateChanged(OrbPlayerMac* player, qint64 previousState, qint64 newState) override;
  void onOpenComplete(OrbPlayerMac* player, bool success) override;
  void onErrorCode(OrbPlayerMac* player, ORBPLAYER_ERROR_CODE code) override;
  void onSeekCompleted(OrbPlayerMac* player, qint64 positionMs) override;
  void onPlayComplete(OrbPlayerMac* player, std::optional<QString> result) override;
  void onShowOrbSubtitle(OrbPlayerMac* player, std::optional<QList<OrbSubtitle>> items) override;
  void onBufferProgress(OrbPlayerMac* player, double progress) override;
  void onOpenSucceeded(OrbPlayerMac* player) override;
  void onFirstFrameRender(OrbPlayerMac* player) override;
  // Filter notices (OrbPlayerFilterDelegate).
  void prepareAddFilter() override;
  void didCompleteFirstFrameRender() override;
  void receiveGifData(const QImage& frame) override;

 private:
  // Runs `work` now when on the main thread, else queues it there.
  bool onMainThread(std::function<void()> work);
  template <class F>
  void tellStatus(F&& call) {
    if (orbPlayerDelegate_) call(*orbPlayerDelegate_);
  }
  double nowSeconds() const;

  std::unique_ptr<PlayerCoreDelegate> delegate_;
  std::unique_ptr<PlayerCore> player_;
  std::shared_ptr<orbPlayerStatusDelegate> orbPlayerDelegate_;
  OrbPlayerMac* orbplayer_ = nullptr;
  std::shared_ptr<OrbPlayerFilter> filter_;
  std::optional<QImage> mtltexture_;
  std::shared_ptr<MediaInfo> mediaInfo_;
  // Extractors of earlier thumbnail requests still delivering their images.
  std::vector<std::shared_ptr<MediaInfo>> earlierMediaInfos_;
  qint64 refreshCount_ = 0;
  Clock clock_;
  jv::rx::Scheduler& scheduler_;
  // Lets deferred work learn whether the manager still exists.
  std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};
