// The playback engine: opens, plays, pauses, seeks and closes one media at a
// time over libmpv, renders its picture and reports what happens to its
// delegate.
//
// Threads. An engine belongs to the thread that made it (the GUI thread in
// the player) and every call must come from there. libmpv's wake-up
// callback only posts a queued call to that thread; the queued call drains
// libmpv's events until none is left and turns them into delegate notices.
// So every delegate notice runs on the engine's thread. The picture is drawn
// on a render thread of the engine's own (OrbRenderThread) that hands
// finished frames back the same way.
//
// Nothing on the engine's thread waits for a frame: commands and property
// changes go to libmpv asynchronously, and the values the player asks for
// after an open (length, picture size, codec, pause) are kept from libmpv's
// property observation. Reads that must answer at once (the position,
// statistics, most config ids) remain synchronous; libmpv answers them
// without waiting for the renderer, which never waits for this thread.
//
// Results. Calls that return an int return 0 on success or one of libmpv's
// negative error codes (MPV_ERROR_*): MPV_ERROR_OPTION_NOT_FOUND for a config
// id the engine does not know, MPV_ERROR_OPTION_FORMAT for a value it cannot
// read, MPV_ERROR_PROPERTY_UNAVAILABLE when nothing is open.
//
// Configuration goes by numbered config ids, each a text value; the table in
// OrbEngineConfig.cpp lists them with their meaning.
//
// Rendering. The picture goes through libmpv's render API: with OpenGL when
// the engine has been given a view and the platform offers OpenGL contexts
// (into textures an OpenGL widget, OrbPlayerView, paints; on a CPU
// rasterizer read back into images a plain widget paints), else through the
// software renderer into images (offscreen, without OpenGL, and in tests).
// libmpv itself is created on the first call that needs it, so an engine
// that never plays costs nothing.
#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/orbplayer/OrbCloudPlay.h"
#include "platform/orbplayer/OrbImagePool.h"
#include "platform/orbplayer/OrbPlayerMacDelegate.h"
#include "platform/orbplayer/OrbPlayerTypes.h"
#include "platform/orbplayer/OrbScreenPut.h"

struct mpv_handle;
struct mpv_render_context;
struct mpv_event;
class QWidget;
class QTimer;
class OrbPlayerView;
class OrbPlayerFilter;
class OrbEngineLog;
class OrbRenderThread;
class QOpenGLContext;
struct OrbEngineConfig;

class OrbPlayerMac : public QObject {
  Q_OBJECT

 public:
  // The play states, as reported in onStateChanged and by state().
  enum State : qint64 {
    kReady = 0,    // nothing open
    kOpening = 1,  // open accepted, media not yet open
    kPausing = 2,  // pause asked for, not yet in effect
    kPaused = 3,   // paused (also: opened without auto play)
    kPlaying = 4,  // frames and sound are running
    kPlay = 5,     // play asked for (after open or resume), not yet running
    kClosing = 6,  // close asked for, not yet done
  };

  OrbPlayerMac();
  ~OrbPlayerMac() override;
  OrbPlayerMac(const OrbPlayerMac&) = delete;
  OrbPlayerMac& operator=(const OrbPlayerMac&) = delete;

  // Class level: the video-control object for cloud media. It is told the
  // engine's version when it is set.
  static void setVideoControl(std::shared_ptr<OrbPlayerMacVideoControlDelegate> videoControl);
  static std::shared_ptr<OrbPlayerMacVideoControlDelegate> videoControl();
  // Class level: the video-control exports cloud play calls; by default
  // those of this process, resolved at the first cloud open (tests install
  // a recording table).
  static void setVideoControlCalls(const OrbVideoControlCalls& calls);
  // Ends the cloud play of every live engine (report, then the controller
  // and its play task released): called before the download engine stops
  // at quit, while the task can still be released.
  static void endAllCloudPlay();
  // Class level: a libmpv option every engine created later hands libmpv
  // before it starts (tests use "ao" = "null").
  static void setDefaultOption(const QString& name, const QString& value);
  // Class level: starts making a libmpv core with the engines' options on a
  // thread of its own; the next engine that needs a core takes that one
  // instead of making and starting one on its own thread. For a process
  // that knows at its start that it will play.
  static void prepareCore();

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

  // While held, libmpv's events wait in libmpv: the engine's play state and
  // its notices stay where they were, while libmpv goes on opening and
  // decoding (a media opened before its owner can hear of it). Released,
  // the events are taken in their order, as if they had just come.
  virtual void holdNotices(bool held);

  // The last picture handed over as an image, by the software renderer or
  // by the OpenGL renderer reading back on a CPU rasterizer (null before
  // the first one, after the media ends, and while the OpenGL renderer
  // draws into textures).
  QImage currentFrame() const { return frame_; }
  // The picture of the media shown now at the media's own size (libmpv's
  // raw screenshot of the video, its own subtitles left out), handed to
  // `done` on the engine's thread once libmpv has it; a null image when
  // there is none (nothing open, or libmpv went first). Asked without
  // waiting: the engine's thread goes on meanwhile.
  void sourceFrame(std::function<void(QImage)> done);
  // libmpv's OSD dimensions of the last render: its size and the black
  // bars around the picture (left, right, top, bottom), in render pixels;
  // none before the first render or without libmpv.
  struct OsdDimensions {
    double w = 0, h = 0, ml = 0, mr = 0, mt = 0, mb = 0;
  };
  std::optional<OsdDimensions> osdDimensions();
  // True while the picture goes through the OpenGL renderer.
  bool isUsingOpenGL() const;
  // libmpv's error code (MPV_ERROR_*) for the last media that could not be
  // opened, 0 when the last media opened; the caller tells the user why.
  int lastOpenError() const { return lastOpenError_; }
  // The last media to end was a network media that libmpv opened but of
  // which it played nothing, its server not allowing seeking (an index at
  // the end of such a file can be reached but not left again).
  bool lastEndedUnplayedUnseekable() const { return endedUnplayedUnseekable_; }
  // How many rendered pictures were taken for showing (frames and redraws
  // of an open media); none is taken while nothing is open.
  quint64 framesShown() const { return framesShown_; }

  // The engine's version text.
  static QString versionText();
  // The filter in force has changed: every live engine applies it to its
  // media. Called on the GUI thread.
  static void filterChanged();
  // The filter's panorama show mode or view angles changed: every live
  // engine shows its picture accordingly. Called on the GUI thread.
  static void panoramaChanged();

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
  void handleLoadReply(const mpv_event& event);
  void finishLoad();
  void setState(qint64 newState);
  void startOpen(const QString& url);
  void finishMedia();
  // Cloud play (config 8000 "1"): the loopback URL to load instead of
  // `link`, or empty when the play task could not be launched.
  QString startCloudPlay(const QString& link);
  void syncCloudPlay();
  void endCloudPlay(const QString& result);
  int requestStop();

  // Rendering.
  bool startSoftwareRenderer();
  void stopRenderer();
  void postFrame(bool isNew);
  void frameArrived();
  // How the renderer makes its frame images.
  static OrbImagePool::Make frameImageMaker();
  // Puts the new frame straight onto the window; false when the view is to
  // paint it.
  bool putFrame();
  void updateTargetSize();
  // Tells the renderer where libmpv last put the picture in its frame.
  void tellPictureLeft();
  QSize softwareTargetSize() const;
  // The picture's display size as libmpv tells it, else as its container
  // does; empty while neither has.
  QSize shownPictureSize() const;
  bool attachOpenGL(QOpenGLContext* viewContext);
  void detachOpenGL();
  bool wantsOpenGL() const;
  void attachViewIfReady();
  void frameRendered(const QImage* image);
  std::optional<QString> releaseVideo();
  void reinitVideo(const std::optional<QString>& videoTrack);

  // Filters.
  void applyFilterSettings();
  // The panorama projection: the OpenGL renderers project with a shader,
  // the software renderer through libmpv's v360 filter.
  void applyPanorama();
  QString panoramaFilter_;        // the v360 filter in the chain, empty for none
  bool panoramaStretch_ = false;  // keepaspect is off for the projection's source

  int commandArgs(const std::vector<QString>& args);
  int commandAsync(const std::vector<QString>& args, quint64 replyTag = 0);
  // The raw screenshots asked for and not answered yet, by reply tag.
  std::map<quint64, std::function<void(QImage)>> sourceFrames_;
  quint64 sourceFrameSerial_ = 0;
  void handleSourceFrame(const mpv_event& event);
  int setProperty(const char* name, const QString& value);
  int setPropertyAsync(const char* name, const QString& value);
  std::optional<QString> propertyText(const char* name);
  // The due subtitle items to the delegate (none when `none` or while
  // config 504 is off); an empty list only after a list with items.
  void handOverSubtitles(bool none);
  void setSubtitlesShown(bool shown);
  std::optional<double> propertyDouble(const char* name);
  std::optional<qint64> propertyInt(const char* name);
  std::optional<bool> propertyFlag(const char* name);

  // Values kept from libmpv's property observation (and, at each load, from
  // one asynchronous read of each, so that the open notices see them).
  struct Observed {
    bool pause = false;
    bool pausedForCache = false;
    qint64 bufferingState = 0;
    std::optional<double> duration;
    qint64 width = 0;
    qint64 height = 0;
    qint64 displayWidth = 0;
    qint64 displayHeight = 0;
    // The video track's values as its container tells them, at the load.
    qint64 storedWidth = 0;
    qint64 storedHeight = 0;
    double sampleAspect = 0;
    qint64 rotation = 0;
    QString videoCodec;
    bool viaNetwork = false;
    bool seekable = true;
    // The last frame libmpv's video output drew: its size and the
    // picture's left edge in it.
    qint64 frameWidth = 0;
    qint64 frameHeight = 0;
    qint64 pictureLeft = 0;
  };

  mpv_handle* mpv_ = nullptr;
  std::unique_ptr<OrbRenderThread> renderer_;
  std::atomic<bool> drainPosted_{false};
  bool noticesHeld_ = false;
  // Frames handed over by the render thread and not yet taken: bit 0 a
  // call is posted, bit 1 one of them is a new frame.
  std::atomic<int> framePosts_{0};
  Observed observed_;
  quint64 loadSerial_ = 0;       // tells the replies of one load from another's
  int loadRepliesPending_ = 0;   // asynchronous reads of the load still out
  bool restartedEarly_ = false;  // playback started before the load was done
  bool framedEarly_ = false;     // a frame was rendered before it, too
  bool started_ = false;         // libmpv has started the media (start-file)
  bool stopDeferred_ = false;    // a close waits for that start
  quint64 framesShown_ = 0;
  bool pictureShown_ = false;  // the view may paint the renderer's latest frame
  bool glImages_ = false;      // the view paints images the OpenGL renderer reads back

  OrbPlayerMacDelegate* delegate_ = nullptr;
  qint64 state_ = kReady;
  bool mediaOpen_ = false;  // between open() and the end of the media
  bool loaded_ = false;     // the media was opened by libmpv
  bool closeAsked_ = false;
  int seeksPending_ = 0;
  int seekRepliesPending_ = 0;  // seek commands libmpv has not answered yet, across media
  bool firstFramePending_ = false;
  bool subtitleShown_ = false;  // the last hand-over had items
  bool subtitlesOn_ = true;     // config 504: items are handed over
  bool delogoAdded_ = false;
  bool turnAdded_ = false;  // the turn and mirror filter is in the chain
  bool blurAdded_ = false;
  QString colorLook_;       // the Hald table in the filter chain; empty for none
  QString equalizerGraph_;  // the picture values' filter in the chain; empty for none
  int lastOpenError_ = 0;
  bool endedUnplayedUnseekable_ = false;
  bool sawNetwork_ = false;     // this media came over the network
  bool sawUnseekable_ = false;  // libmpv found it could not seek in this media
  bool sawSeekable_ = false;    // ... or that it could
  std::optional<QString> pendingOpen_;
  QString currentUrl_;
  QHash<qint64, QString> stored_;
  std::unique_ptr<OrbCloudPlay> cloud_;
  quint64 cloudSerial_ = 0;  // tells one cloud media's messages from another's
  QTimer* cloudTimer_ = nullptr;
  qint64 openStartedMs_ = 0;
  qint64 firstFrameMs_ = -1;
  // The media's figures for the report, kept while it plays (libmpv
  // forgets them before the media has ended).
  std::vector<std::pair<QString, QString>> cloudMedia_;

  QPointer<QWidget> view_;  // an OrbPlayerView or an OrbSoftwareView
  QImage frame_;
  // Puts the software view's frames straight onto the window (made with
  // the first frame it may put).
  std::unique_ptr<OrbScreenPut> screenPut_;
  OrbLogGrade logGrade_ = 0;
  std::unique_ptr<OrbEngineLog> log_;
};
