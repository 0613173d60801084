/*
 * Shows the looks as a grid of cells and applies the one that is clicked. A press travels from the
 * cell's signal to chooseItem() and on to the static applyFilter(), which sets the selected name
 * at once and leaves the engine, the settings and the tip to a step on the main queue. That step
 * ends by marking the panel registered in windowHooks(), so the marks follow the applied look and
 * not the click itself. The selected name and the hooks are shared by the whole process, while the
 * cells and the slide position belong to one panel.
 */
#include "SidePanels/FilterViewController.h"

#include <QEnterEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "JVBasicService/LocalizableManager.h"
#include "JVPlayInfo/PlayInfo.h"
#include "JVPlayerCore/OrbPlayerManager.h"
#include "JVTheme/ThemeColorManager.h"
#include "Main/DataStaticManager.h"
#include "Setting/SettingService.h"
#include "platform/MainQueue.h"

namespace {

const QColor kMarkBorder = QColor::fromRgbF(72 / 255.0f, 165 / 255.0f, 1.0f, 1.0f);

// HexArgb writes #AARRGGBB, which keeps the alpha in the style sheet: half-transparent black
// becomes #80000000, where the plain name() would give #000000.
QString cssColor(const QColor& c) { return c.name(QColor::HexArgb); }

QColor textColor(bool active) {
  return ThemeColorManager::color(EnumUiObject::panoramaItemText,
                                  active ? EnumShowState::press : EnumShowState::normal);
}

// "Filter removed" for the unfiltered look, else the look's shown name in
// "Filter: %@" (the name from the shipped list, the identity when the list
// does not hold it).
QString lookTip(const FilterModel& filter) {
  // The path alone decides: a filter without one counts as unfiltered whatever its name.
  if (filter.path.isEmpty())
    return LocalizableManager::string(QStringLiteral("filter_tip_removed"));
  QString shown = filter.name;
  // Reads the list from the default resources, not from those a panel was built with. There is no
  // early exit, so with duplicate names the last entry gives the title.
  for (const StyleFilterEntry& look : style_filter::loadFilterList()) {
    if (look.name == filter.name) shown = LocalizableManager::string(look.titleKey);
  }
  return LocalizableManager::string(QStringLiteral("filter_tip_changed"))
      .replace(QStringLiteral("%@"), shown);
}

}  // namespace

// ---- One cell

FilterViewItem::FilterViewItem(QWidget* parent) : QWidget(parent) {
  setFixedSize(kWidth, kHeight);
  setAttribute(Qt::WA_Hover);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(7, 6, 7, 4);
  column->setSpacing(4);
  filterImageView = new QLabel(this);
  filterImageView->setObjectName(QStringLiteral("filterThumb"));
  // 88 plus the two side margins of 7 fills the cell's width of 102 exactly.
  filterImageView->setFixedSize(88, 50);
  filterImageView->setScaledContents(true);
  filterLabelName = new QLabel(this);
  filterLabelName->setAlignment(Qt::AlignCenter);
  column->addWidget(filterImageView, 0, Qt::AlignHCenter);
  column->addWidget(filterLabelName);
  column->addStretch(1);
  redraw();
}

void FilterViewItem::setItemState(MouseState state) {
  // Redraws even when the state is unchanged.
  state_ = state;
  redraw();
}

void FilterViewItem::redraw() {
  // Border widths are 0 for normal, 1 under the pointer and 2 for the marked look. The label has
  // just two colours, so hovered and marked cells share the active one.
  const int border = state_ == MouseState::normal ? 0 : state_ == MouseState::horover ? 1 : 2;
  filterImageView->setStyleSheet(
      border == 0 ? QStringLiteral("#filterThumb { border: none; border-radius: 5px; }")
                  : QStringLiteral("#filterThumb { border: %1px solid %2; border-radius: 5px; }")
                        .arg(border)
                        .arg(kMarkBorder.name()));
  filterLabelName->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                                     .arg(cssColor(textColor(state_ != MouseState::normal))));
}

void FilterViewItem::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit mouseDown();
  // Accepted for every button, so a press on a cell does not travel on to the panel behind it;
  // only the left button emits the signal.
  event->accept();
}

void FilterViewItem::enterEvent(QEnterEvent*) { emit mouseEntered(); }
void FilterViewItem::leaveEvent(QEvent*) { emit mouseExited(); }

// ---- The class-level look

FilterViewController::WindowHooks& FilterViewController::windowHooks() {
  // Created at the first call and then kept for the process, so callers may fill in the hooks
  // before or after a panel exists.
  static WindowHooks hooks;
  return hooks;
}

std::optional<QString>& FilterViewController::selectedFilterName() {
  // Stays empty until a look is applied or a panel marks the stored one.
  static std::optional<QString> name;
  return name;
}

void FilterViewController::applyFilter(const FilterModel& filter) {
  selectedFilterName() = filter.name;
  PlayInfo::filterId = filter.id;
  // `filter` is captured by copy because the caller's object may be gone when the queue runs this.
  jv::MainQueue::shared().async([filter] {
    OrbPlayerManager::shard().modifyFilter(filter.path);
    SettingService::setFilterPath(filter.path);
    SettingService::setCurrentFilter(filter);
    // The hooks are read when the step runs, not when it is queued. A panel deleted in between has
    // turned its QPointer null and is skipped.
    WindowHooks& hooks = windowHooks();
    if (hooks.showTip) hooks.showTip(lookTip(filter));
    DataStaticManager::shared().playAction(QStringLiteral("selectFilter"),
                                           QStringLiteral("wyv_player_function_click"));
    if (hooks.panel) hooks.panel->markByPath(filter.path);
  });
}

// ---- The panel

FilterViewController::FilterViewController(QWidget* parent, const QString& resources)
    : QWidget(parent) {
  // applyTheme() selects the panel by this name, which also keeps its background rule off the
  // child widgets.
  setObjectName(QStringLiteral("filterPanel"));
  // A QWidget subclass without its own painting needs this attribute to draw a style sheet
  // background.
  setAttribute(Qt::WA_StyledBackground);
  resize(kWidth, parent ? parent->height() : 400);
  animate = [](QWidget* panel, const QRect& frame, std::function<void()> done) {
    // No start value is set, so the slide begins wherever the panel stands. The panel owns the
    // animation and is the connection's context, so `done` is not called after the panel is
    // destroyed.
    auto* animation = new QPropertyAnimation(panel, "geometry", panel);
    animation->setDuration(kSlideMs);
    animation->setEndValue(frame);
    QObject::connect(animation, &QPropertyAnimation::finished, panel, [done] {
      if (done) done();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
  };
  // Without a parent the panel's own width stands in for the window's.
  windowWidth = [this] { return parentWidget() ? parentWidget()->width() : width(); };

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, titleTop_, 0, 0);
  column->setSpacing(12);
  titleTextField_ = new QLabel(this);
  titleTextField_->setAlignment(Qt::AlignCenter);
  column->addWidget(titleTextField_);
  horizonLine_ = new QWidget(this);
  horizonLine_->setFixedHeight(1);
  horizonLine_->setAttribute(Qt::WA_StyledBackground);
  column->addWidget(horizonLine_);
  scrollView_ = new QScrollArea(this);
  scrollView_->setFrameShape(QFrame::NoFrame);
  scrollView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scrollView_->setWidgetResizable(true);
  scrollView_->setStyleSheet(
      QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  // Has no parent here; setWidget() below hands it to the scroll area.
  auto* gridHost = new QWidget;
  grid_ = new QGridLayout(gridHost);
  grid_->setContentsMargins(20, 0, 20, 0);
  grid_->setSpacing(0);
  grid_->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  scrollView_->setWidget(gridHost);
  column->addWidget(scrollView_, 1);

  // items_[i] is built from dataArray_[i], and chooseItem() and applyLanguage() rely on the two
  // staying in the same order and of the same length.
  dataArray_ = style_filter::loadFilterList(resources);
  for (int i = 0; i < dataArray_.size(); ++i) {
    const StyleFilterEntry& look = dataArray_[i];
    auto* item = new FilterViewItem(gridHost);
    item->name = look.name;
    if (!look.image.isEmpty()) item->filterImageView->setPixmap(QPixmap(look.image));
    item->filterColorImagePath = look.color;
    item->setItemState(selectedFilterName() && *selectedFilterName() == look.name
                           ? FilterViewItem::MouseState::press
                           : FilterViewItem::MouseState::normal);
    QObject::connect(item, &FilterViewItem::mouseDown, this, [this, item] { chooseItem(item); });
    QObject::connect(item, &FilterViewItem::mouseEntered, this,
                     [this, item] { hoverItem(item, true); });
    QObject::connect(item, &FilterViewItem::mouseExited, this,
                     [this, item] { hoverItem(item, false); });
    // Fills row by row, two to a row: the look at index 5 lands in row 2, column 1.
    grid_->addWidget(item, i / 2, i % 2);
    items_.push_back(item);
  }
  // Both calls walk items_, so they come after the loop; the cells have no label text until this
  // one.
  applyLanguage();
  applyTheme();
  // Once the window has put back what was in force: mark the look in force.
  QPointer<FilterViewController> self(this);
  // The panel may be deleted before the queue gets here, hence the guarded pointer. This mark
  // replaces the one set in the loop.
  jv::MainQueue::shared().async([self] {
    if (self) self->selectFilterItemView(SettingService::currentFilter().name);
  });
}

// Judged by position, not by hidden_, which flips as soon as a slide starts. In a window 1000 wide
// the 260 wide panel rests at x 740 when in and at 1000 when out; from 970 on it counts as out.
bool FilterViewController::shown() const { return x() < windowWidth() - 30; }

void FilterViewController::animationFilterView() {
  if (!windowWidth) return;
  // A toggle passes resign as false, so only hideFilterView() leads to checkResignFirstResponder.
  slide(!shown(), false);
}

void FilterViewController::hideFilterView() {
  if (!windowWidth || !shown()) return;
  slide(false, true);
}

// Moves the panel between the window's right edge and just beyond it, keeping its size. Sliding
// out does not call hide(); the widget is merely moved out of view.
void FilterViewController::slide(bool in, bool resign) {
  const int window = windowWidth();
  QRect frame = geometry();
  // `animate` can be replaced and may call back late, so both callbacks check that the panel still
  // exists.
  QPointer<FilterViewController> self(this);
  if (!in) {
    hidden_ = true;
    frame.moveTopLeft(QPoint(window, 0));
    animate(this, frame, [self, resign] {
      if (self && resign && self->checkResignFirstResponder) self->checkResignFirstResponder();
    });
    return;
  }
  // Colours are read again on each way in, before the panel becomes visible.
  applyTheme();
  hidden_ = false;
  show();
  raise();
  frame.moveTopLeft(QPoint(window - width(), 0));
  animate(this, frame, [self] {
    // Each arrival starts the grid at the top, whatever was scrolled to before.
    if (self) self->scrollView_->verticalScrollBar()->setValue(0);
  });
}

void FilterViewController::chooseItem(FilterViewItem* item) {
  const int index = static_cast<int>(items_.indexOf(item));
  // indexOf() gives -1 for a cell that is not in items_, which must not reach dataArray_.
  if (index < 0) return;
  const StyleFilterEntry& look = dataArray_[index];
  // The position in the list goes into the model, so reordering the list changes the number a look
  // is applied with. A missing path becomes an empty one. No mark moves here; that waits for the
  // queued step.
  applyFilter(FilterModel(look.name, index, item->filterColorImagePath.value_or(QString())));
  style_filter::rememberFilterName(look.name);
}

void FilterViewController::hoverItem(FilterViewItem* item, bool entered) {
  if (!entered) {
    // A marked cell keeps its mark when the pointer leaves it.
    if (item->itemState() != FilterViewItem::MouseState::press) {
      item->setItemState(FilterViewItem::MouseState::normal);
    }
    return;
  }
  // Goes over all cells so that at most one is highlighted, even if an earlier cell never saw the
  // pointer leave. Marked cells are passed over and show no hover.
  for (FilterViewItem* cell : items_) {
    if (cell->itemState() == FilterViewItem::MouseState::press) continue;
    cell->setItemState(cell == item ? FilterViewItem::MouseState::horover
                                    : FilterViewItem::MouseState::normal);
  }
}

void FilterViewController::markByPath(const QString& path) {
  // Matches on the colour image's path and leaves selectedFilterName() alone. Cells sharing a path
  // would all be marked, and any hover highlight is reset.
  for (FilterViewItem* cell : items_) {
    const bool same = cell->filterColorImagePath && *cell->filterColorImagePath == path;
    cell->setItemState(same ? FilterViewItem::MouseState::press
                            : FilterViewItem::MouseState::normal);
  }
}

void FilterViewController::selectFilterItemView(const QString& name) {
  // Recorded even when no cell bears the name, in which case all cells end up unmarked.
  selectedFilterName() = name;
  for (FilterViewItem* cell : items_) {
    cell->setItemState(cell->name == name ? FilterViewItem::MouseState::press
                                          : FilterViewItem::MouseState::normal);
  }
}

void FilterViewController::enterFullScreen() {
  // Kept in the member as well as in the layout, since titleTopDistance() reports it. Full screen
  // puts the title at 60 from the top, leaving it at 35.
  titleTop_ = 60;
  if (auto* column = qobject_cast<QVBoxLayout*>(layout()))
    column->setContentsMargins(0, titleTop_, 0, 0);
}

void FilterViewController::exitFullScreen() {
  titleTop_ = 35;
  if (auto* column = qobject_cast<QVBoxLayout*>(layout()))
    column->setContentsMargins(0, titleTop_, 0, 0);
}

void FilterViewController::applyTheme() {
  setStyleSheet(
      QStringLiteral("#filterPanel { background: %1; }")
          .arg(cssColor(ThemeColorManager::color(EnumUiObject::object57, EnumShowState::normal))));
  horizonLine_->setStyleSheet(
      QStringLiteral("background: %1;")
          .arg(cssColor(ThemeColorManager::color(EnumUiObject::object18, EnumShowState::normal))));
  titleTextField_->setStyleSheet(
      QStringLiteral("color: %1; background: transparent; font-size: 14px;")
          .arg(cssColor(textColor(false))));
  // Cells bake the theme's colours into their style sheets, so they must be redrawn; their states
  // stay as they are.
  for (FilterViewItem* cell : items_) cell->redraw();
}

void FilterViewController::applyLanguage() {
  titleTextField_->setText(LocalizableManager::string(QStringLiteral("filter_panel_title")));
  for (int i = 0; i < items_.size(); ++i) {
    // Only the shown title is translated; the cell's `name` stays the same in every language, so
    // selection by name still works.
    items_[i]->filterLabelName->setText(LocalizableManager::string(dataArray_[i].titleKey));
  }
}
