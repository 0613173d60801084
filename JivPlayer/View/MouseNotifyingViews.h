// Buttons and a view that change how a control reacts to the pointer: the
// text link that posts the title-bar button notices on enter, exit and
// press (never on release); the reset button that reports enter and exit
// through two closures; the button with a hand cursor while more than one
// point of it shows; the mini window's background that posts
// "MINIWINDOW_ENTER/EXIT_NOTIFICATION" without an object.
#pragma once

#include <QPushButton>
#include <QWidget>
#include <functional>

class QJHyperlinkButton : public QPushButton {
 public:
  explicit QJHyperlinkButton(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
};

class RefreshButton : public QPushButton {
 public:
  explicit RefreshButton(QWidget* parent = nullptr);
  std::function<void()> mouseEnter;
  std::function<void()> mouseExists;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
};

// The reset button's closures of a video-adjustment slider: while the
// button is enabled, theme image 66 in its hover form on enter and its
// normal form on exit; a disabled button keeps its image.
void installResetButtonHover(RefreshButton* button);

class PointHandCursorButton : public QPushButton {
 public:
  explicit PointHandCursorButton(QWidget* parent = nullptr);
  // Sets the hand cursor when the button shows and more than 1 point of it
  // is visible, the inherited cursor otherwise; answers whether it is the
  // hand.
  bool resetCursorRects();

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
};

class MiniBgView : public QWidget {
 public:
  explicit MiniBgView(QWidget* parent = nullptr);

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
};
