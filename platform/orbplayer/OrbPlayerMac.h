// The playback engine: opens, plays, pauses, seeks and closes one media at a
// time over libmpv, renders its picture and reports what happens to its
// delegate.
//
// Threads. An engine belongs to the thread that made it (the GUI thread in
// the player) and every call must come from there. libmpv's wake-up and
// render callbacks only post a queued call to that thread; the queued call
// drains libmpv's events until none is left and turns them into delegate
// notices. So every delegate notice runs on the engine's thread.
//
// Results. Calls that return an int return 0 on success or one of libmpv's
// negative error codes (MPV_ERROR_*): MPV_ERROR_OPTION_NOT_FOUND for a config
// id the engine does not know, MPV_ERROR_OPTION_FORMAT for a value it cannot
// read, MPV_ERROR_PROPERTY_UNAVAILABLE when nothing is open.
//
// Configuration goes by numbered config ids, each a text value; the table in
// OrbEngineConfig.cpp lists them with their meaning.
//
// Rendering. The picture goes through libmpv's render API: into an OpenGL
// widget (OrbPlayerView) when the engine has been given a view and the
// platform offers OpenGL, else through the software renderer into an image
// (offscreen, without a GPU, and in tests). libmpv itself is created on the
// first call that needs it, so an engine that never plays costs nothing.
#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <atomic>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/orbplayer/OrbPlayerMacDelegate.h"
#include "platform/orbplayer/OrbPlayerTypes.h"

struct mpv_handle;
struct mpv_render_context;
struct mpv_event;
class QWidget;
class OrbPlayerView;
class OrbPlayerFilter;
class OrbEngineLog;
struct OrbEngineConfig;

class OrbPlayerMac : public QObject {
  Q_OBJECT

 public:
  // The play states, as reported in onStateChanged and by state().
  enum State : qint64 {
    kReady = 0,     // nothing open
    kOpening = 1,   // open accepted, media not yet open
    kPausing = 2,   // pause asked for, not yet in effect
    kPaused = 3,    // paused (also: opened without auto play)
    kPlaying = 4,   // frames and sound are running
    kPlay = 5,      // play asked for (after open or resume), not yet running
    kClosing = 6,   // close asked for, not yet done
  };

  OrbPlayerMac();
  ~OrbPlayerMac() override;
  OrbPlayerMac(const OrbPlayerMac&) = delete;
  OrbPlayerMac& operator=(const OrbPlayerMac&) = delete;

  // Class level: the video-control object for cloud media. It is told the
  // engine's version when it is set.
  static void setVideoControl(std::shared_ptr<OrbPlayerMacVideoControlDelegate> videoControl);
  static std::shared_ptr<OrbPlayerMacVideoControlDelegate> videoControl();
  // Class level: a libmpv option every engine created later hands libmpv
  // before it starts (tests use "ao" = "null").
  static void setDefaultOption(const QString& name, const QString& value);

  // The delegate is not owned; it must outlive the engine or be replaced
  // with nullptr first.
  virtual void setDelegate(OrbPlayerMacDelegate* delegate);
  OrbPlayerMacDelegate* delegate() const { return delegate_; }

  // Shows the picture inside `container` (a widget of the window), filling
  // it. nullptr takes the picture out of the window again.
  virtual void setView(QWidget* container);

  virtual int open(const QString& url);
  virtual int close();
  virtual int play();
  virtual int pause();
  // Seeks to `positionMs`; precise lands on the exact time, otherwise on the
  // key frame before it. onSeekCompleted follows.
  virtual int setPosition(qint64 positionMs, bool isPrecise);

  virtual int setConfig(qint64 configId, const QString& value);
  // None for an id the engine does not know.
  virtual std::optional<QString> getConfig(qint64 configId);

  // The engine's own log goes to "<dir>/orbplayer.log" once a folder is set.
  virtual void setlogDir(const QString& dir);
  virtual void setLogGrade(OrbLogGrade grade);
  virtual OrbLogGrade logGrade() const { return logGrade_; }

  virtual bool isLiveStream();
  virtual qint64 state() const { return state_; }
  // Milliseconds; 0 while nothing is open or the length is unknown.
  virtual qint64 duration();
  virtual qint64 getPosition();
  // Percent of the buffering in progress; 100 when not buffering.
  virtual double getBufferProgress();
  virtual std::optional<QString> getVersion();
  virtual int getVideoWidth();
  virtual int getVideoHeight();
  virtual ORBPLAYER_CODEC_ID getCodecID();
  // None while nothing is open.
  virtual std::optional<OrbPlayerStatisticsInfo> getStatisticsInfo();
  virtual std::optional<QVariantMap> getStatisticsInfoDict();

  // Ends playback and releases libmpv; later calls start a fresh libmpv.
  virtual void destroy();

  // The last picture the software renderer produced (null before the first
  // one, and while the OpenGL renderer draws).
  QImage currentFrame() const { return frame_; }
  // True while the picture goes through the OpenGL renderer.
  bool isUsingOpenGL() const { return glAttached_; }
  // libmpv's error code (MPV_ERROR_*) for the last media that could not be
  // opened, 0 when the last media opened; the caller tells the user why.
  int lastOpenError() const { return lastOpenError_; }

  // The engine's version text.
  static QString versionText();
  // The filter in force has changed: every live engine applies it to its
  // media. Called on the GUI thread.
  static void filterChanged();

  // Fakes that stand in for the engine in tests subclass it and override
  // the calls they answer; nothing of libmpv is created unless a call of
  // this class needs it.

 private:
  friend struct OrbEngineConfig;
  friend struct OrbEngineAccess;
  friend struct OrbTestAccess;
  friend class OrbPlayerView;
  friend class OrbSoftwareView;
  friend class OrbPlayerFilter;

  bool ensureCore();
  void releaseCore();
  void postDrain();
  void drainEvents();
  void handleEvent(const mpv_event& event);
  void handleEndFile(int reason, int error);
  void handlePropertyChange(const mpv_event& event);
  void setState(qint64 newState);
  void startOpen(const QString& url);
  void finishMedia();

  // Rendering.
  bool createSoftwareRenderer();
  void freeRenderer();
  void postRender();
  void renderSoftwareFrame();
  QSize softwareTargetSize();
  bool attachOpenGL(void* (*getProcAddress)(void*, const char*), void* procContext);
  void detachOpenGL();
  bool wantsOpenGL() const;
  void attachViewIfReady();
  void frameRendered(const QImage* image);
  std::optional<QString> releaseVideo();
  void reinitVideo(const std::optional<QString>& videoTrack);

  // Filters.
  void applyFilterSettings();

  int commandArgs(const std::vector<QString>& args);
  int setProperty(const char* name, const QString& value);
  std::optional<QString> propertyText(const char* name);
  std::optional<double> propertyDouble(const char* name);
  std::optional<qint64> propertyInt(const char* name);
  std::optional<bool> propertyFlag(const char* name);

  mpv_handle* mpv_ = nullptr;
  mpv_render_context* render_ = nullptr;
  bool glAttached_ = false;
  bool glNewFrame_ = false;  // a new frame waits for the OpenGL view's paint
  std::atomic<bool> drainPosted_{false};
  std::atomic<bool> renderPosted_{false};

  OrbPlayerMacDelegate* delegate_ = nullptr;
  qint64 state_ = kReady;
  bool mediaOpen_ = false;      // between open() and the end of the media
  bool loaded_ = false;         // the media was opened by libmpv
  bool closeAsked_ = false;
  int seeksPending_ = 0;
  bool firstFramePending_ = false;
  bool subtitleShown_ = false;
  bool delogoAdded_ = false;
  int lastOpenError_ = 0;
  std::optional<QString> pendingOpen_;
  QString currentUrl_;
  QHash<qint64, QString> stored_;

  QPointer<QWidget> view_;  // an OrbPlayerView or an OrbSoftwareView
  QImage frame_;
  OrbLogGrade logGrade_ = 0;
  std::unique_ptr<OrbEngineLog> log_;
};
