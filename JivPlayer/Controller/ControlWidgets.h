// The control bar's widgets. They only paint and forward input: the hover
// button and the progress slider post the player's notifications, the
// floating bar asks ControlBarLayout where a drag may take it.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QWidget>
#include <functional>

#include "Controller/ControlBarLayout.h"

// The title-bar and control hover button: posts
// "JIVPLAYER_QJZMBUTTON_MOUSEDOWN/UP/ENTER/EXIT_NOTIFICATION" with itself as
// the object; the main window decides what the button does.
class QJNSZMButton : public QPushButton {
 public:
  explicit QJNSZMButton(const QString& text, QWidget* parent = nullptr);
  // Shows theme image `id` in `state` (0 normal, 1 press); a glyph stands
  // in where the theme has no image.
  void setThemeImage(int id, int state);
  int themeImageId() const { return imageId_; }
  int themeImageState() const { return imageState_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void post(const char* name);
  int imageId_ = 0;
  int imageState_ = 0;
};

// A text button with its own colours for normal and hover (the clarity and
// speed buttons), running an action block when clicked.
class JVHoverButton : public QPushButton {
 public:
  explicit JVHoverButton(QWidget* parent = nullptr);
  QColor textColor = QColor(0xC6, 0xC6, 0xC6);
  QFont textFont;
  QColor backColor = Qt::transparent;
  QColor backHoverColor = QColor(255, 255, 255, 40);
  QColor borderColor = QColor(255, 255, 255, 90);
  QColor borderHoverColor = QColor(255, 255, 255, 160);
  int buttonState = 0;  // 0 normal, 1 hover
  std::function<void()> actionBlock;
  // Applies the colours and font of `state`.
  void restyle(int state);

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
};

// A slider that jumps to the pointer (as the player's sliders do) and
// reports its pointer events: `action` gets the event kind of each press
// (1) and drag (6); the progress slider also posts its release, hover and
// exit notifications.
class ControlSlider : public QSlider {
 public:
  ControlSlider(bool progress, QWidget* parent = nullptr);
  std::function<void(int eventType)> action;
  // The value at a point along the groove.
  int valueAt(const QPoint& pos) const;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  bool progress_;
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

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
};

// The bottom control bar, full width at the bottom of the window.
class BottomControlView : public QWidget {
 public:
  explicit BottomControlView(QWidget* parent);
  bool isNeedHiddenAllSilder = false;
  bool pressed = false;  // the bar is being clicked

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
};
