// The usage-statistics builder: each statistic is one event record (name,
// attribution, optional extra data) assembled from the arguments and the
// player's shared state and handed to the event tracker. It never talks to
// the network and never retries; a record the tracker refuses is lost.
//
// Dispatch paths: L1 logs "[reporter]: <record>" to the statistics logger at
// debug level and tracks the record; L2 does the same from a native
// dictionary; D tracks without logging.
//
// Lifetime events (start-up, installation, start-up duration, window
// visible time, online time, exit), playback events, interface events and
// casting events are all members here; the online time is reported in
// pieces that end at each local midnight (a one-shot timer) and at exit.
//
// Main thread only, like its callers; the midnight timer runs on the
// scheduler it is given.
#pragma once

#include <QDateTime>
#include <QVariantMap>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "JVDataStatistics/DataStaticConstant.h"
#include "JVPlayInfo/PlayInfo.h"
#include "Main/HostTypes.h"
#include "Subtitle/Subtitle.h"
#include "platform/reactive/Reactive.h"
#include "platform/reactive/Scheduler.h"

class DataStaticManager {
 public:
  struct Services {
    std::function<QDateTime()> now;
    jv::rx::Scheduler* scheduler = nullptr;
    // The application's information dictionary; none when it has none.
    std::function<std::optional<QVariantMap>()> mainBundleInfo;
    std::function<bool()> isFirstLaunch;
    std::function<void()> finishFirstLaunch;
    std::function<bool(const QVariantMap& record)> track;
    std::function<void(const QString& line)> systemLog;
    std::function<std::optional<DriveUserInfo>()> currentUser;
    std::function<std::optional<FileKind>()> currentFileKind;
    std::function<QVariant(const QString& key)> userDefault;
    // The engine's statistics object as (file size, duration); none when
    // the engine has none.
    std::function<std::optional<std::pair<qint64, qint64>>()> engineStatistics;
    std::function<QVariantMap()> engineStatisticsDic;
    std::function<QString(int configId)> engineConfig;
    std::function<int()> panoramaMode;
    std::function<int()> rendererConfig;
    std::function<std::optional<double>()> screenScale;
    std::function<bool()> isHideSubtitle;
    std::function<QString(const QString& key)> localizedString;
    std::function<QString()> peerId;
  };

  static DataStaticManager& shared();
  static void resetShared(std::unique_ptr<DataStaticManager> replacement = nullptr);
  static Services defaultServices();

  explicit DataStaticManager(Services services);
  ~DataStaticManager();

  // ---- Dispatch.
  void dataStatic_Track_Event(const QVariantMap& record);
  void dataStatic_Track_Logger_Event(const QVariantMap& record);
  void dataStatic_noExdic(const QString& name, const QString& attribution);
  std::shared_ptr<PlayInfo> dataStatic_getPlayInfo(const QString& key);

  // ---- Lifetime events.
  void appStartupFrom(int launchSource);
  void stat_startup_duration(int launchSource);
  void dataStatic_client_effective_show();
  void dataStatic_window_show_endTime();
  void dataStatic_online_time();
  void dataStatic_exitApp(const QString& exitType);
  QString sourceString() const;

  bool bisFirstStartup = false;
  std::optional<QString> startFrom;
  std::optional<QDateTime> launchTime() const { return launchTime_; }
  void setLaunchTime(std::optional<QDateTime> time);
  QDateTime windowShowTime() const { return windowShowTime_; }
  bool hasOnlineTimer() const { return onlineTimer_.has_value(); }

  // ---- Playback events.
  void dataStatic_Play_startPlayWithPlayId(qint64 playId, double loadDuration,
                                           const QString& strValue);
  void dataStatic_play_startUpWithIsSuccess(bool success);
  void openFileError();
  void dataStatic_Vorl_openfail();
  void dataStatic_Vorl_optimizeData();
  void dataStatic_Play_endPlay(int endType);
  void clickVideoSpeedButtionWithTargetSpeedVal(double targetSpeed, bool needSVip);
  void clickClarityButtionWithCurrentMediaName(const QString& current, const QString& target,
                                               bool needSVip);
  void showBufferView();
  void clickBufferView();

  // ---- Interface events.
  void playAction(const QString& button, const QString& attribution);
  // The same with the action's name from the statistics vocabulary.
  void playAction(DataStaticConstant::ActionId action, const QString& attribution);
  void selectRenderer();
  void playlistShow();
  void playlistClickWithClickid(const QString& clickId);
  void tipSwitchMetal();
  void switchMetalTipActionWithIsCancel(bool cancelled);
  void apperanceSetting();
  void dataStatic_click_MiniButtonWithTitle(const QString& title);
  void dataStatic_click_GifButton();
  void dataStatic_gif_operate(const QString& operation, double width, double height);
  void dataStatic_share(const QString& result, const QString& serviceTitle);
  void isAddSameFile(bool added);
  void urlTextboxCheck(const QString& type);
  void urlSearchEngine(const QString& engine, const QString& word);
  void dataStatic_subtitleCover(const QString& attribution);
  void subtitleCloseClick(const Subtitle& subtitle, bool success);
  void subtitleSidebarShow(const std::vector<Subtitle>& subtitles);
  static QString shareTarget(const QString& title);

  // ---- Casting events.
  void castFuncClick();
  void projectionModePopupShow();
  void showCastListTrack();
  void castDeviceStartLinkClick(bool isQJTV, int clickType);
  void castLinkResultWithIsQJTV(bool isQJTV, bool result, bool isEnhanced);
  void seatchCastListResultWithHasQJTV(bool hasQJTV, qint64 devicesNum, bool success,
                                       bool isSameWithPreSearch);
  void castPanelPageClickTrack(int clickType, bool casttingQJTV, const QString& resolution);
  void projectionModeChangeResult(bool success, bool enhanced, bool isQJTV);
  void projectionPopupShow();
  void castTrengthenTipsClick(bool close);
  void projectDeviceNum();

  // ---- Shared attribute groups (public for the event builders' tests).
  QString isLogin() const;
  QString isVip() const;
  QString playFrom() const;
  QVariantMap fileAttributes() const;
  QVariantMap playerStateAttributes() const;
  QVariantMap styleFilterAttributes() const;
  // Milliseconds as decimal text, cut toward zero.
  static QString msText(double seconds);
  // The shortest decimal text that reads back as the same double, always
  // with a fraction ("125.0").
  static QString shortestText(double value);
  // The playing file's path or link as the reports carry it: a link loses
  // its user information and its query (a signed link's signature), a path
  // stays as it is.
  static QString reportedFilePath();

 private:
  enum class Path { L1, L2, D };
  void send(Path path, const QString& name, const QString& attribution,
            const std::optional<QVariantMap>& extra = std::nullopt);
  void scheduleMidnightTimer();
  void bufferViewEvent(const QString& what);
  double secondsSince(const QDateTime& from) const;
  QVariantMap userAttributes() const;

  Services services_;
  std::optional<jv::rx::Disposable> onlineTimer_;
  QDateTime windowShowTime_;
  std::map<QString, std::shared_ptr<PlayInfo>> playInfoDic_;
  std::optional<QDateTime> launchTime_;
};
