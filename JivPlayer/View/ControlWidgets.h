// The control bar's widgets. They only paint and forward input: the hover
// button and the progress slider post the player's notifications, the
// floating bar asks ControlBarLayout where a drag may take it.
#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QWidget>
#include <functional>

#include "View/ContentsBlink.h"
#include "View/ControlBarLayout.h"
#include "View/VisualEffectBackgroudView.h"

// The title-bar and control button: it does nothing by itself but posts
// "JIVPLAYER_QJZMBUTTON_MOUSEDOWN/UP/ENTER/EXIT_NOTIFICATION" with itself as
// the object for every pointer event; the main window decides what the
// button does. It never tracks a click, so it sends no clicked() signal.
class QJNSZMButton : public QPushButton {
 public:
  explicit QJNSZMButton(QWidget* parent = nullptr);
  // A mode number the owning window keeps on the button; never read here.
  int type = 0;
  // Shows theme image `id` in `state` (0 normal, 1 press), re-read from the
  // theme when the theme changes.
  void setThemeImage(int id, int state);
  int themeImageId() const { return imageId_; }
  int themeImageState() const { return imageState_; }
  const QImage& shownImage() const { return image_; }
  // Animations of the button's contents (blinks), kept on the button as the
  // animations of its layer: each runs until they are all removed, and the
  // newest decides what the button shows while one runs.
  void addContentsAnimation(ContentsBlink blink);
  void removeContentsAnimations();
  int contentsAnimationCount() const { return static_cast<int>(blinks_.size()); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void post(const char* name);
  void reloadImage();
  int imageId_ = -1;
  int imageState_ = 0;
  QImage image_;
  struct RunningBlink {
    ContentsBlink blink;
    QElapsedTimer clock;
  };
  std::vector<RunningBlink> blinks_;
  class QTimer* blinkRepaint_ = nullptr;  // repaints while a blink runs
};

// The kinds of the shared slider drawing, chosen by the slider's identifier.
struct CustomSliderCell {
  static inline const QString progressId = QStringLiteral("ProgressSliderID");
  static inline const QString voiceId = QStringLiteral("voiceSliderCellId");
  static inline const QString settingId = QStringLiteral("settingSliderCellId");

  // What one redraw paints, in bottom-left coordinates of the control.
  struct Drawing {
    QRectF bar;   // the 3-point track
    QRectF fill;  // the filled part up to the value
    QRectF knob;  // empty for the inherited knob
    QColor backgroudColor, foregroudColor, knobColor;
  };
  // What a control `width` x `height` of the identifier's kind draws for
  // `value`: track, fill ((width - 6) x the value's share) and knob in
  // theme colours.
  static Drawing draw(const QString& identifier, bool enabled, double value, double minimum,
                      double maximum, double width, double height);
  // The platform's knob x for the value: the knob travels the width less its
  // own 12 points.
  static double inheritedKnobX(double value, double minimum, double maximum, double width);
};

// The player's horizontal slider (progress, volume and settings sliders).
// It paints the shared cell drawing of its identifier, jumps to a click on
// the groove, and reports: `action` gets each press (1) and drag or release
// move (6) as the slider's target-action; the end of any drag on the
// progress kind posts "JIVPLAYER_PROGRESSBAR_MOUSEUP_NOTIFICATION"
// {"position"}; pointer moves of more than 2 points post the hover fraction;
// leaving an enabled slider posts its value.
class CustomSlider : public QSlider {
 public:
  explicit CustomSlider(const QString& identifier, QWidget* parent = nullptr);
  QString identifier;
  double lastPointx = 0;
  std::function<void(int eventType)> action;
  // The value at a point along the groove (top-left widget coordinates).
  int valueAt(const QPoint& pos) const;
  CustomSliderCell::Drawing drawing() const;
  // A press on the slider has not been released yet.
  bool isPressed() const { return pressed_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  bool pressed_ = false;
};

// The floating control bar: a rounded translucent panel the user drags
// inside the window.
class ControlFloatingView : public QWidget {
 public:
  explicit ControlFloatingView(QWidget* parent);
  bool playlistShow = false;
  std::optional<QPoint> mousepointToView;
  controlbar::FloatingMemory memory;  // floatingViewCph, floatingViewCpv
  bool bisDragging = false;
  std::function<bool()> fullScreen = [] { return false; };
  // Re-places the bar in its parent (centred, its height kept in limits).
  void updatePosition();
  void saveCp();
  // The panel and the texts on it in the dark or the light appearance.
  void setDark(bool dark);
  bool isDark() const { return dark_; }
  // The panel's fill, dark or light.
  static QColor materialColor(bool dark);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool dark_ = true;
};

// The bottom control bar, full width at the bottom of the window: the
// translucent panel (its press flag is `isMouseClick`) with the bar's look
// for the controls on it.
class BottomControlView : public VisualEffectBackgroudView {
 public:
  explicit BottomControlView(QWidget* parent);
  // The panel and the texts on it in the dark or the light appearance.
  void setBarDark(bool dark);
};

namespace controlbar {
// The colour of the texts on a bar: light on the dark panel, dark on the
// light one (the theme's colour 11 of each).
QColor barTextColor(bool dark);
}  // namespace controlbar
