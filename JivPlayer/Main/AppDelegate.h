// The application's delegate: the fixed order of what happens before and
// after launching finishes, the launch URL, files opened from outside,
// reopen, unhide, the last window closing and termination. It is also the
// configuration service's provider, the crash reporter's delegate (the
// attachments of every crash report) and the event observer that forwards
// every tracked statistics event to the analytics client.
//
// Everything it starts belongs to other parts of the player; it reaches them
// through ShellEnvironment, so that tests can record the order and values.
// Closing the last window never quits the player.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "JVConfigService/AppConfigProvider.h"
#include "platform/reactive/Scheduler.h"

class ShellEnvironment {
 public:
  using TextMap = std::map<QString, QString>;
  virtual ~ShellEnvironment() = default;
  virtual void ignoreSigpipe() = 0;
  virtual void registerDefaults() = 0;
  virtual bool isApplicationHidden() = 0;
  virtual void transformProcessType(bool background) = 0;
  virtual void installUrlEventHandler() = 0;
  virtual QString peerId() = 0;
  virtual QString appVersion() = 0;
  virtual QString appStorePath() = 0;
  // The network: none when no reachability monitor is available, else
  // whether it is reachable over Ethernet or Wi-Fi now.
  virtual std::optional<bool> reachable() = 0;
  virtual void startReachability(std::function<void(bool reachable)> onChange) = 0;
  virtual void turnCrashGuardOn() = 0;
  virtual std::optional<QString> appSecret() = 0;
  virtual void startReporter(const QString& secret) = 0;
  virtual void sendAnalyticsEvent(const QString& name,
                                  const std::optional<TextMap>& properties) = 0;
  virtual QString osVersion() = 0;
  virtual bool isAppleSilicon() = 0;
  virtual void trace(const QString& message, const QString& function) = 0;
  virtual void setupAppConfigService(std::shared_ptr<AppConfigProvider> provider,
                                     const QString& uuid, const QString& environment,
                                     std::function<void(bool)> completion) = 0;
  virtual void appStartupFrom(int launchSource) = 0;
  virtual void statStartupDuration(int launchSource) = 0;
  virtual void clientEffectiveShow() = 0;
  virtual void windowShowEndTime() = 0;
  virtual void updateOldPlayHistoryDatas() = 0;
  virtual void downloadServiceSetup(const QString& path) = 0;
  virtual void setVideoControl() = 0;
  virtual void subscribeVodObservers() = 0;
  virtual void requestUserAttention() = 0;
  virtual void activateIgnoringOtherApps() = 0;
  virtual void setAccessoryActivationPolicy() = 0;
  virtual void resolveFile(const QString& url) = 0;
  virtual QString buildVersion() = 0;  // none: empty
  virtual std::optional<QString> currentUserId() = 0;
  virtual QJsonObject allDefaults() = 0;
  virtual std::optional<QByteArray> eventsLogData() = 0;
  virtual jv::rx::Scheduler& scheduler() = 0;
};

// The player's own services behind ShellEnvironment.
std::shared_ptr<ShellEnvironment> makeSystemShellEnvironment();

class AppDelegate : public AppConfigProvider, public std::enable_shared_from_this<AppDelegate> {
 public:
  explicit AppDelegate(
      std::shared_ptr<ShellEnvironment> environment = makeSystemShellEnvironment());

  void applicationWillFinishLaunching();
  // `arguments` are the process arguments, the program path first.
  void applicationDidFinishLaunching(const QStringList& arguments);
  void handleEvent(const std::optional<QString>& url);
  // Files to play, gathered for 0.1 s from when they arrived (`arrivedAtMs`
  // on the scheduler's clock; now when not given) so that files opened
  // together play as one list. Files given at launch arrived when the
  // process started: building the interface meanwhile counts against the
  // wait.
  void openFiles(const QStringList& paths, std::optional<qint64> arrivedAtMs = std::nullopt);
  // A network media URL from the command line or a later start: a play
  // request for an address given for opening, posted on the next turn of
  // the main loop (the window takes it once launching has gone on).
  void openMediaUrl(const QString& url);
  bool applicationShouldHandleReopen();
  void applicationDidUnhide();
  bool applicationShouldTerminateAfterLastWindowClosed();
  void applicationWillTerminate();

  // Crash-reporter delegate.
  struct Attachment {
    QString name;
    QByteArray data;
    QString contentType;
  };
  bool shouldProcessCrashReport() const { return true; }
  std::vector<Attachment> attachmentsForCrashReport() const;

  int launchSource() const { return launchSource_; }

  // Configuration provider.
  QString reservedText() const override;
  std::optional<QString> userId() const override;
  QString peerId() const override;
  QString deviceId() const override;
  QString appVersion() const override;
  QString buildVersion() const override;
  QString configDirectory() const override;

  static QString clientUUID();
  // The playback engine's log folder.
  static QString engineLogFolder();
  // Tests: lets the once-per-process video-control hand-over run again.
  static void resetVideoControlOnceForTesting();

 private:
  void observeEvent(const QString& name, const QString& attribution,
                    const std::optional<ShellEnvironment::TextMap>& data);

  std::shared_ptr<ShellEnvironment> env_;
  int launchSource_ = 2;
  QStringList pendingOpenedFiles_;
};
