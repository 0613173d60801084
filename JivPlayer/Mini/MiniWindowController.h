// The mini window: a small frameless window that stays above the others
// and shows the main window's player view at the video's shape, in a
// screen corner; it can be dragged, resized from the two edges that face
// away from its corner, and docked at a screen edge.
//
// The rules are MiniWindowLayout's, MiniWindowControls' and
// MiniWindowDocking's; this widget applies them. Screens come from the
// toolkit, converted once per question into the rules' coordinates; the
// pointer's position is read when an event arrives and handed in. Playback
// commands go to the owner (the main window).
//
// Main thread only.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "View/ControlWidgets.h"
#include "Mini/MiniWindowControls.h"
#include "View/MouseNotifyingViews.h"
#include "Mini/MiniWindowDocking.h"
#include "Mini/MiniWindowLayout.h"
#include "platform/NotificationCenter.h"
#include "platform/reactive/Scheduler.h"

class QPropertyAnimation;

// What the mini window needs of the main window.
class MiniWindowOwner {
 public:
  virtual ~MiniWindowOwner() = default;
  virtual void clickPlay() = 0;
  virtual void keyPressAdjustProgress(bool forward) = 0;
  virtual void keyPressAdjustProgressUp() = 0;
  virtual void adjustVolume(int step) = 0;
  virtual qint64 engineState() = 0;
  virtual bool isLiveStream() = 0;
  virtual void setEngineConfig(qint64 id, const QString& value) = 0;
  virtual bool mainWindowVisible() const = 0;
  // The main window's content on screen (toolkit coordinates).
  virtual QRect mainContentOnScreen() const = 0;
  // The picture's width over height, 0 when there is none.
  virtual double aspectRatio() const = 0;
  virtual bool panoramaActive() const = 0;
};

class MiniWindowController : public QWidget, public mini::MiniWindowDocking::View {
 public:
  MiniWindowController(MiniWindowOwner& owner, jv::rx::Scheduler& scheduler);
  ~MiniWindowController() override;

  // The frame for entering mini mode: the stored size and corner.
  QRect openMiniWindowUpdateToLastFrame() { return showMiniWindowFrame(true); }
  // Resizes the window to the size rule (keeping its origin) and returns
  // the frame at the stored corner, without moving the window.
  QRect showMiniWindowFrame(bool useLastFrame);
  void addControlButton();
  // Shows the window at `from` and animates it to `to` in 0.3 s.
  void animateIn(const QRect& from, const QRect& to);
  void updateButton();
  void clickPlayPauseAction();
  // Shrinks and fades the window towards its centre, then closes it.
  void closeMiniWindow();
  // Animates the window back onto the main window, then closes it; fades
  // instead when the main window is hidden.
  void clickCloseAnimation();
  void updateMiniWindowFrameWithNote();
  void updateTheme();

  // Ends the window: it closes and posts the mini window's close notice.
  void animationDidEnd();

  MiniBgView* customView = nullptr;
  QWidget* blurView = nullptr;
  QJNSZMButton* closeButton = nullptr;
  QJNSZMButton* playButton = nullptr;
  QJNSZMButton* exitMiniButton = nullptr;
  QJNSZMButton* arrowlineButton = nullptr;
  std::unique_ptr<mini::MiniWindowDocking> docking;

  // ---- MiniWindowDocking::View.
  mini::Rect windowFrame() const override;
  mini::Rect pointerFollowingFrame() const override;
  bool pointerInsideWindow() const override;
  std::vector<mini::Screen> screens() const override;
  void applyBlur(int value) override;
  void setControlsVisible(bool visible) override;
  void setArrowVisible(bool visible) override;
  void placeArrow(bool atRight) override;
  void setArrowImage(int image) override;
  void setResizable(bool resizable) override { resizable_ = resizable; }
  void animateTo(const mini::Rect& frame, std::function<void()> done) override;
  void report(const QString& line) override;
  void cornerChosen(mini::Corner corner) override;

  // Tests: where the pointer is (toolkit coordinates); the real cursor
  // when unset.
  std::function<QPoint()> pointerPosition;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QPoint cursor() const;
  mini::ScreenSpace space() const;
  // The size rule applied to the window; its frame (rules' coordinates).
  mini::Rect getNewMiniWindowFrame(bool useLastFrame);
  void setFrame(const mini::Rect& frame);
  void storeSize();
  void windowDidEndLiveResize();
  void runCloseAnimation(const QRect& target, bool fade);
  void layoutOverlay();

  MiniWindowOwner& owner_;
  jv::rx::Scheduler& scheduler_;
  std::vector<jv::NotificationCenter::Token> tokens_;
  std::optional<jv::rx::Disposable> loadTimer_;
  std::optional<jv::rx::Disposable> resizeEnd_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  QPointer<QPropertyAnimation> animation_;
  QPoint pressOffset_;
  bool pressed_ = false;
  // Whether the window may be resized where the pointer is.
  bool resizable_ = false;
  bool settingFrame_ = false;
  bool closing_ = false;
  int blurValue_ = 0;
};
