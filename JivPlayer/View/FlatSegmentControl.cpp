/*
 * Lays out a row of tabs, paints them, and turns a press and release over the same tab into a
 * selection. A rebuild gives tabs their frames and base colours; the restyle that follows works
 * out which tab is selected and sets the target colours, so it has to come second. Painting never
 * uses the targets directly but a blend from each tab's starting colours, and the tabs share one
 * animation as the clock for it. A build number kept with each tab ties a remembered press to the
 * tabs that were there at the time.
 */
#include "View/FlatSegmentControl.h"

#include <QFontDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <utility>

#include "platform/MainQueue.h"

namespace {
// Blends each channel linearly, so red going from 0 to 200 is 100 at t = 0.5. An invalid start
// colour has nothing to blend from, and a finished move must give the exact target, so both return
// `to` untouched.
QColor mix(const QColor& from, const QColor& to, double t) {
  if (!from.isValid() || t >= 1) return to;
  const auto at = [t](float a, float b) { return a + (b - a) * static_cast<float>(t); };
  return QColor::fromRgbF(at(from.redF(), to.redF()), at(from.greenF(), to.greenF()),
                          at(from.blueF(), to.blueF()), at(from.alphaF(), to.alphaF()));
}
}  // namespace

FlatSegmentControl::FlatSegmentControl(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("FlatSegmentControl"));
  colourAnimation_ = new QVariantAnimation(this);
  colourAnimation_->setStartValue(0.0);
  colourAnimation_->setEndValue(1.0);
  colourAnimation_->setDuration(kColourAnimationMs);
  // The animated value is not passed along: each tick only asks for a repaint, and painting reads
  // the progress itself.
  connect(colourAnimation_, &QVariantAnimation::valueChanged, this, [this] { update(); });
  textColor_ = palette().color(QPalette::WindowText);  // the system label colour
  // The size must be set before the first setup, because the tab frames are computed from it: 301
  // wide with three titles gives (301 - 2) / 3 = 99.667 per tab.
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
  // The control may be destroyed before the queue runs, hence the guarded pointer. The titles are
  // read when the block runs, so after two quick calls both rebuilds use the later list.
  jv::MainQueue::shared().async([self = QPointer<FlatSegmentControl>(this)] {
    if (!self) return;
    self->setupTabs();
    self->updateLayers();
  });
}

void FlatSegmentControl::setupTabs() {
  if (titles_.isEmpty()) return;  // the tabs there are stay
  tabs_.clear();
  // A new build number makes a press remembered from the earlier tabs match none of the new ones,
  // even at the same index.
  ++generation_;
  const double n = titles_.size();
  // There is one gap fewer than there are tabs. With two tabs in 301 the width is (301 - 1) / 2 =
  // 150, and the second starts at 151.
  const double w = (width() - (n - 1) * seperatorWidth) / n;
  for (int i = 0; i < titles_.size(); ++i) {
    const double x = (seperatorWidth + w) * i;
    tabs_.push_back(Tab{QRectF(x, 0, w, height()), titles_[i], tabColor_, textColor_, generation_,
                        tabColor_, textColor_});
  }
  // New tabs come in their colours at once: nothing was on screen before.
  freshTabs_ = true;
  update();
}

QFont FlatSegmentControl::titleFont() const {
  QFont font = QFontDatabase::families().contains(fontFamily) ? QFont(fontFamily) : QFont();
  font.setPixelSize(std::max(1, static_cast<int>(fontSize_)));
  return font;
}

double FlatSegmentControl::colourProgress() const {
  // Under way (or held there): its value; else the move is over.
  return colourAnimation_->state() != QAbstractAnimation::Stopped
             ? colourAnimation_->currentValue().toDouble()
             : 1.0;
}

QColor FlatSegmentControl::shownFill(int i) const {
  const Tab& tab = tabs_.at(static_cast<size_t>(i));
  return mix(tab.fromFill, tab.fill, colourProgress());
}

QColor FlatSegmentControl::shownTitleColor(int i) const {
  const Tab& tab = tabs_.at(static_cast<size_t>(i));
  return mix(tab.fromTitleColor, tab.titleColor, colourProgress());
}

void FlatSegmentControl::animateColours() {
  // Every tab sets out from what it shows now, also one half way through
  // the last change, so that nothing jumps.
  for (int i = 0; i < static_cast<int>(tabs_.size()); ++i) {
    Tab& tab = tabs_[static_cast<size_t>(i)];
    // The shown colours depend on the animation's progress, so they must be read before stop(): a
    // stopped animation counts as finished and would give the targets instead.
    tab.fromFill = shownFill(i);
    tab.fromTitleColor = shownTitleColor(i);
  }
  colourAnimation_->stop();
  colourAnimation_->start();
  update();
}

void FlatSegmentControl::updateLayers() {
  // What every tab shows before the new colours: where the move starts.
  std::vector<std::pair<QColor, QColor>> shown;
  // Taken before the loop below overwrites the targets, because at rest the shown colour is the
  // target itself.
  for (int i = 0; i < static_cast<int>(tabs_.size()); ++i)
    shown.emplace_back(shownFill(i), shownTitleColor(i));
  bool changed = false;
  for (int i = 0; i < static_cast<int>(tabs_.size()); ++i) {
    Tab& tab = tabs_[static_cast<size_t>(i)];
    if (tab.title.isNull()) continue;
    const bool selected = i == selectedIndex;
    const QColor fill = selected ? activeTabColor_ : tabColor_;
    const QColor title = selected ? activeTextColor_ : textColor_;
    if (fill == tab.fill && title == tab.titleColor) continue;
    tab.fill = fill;
    tab.titleColor = title;
    changed = true;
  }
  // The flag is read and cleared in one step, so only the first restyle after a build skips the
  // move. Start and target are made equal, which leaves nothing to blend.
  if (std::exchange(freshTabs_, false)) {
    colourAnimation_->stop();
    for (Tab& tab : tabs_) tab.fromFill = tab.fill, tab.fromTitleColor = tab.titleColor;
    update();
    return;
  }
  // Restarting here would stretch a running move by another 250 ms each time something restyles
  // without changing a colour, for instance when the pointer leaves.
  if (!changed) {
    update();  // a move under way goes on
    return;
  }
  // The shared clock goes back to zero, so unchanged tabs need a new start too. One that had
  // reached 100 on its way from 0 to 200 goes on from 100 instead of jumping back to 0.
  for (size_t i = 0; i < tabs_.size(); ++i) {
    tabs_[i].fromFill = shown[i].first;
    tabs_[i].fromTitleColor = shown[i].second;
  }
  colourAnimation_->stop();
  colourAnimation_->start();
  update();
}

// Left and top edges belong to a tab, right and bottom edges do not. With tabs 99.667 wide and a
// gap of 1, x = 100.2 lies past the first tab and before the second at 100.667, so it hits none.
std::optional<int> FlatSegmentControl::tabAt(QPointF point) const {
  for (int i = 0; i < static_cast<int>(tabs_.size()); ++i) {
    const QRectF& f = tabs_[i].frame;
    if (point.x() >= f.left() && point.x() < f.right() && point.y() >= f.top() &&
        point.y() < f.bottom())
      return i;
  }
  return std::nullopt;
}

void FlatSegmentControl::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
  // The clip is set before anything is filled, so the outer tabs get the rounded corners as well
  // as the background.
  p.setClipPath(clip);
  p.fillRect(rect(), backgroundColor_);
  const QFont font = titleFont();
  p.setFont(font);
  // A font with no leading gives -1, which moves the text down by 1; a leading of 4 gives 1 and
  // moves it up by 1.
  const double offset = QFontMetricsF(font).leading() * 0.5 - 1;
  for (int i = 0; i < static_cast<int>(tabs_.size()); ++i) {
    const Tab& tab = tabs_[static_cast<size_t>(i)];
    p.fillRect(tab.frame, shownFill(i));
    p.setPen(shownTitleColor(i));
    // The title's frame sits `offset` up from the tab's bottom edge; its
    // text is centred across and hangs from the frame's top.
    p.drawText(tab.frame.translated(0, -offset), Qt::AlignHCenter | Qt::AlignTop, tab.title);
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
  // Returning here leaves the remembered press as it was, so a tab that was clicked and is now
  // selected still matches when it is clicked again.
  if (!i || *i == selectedIndex) return;
  pressedTabLayer_ = std::make_pair(tabs_[static_cast<size_t>(*i)].generation, *i);
  // The order matters: with the pressed fill set first, a tab at rest would take that colour as
  // its start and change without a move.
  animateColours();                                        // from what is shown now...
  tabs_[static_cast<size_t>(*i)].fill = pressedTabColor_;  // ...to the pressed colour
}

void FlatSegmentControl::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  if (!mouseInside) {
    updateLayers();
    return;
  }
  const std::optional<int> i = tabAt(event->position());
  if (!i) return;  // over a gap: a pressed look stays until the next restyle
  // With no press remembered the optional is empty and equals no pair, so the release only
  // restyles.
  if (pressedTabLayer_ == std::make_pair(tabs_[*i].generation, *i)) {
    // The index changes first because the restyle picks the active colours by it and the action's
    // receiver reads it.
    selectedIndex = *i;
    updateLayers();
    if (action) action(this);
  } else {
    updateLayers();
  }
}

void FlatSegmentControl::mouseMoveEvent(QMouseEvent* event) {
  event->accept();
}  // drags do nothing
