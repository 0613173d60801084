// One segment of an image-and-title segmented control: a borderless button
// filling the item, whose image and title switch between the "normal",
// "hover" and "selected" looks of two small tables, and a closure called
// when the item is chosen. A click through the button calls the closure and
// then shows the selected look; the item's own press shows the look first
// and calls the closure afterwards. The pointer looks ignore `isSelected`,
// and with `isEnable` false they change nothing (the button still works).
//
// SegmentedControl is the row that holds such items; it is made from code.
#pragma once

#include <QImage>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class SegmentItem : public QWidget {
 public:
  explicit SegmentItem(const QRect& frame, QWidget* parent = nullptr);

  bool isSelected = false;
  std::function<void()> didSelectSegment;
  std::map<QString, QImage> images;  // "normal", "selected", "hover"
  std::map<QString, QString> titles;
  bool isEnable = true;

  QPushButton* button() const { return button_; }
  // What the button shows now; none for no image.
  std::optional<QImage> buttonImage() const { return image_; }
  std::optional<QImage> buttonAlternateImage() const { return alternateImage_; }
  QString buttonTitle() const { return button_->text(); }

  void selectSegment();  // the button's action
  void setSelected(bool selected);

  // Pointer handlers; entry and exit come from the container's tracking.
  void mouseDown();
  void mouseUp();
  void mouseEntered();
  void mouseExited();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  // The look under `key`, or under `fallback` when `key` has none.
  void show(const QString& key, const std::optional<QString>& fallback);
  void setButtonImage(const std::optional<QImage>& image);

  QPushButton* button_;
  std::optional<QImage> image_;
  std::optional<QImage> alternateImage_;
};

class SegmentedControl : public QWidget {
 public:
  explicit SegmentedControl(QWidget* parent = nullptr) : QWidget(parent) {}

  int segmentCount = 0;
  int lastSelectedIndex = 0;
  std::vector<SegmentItem*> segments;
  std::function<void(int)> didSelectSegment;
  bool isEnable = true;
};
