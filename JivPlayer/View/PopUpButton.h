// The pop-up button of the settings panels, drawn flat in the player's dark
// style by its cell: a rounded bezel that lightens while the pointer is
// over it, the title in Arial 13 points and the pop-up arrow image at the
// right. Only a CustomPopUpButtonCell follows the pointer; a button with
// another cell draws as the platform does.
#pragma once

#include <QColor>
#include <QComboBox>
#include <QRectF>
#include <memory>

class PopUpButtonCell {
 public:
  virtual ~PopUpButtonCell() = default;
};

class CustomPopUpButtonCell : public PopUpButtonCell {
 public:
  CustomPopUpButtonCell();
  bool isHover = false;
  QColor normalTextColor;   // theme colour 30, fixed at creation
  QColor disableTextColor;  // theme colour 31, fixed at creation

  QColor bezelColor() const;
  QColor titleColor(bool enabled) const { return enabled ? normalTextColor : disableTextColor; }
  // The arrow's and the title's rectangles in a frame (top-left coordinates).
  static QRectF arrowRect(const QRectF& frame);
  static QRectF titleRect(const QRectF& frame);
};

class PopUpButton : public QComboBox {
 public:
  explicit PopUpButton(QWidget* parent = nullptr);
  std::unique_ptr<PopUpButtonCell> cell;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void setHover(bool hover);
};
