/*
 * Switches a button's icon and title between looks found by name in two maps. Every look goes
 * through show, which records the image in image_; setSelected then copies it as the alternate for
 * the next press. Filling the maps draws nothing until a look is asked for.
 */
#include "View/SegmentItem.h"

#include <QPixmap>

namespace {

const QString kNormal = QStringLiteral("normal");
const QString kSelected = QStringLiteral("selected");
const QString kHover = QStringLiteral("hover");

}  // namespace

SegmentItem::SegmentItem(const QRect& frame, QWidget* parent)
    : QWidget(parent), button_(new QPushButton(this)) {
  setGeometry(frame);
  button_->setFlat(true);  // not bordered
  button_->setGeometry(0, 0, frame.width(), frame.height());
  button_->setObjectName(QStringLiteral("segmentButton"));
  connect(button_, &QPushButton::clicked, this, [this] { selectSegment(); });
  // Momentary change: the alternate image shows while the button is down.
  connect(button_, &QPushButton::pressed, this, [this] {
    button_->setIcon(alternateImage_ ? QIcon(QPixmap::fromImage(*alternateImage_)) : QIcon());
  });
  // Qt emits released before clicked, so the current image is back before selectSegment runs.
  connect(button_, &QPushButton::released, this,
          [this] { button_->setIcon(image_ ? QIcon(QPixmap::fromImage(*image_)) : QIcon()); });
}

void SegmentItem::setButtonImage(const std::optional<QImage>& image) {
  image_ = image;
  button_->setIcon(image ? QIcon(QPixmap::fromImage(*image)) : QIcon());
}

// Image and title fall back separately: with a "selected" title but only a "normal" image, the
// selected look mixes the two. When neither key is found, the icon or the text is cleared.
void SegmentItem::show(const QString& key, const std::optional<QString>& fallback) {
  auto image = images.find(key);
  if (image == images.end() && fallback) image = images.find(*fallback);
  setButtonImage(image == images.end() ? std::nullopt : std::optional<QImage>(image->second));
  auto title = titles.find(key);
  if (title == titles.end() && fallback) title = titles.find(*fallback);
  button_->setText(title == titles.end() ? QString() : title->second);
}

void SegmentItem::selectSegment() {
  if (didSelectSegment) didSelectSegment();
  setSelected(true);
}

void SegmentItem::setSelected(bool selected) {
  if (selected) {
    show(kSelected, kNormal);
  } else {
    show(kNormal, std::nullopt);
  }
  // Must follow show, which has just changed image_. The pointer handlers leave the alternate
  // alone, so pressing a hovered, unselected button shows the normal image, not the hover one.
  alternateImage_ = image_;
  isSelected = selected;
}

void SegmentItem::mouseDown() {
  if (!isEnable) return;
  show(kSelected, kNormal);
  if (didSelectSegment) didSelectSegment();
}

// No fallback here, unlike mouseDown: an item with only a "normal" look loses its image and title.
void SegmentItem::mouseUp() {
  if (isEnable) show(kSelected, std::nullopt);
}

void SegmentItem::mouseEntered() {
  if (isEnable) show(kHover, kNormal);
}

void SegmentItem::mouseExited() {
  if (isEnable) show(kNormal, std::nullopt);
}

void SegmentItem::mousePressEvent(QMouseEvent* event) {
  QWidget::mousePressEvent(event);
  mouseDown();
}

void SegmentItem::mouseReleaseEvent(QMouseEvent* event) {
  QWidget::mouseReleaseEvent(event);
  mouseUp();
}
