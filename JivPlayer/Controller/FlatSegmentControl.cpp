/*
 * Shows a row of equally wide titled tabs and turns a press and release on the same tab into a
 * selection. `setupTabs` lays out the tabs from the titles, `updateLayers` then colours them by
 * `selectedIndex`, and painting only reads what these two left. A press stores the tab's index
 * with its build number in `pressedTabLayer_`, and a release selects and calls `action` only if
 * both match.
 */
#include "Controller/FlatSegmentControl.h"

#include <QFontDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include "platform/MainQueue.h"

FlatSegmentControl::FlatSegmentControl(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("FlatSegmentControl"));
  textColor_ = palette().color(QPalette::WindowText);  // the system label colour
  resize(301, 24);
  awakeFromNib();
}

void FlatSegmentControl::awakeFromNib() {
  if (isSetupDone) return;
  setupTabs();
  updateLayers();
  isSetupDone = true;
}

void FlatSegmentControl::setTitles(const QStringList& titles) {
  titles_ = titles;
  // Runs after the current event, when the control may already be gone, hence the guarded pointer.
  jv::MainQueue::shared().async([self = QPointer<FlatSegmentControl>(this)] {
    if (!self) return;
    self->setupTabs();
    self->updateLayers();
  });
}

void FlatSegmentControl::setupTabs() {
  if (titles_.isEmpty()) return;  // the tabs there are stay
  tabs_.clear();
  // Marks this build, so a press on a tab of the previous one cannot match a tab rebuilt at the
  // same index.
  ++generation_;
  const double n = titles_.size();
  // Three titles in a width of 301 with gaps of 1: (301 - 2) / 3 = 99.667 each, starting at 0,
  // 100.667 and 201.333.
  const double w = (width() - (n - 1) * seperatorWidth) / n;
  for (int i = 0; i < titles_.size(); ++i) {
    const double x = (seperatorWidth + w) * i;
    tabs_.push_back(Tab{QRectF(x, 0, w, height()), titles_[i], tabColor_, textColor_, generation_});
  }
  update();
}

QFont FlatSegmentControl::titleFont() const {
  QFont font = QFontDatabase::families().contains(fontFamily) ? QFont(fontFamily) : QFont();
  font.setPixelSize(std::max(1, static_cast<int>(fontSize_)));
  return font;
}

void FlatSegmentControl::updateLayers() {
  for (int i = 0; i < static_cast<int>(tabs_.size()); ++i) {
    Tab& tab = tabs_[i];
    if (tab.title.isNull()) continue;
    const bool selected = i == selectedIndex;
    tab.fill = selected ? activeTabColor_ : tabColor_;
    tab.titleColor = selected ? activeTextColor_ : textColor_;
  }
  update();
}

std::optional<int> FlatSegmentControl::tabAt(QPointF point) const {
  for (int i = 0; i < static_cast<int>(tabs_.size()); ++i) {
    const QRectF& f = tabs_[i].frame;
    // Right and bottom edges are left out, so a gap belongs to no tab: x = 100.2 lies past 99.667
    // and before 100.667.
    if (point.x() >= f.left() && point.x() < f.right() && point.y() >= f.top() && point.y() < f.bottom()) return i;
  }
  return std::nullopt;
}

void FlatSegmentControl::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
  p.setClipPath(clip);
  p.fillRect(rect(), backgroundColor_);
  const QFont font = titleFont();
  p.setFont(font);
  const double offset = QFontMetricsF(font).leading() * 0.5 - 1;
  for (const Tab& tab : tabs_) {
    p.fillRect(tab.frame, tab.fill);
    p.setPen(tab.titleColor);
    // The title's frame sits `offset` up from the tab's bottom edge; its
    // text is centred across and hangs from the frame's top.
    p.drawText(tab.frame.translated(0, -offset), Qt::AlignHCenter | Qt::AlignVCenter, tab.title);
  }
}

void FlatSegmentControl::enterEvent(QEnterEvent* event) {
  mouseInside = true;
  QWidget::enterEvent(event);
}

void FlatSegmentControl::leaveEvent(QEvent* event) {
  mouseInside = false;
  updateLayers();
  QWidget::leaveEvent(event);
}

void FlatSegmentControl::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (!mouseInside) {
    updateLayers();
    return;
  }
  const std::optional<int> i = tabAt(event->position());
  // The stored press is left as it was, so clicking the selected tab again still sends if it was
  // also the last one pressed.
  if (!i || *i == selectedIndex) return;
  tabs_[*i].fill = pressedTabColor_;
  pressedTabLayer_ = std::make_pair(tabs_[*i].generation, *i);
  update();
}

void FlatSegmentControl::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  if (!mouseInside) {
    updateLayers();
    return;
  }
  const std::optional<int> i = tabAt(event->position());
  if (!i) return;  // over a gap: a pressed look stays until the next restyle
  if (pressedTabLayer_ == std::make_pair(tabs_[*i].generation, *i)) {
    // Set before `action` runs, so that a receiver reads the new index from the control.
    selectedIndex = *i;
    updateLayers();
    if (action) action(this);
  } else {
    updateLayers();
  }
}

void FlatSegmentControl::mouseMoveEvent(QMouseEvent* event) { event->accept(); }  // drags do nothing
