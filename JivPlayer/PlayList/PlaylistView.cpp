/*
 * Shows the playlist model as a strip of tiles and keeps the strip at its parent's bottom edge. A
 * change in the model comes back through its reloadData callback, which schedules two steps: the
 * tiles first, then the title, skip buttons and scroll position. Sizes flow the other way, from
 * the parent's resize through place and layoutContent to resetArrows, which sets the row's width
 * and inset and so the scroll range. Scheduled work holds a weak reference to alive_ and does
 * nothing once the view is gone.
 */
#include "PlayList/PlaylistView.h"

#include <QEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

#include "View/CustomScrollView.h"
#include "PlayList/PlaylistStrip.h"
#include "JVBasicService/LocalizableManager.h"
#include "JVTheme/ThemeColorManager.h"
#include "platform/orbplayer/OrbScreenPut.h"

namespace {

// Sets the colour in both the palette and the style sheet, since a style sheet background takes
// precedence over the palette. The alpha is written as a fraction from 0 to 1, while red, green
// and blue run from 0 to 255.
void colourBackground(QWidget* w, const QColor& c) {
  w->setAutoFillBackground(true);
  QPalette p = w->palette();
  p.setColor(QPalette::Window, c);
  w->setPalette(p);
  w->setStyleSheet(QStringLiteral("background-color: rgba(%1,%2,%3,%4)")
                       .arg(c.red())
                       .arg(c.green())
                       .arg(c.blue())
                       .arg(c.alphaF()));
}

}  // namespace

// The parent must not be null: its size places the strip and its resize events are watched.
PlaylistView::PlaylistView(QWidget* parent, jv::rx::Scheduler* scheduler,
                           PlaylistModel::Services services)
    : QWidget(parent),
      model(std::move(services)),
      scheduler_(scheduler ? *scheduler : jv::rx::MainThreadScheduler::instance()) {
  setObjectName(QStringLiteral("playlistView"));
  // Only its children draw over the video (the strip's tab, its list):
  // the rest of its width needs no repaint as each frame is put.
  setProperty(kOrbDrawsNothingItself, true);
  // Replaces any reloadData in the services passed in; the other services stay as the caller gave
  // them.
  model.services().reloadData = [this] { reloadData(); };
  topView = new PlaylistTopView(this);
  topView->setObjectName(QStringLiteral("playlistTopView"));
  contentView = new QWidget(this);
  contentView->setObjectName(QStringLiteral("playlistContentView"));
  leftArrow = new JVHoverButton(contentView);
  leftArrow->setObjectName(QStringLiteral("playlistLeftArrow"));
  leftArrow->buttonAction = [this] { leftArrowButtonAction(); };
  rightArrow = new JVHoverButton(contentView);
  rightArrow->setObjectName(QStringLiteral("playlistRightArrow"));
  rightArrow->buttonAction = [this] { rightArrowButtonAction(); };
  scrollView = new JVHorizonScrollView(contentView);
  scrollView->setObjectName(QStringLiteral("playlistScrollView"));
  scrollView->setFrameShape(QFrame::NoFrame);
  scrollView->setHorizontalScrollBar(new JVClearScroller(Qt::Horizontal));
  // The bar is hidden but still holds the row's position: scrollPosition, selectItem and scrollTo
  // all work through its value.
  scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The document keeps the size resetArrows gives it; a resizable one would be fitted to the
  // viewport by the scroll area.
  scrollView->setWidgetResizable(false);
  scrollView->setStyleSheet(QStringLiteral("background: transparent"));
  scrollView->viewport()->setAutoFillBackground(false);
  document_ = new QWidget;
  document_->setAttribute(Qt::WA_TranslucentBackground);
  collectionView = new QWidget(document_);
  collectionView->setObjectName(QStringLiteral("playlistCollectionView"));
  scrollView->setWidget(document_);
  // While a page scroll runs, the arrows wait; scrollTo lays them out once at its end.
  connect(scrollView->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] {
    if (!isPaging()) resetArrows();
  });
  maskView = new QWidget(contentView);
  maskView->setObjectName(QStringLiteral("playlistMaskView"));
  // The veil lies above the tiles and arrows, so it must let clicks through to them.
  maskView->setAttribute(Qt::WA_TransparentForMouseEvents);
  maskView->hide();

  // Only asks for the opposite state. isShow changes when refreshViewsWithShow is called, so a
  // request that is not carried out leaves the strip's state as it was.
  topView->clickAction = [self = QPointer<PlaylistView>(this)] {
    if (self && self->topBarAction) self->topBarAction(!self->isShow);
  };
  // Must come after the child widgets are made: it colours them and lays out the row through
  // reloadCells.
  onThemeChange();
  onLanguageChange();
  auto& center = jv::NotificationCenter::defaultCenter();
  themeToken_ = center.addObserver(
      ThemeColorManager::themeChangedNotification, [this](const jv::Notification& n) {
        // Only the theme manager's own notice counts.
        const QVariant& object = n.object;
        // A notice without an object passes too; one that carries some other object is ignored.
        if (!object.isValid() || object.value<ThemeColorManager*>() == &ThemeColorManager::shard())
          onThemeChange();
      });
  languageToken_ =
      center.addObserver(QString::fromLatin1(LocalizableManager::Constant::languageChanged),
                         [this](const jv::Notification&) { onLanguageChange(); });
  parent->installEventFilter(this);
  place();
}

// The observers capture this, so they must be removed before the view goes.
PlaylistView::~PlaylistView() {
  auto& center = jv::NotificationCenter::defaultCenter();
  center.removeObserver(themeToken_);
  center.removeObserver(languageToken_);
}

void PlaylistView::updatePlaylists(const QStringList& paths, bool, const QString&) {
  model.updatePlaylists(paths);
}

void PlaylistView::setPlaylist(const std::optional<std::vector<FileKind>>& items,
                               const std::optional<FileKind>& selected) {
  model.setPlaylist(items, selected);
}

// Neither step carries data: both read the model when they run, so several calls in a row end with
// the latest list. The second is scheduled from within the first, so it always finds the tiles
// already laid out.
void PlaylistView::reloadData() {
  std::weak_ptr<int> alive = alive_;
  scheduler_.schedule(0, [this, alive] {
    if (alive.expired()) return;
    reloadCells();
    scheduler_.schedule(100, [this, alive] {
      if (!alive.expired()) refreshSelection();
    });
  });
}

// Tiles are reused: missing ones are added, surplus ones are hidden and kept for a longer list.
// Tile i always shows item i, which is why the click handler can hold a fixed index.
void PlaylistView::reloadCells() {
  const auto& items = model.datas();
  const auto& selected = model.selectedFileKind();
  while (cells_.size() < items.size()) {
    auto* cell = new PlaylistCell(collectionView);
    const int index = static_cast<int>(cells_.size());
    cell->clicked = [this, index] { model.clickItem(index); };
    cells_.push_back(cell);
  }
  for (size_t i = 0; i < cells_.size(); ++i) {
    PlaylistCell* cell = cells_[i];
    if (i >= items.size()) {
      cell->hide();
      continue;
    }
    // Set on each pass because imageLoader may be assigned after the tiles were made.
    cell->loader = imageLoader;
    cell->move(static_cast<int>(i * playlist::kTileStride), 2);
    cell->configure(items[i], selected && sameFileKind(items[i], *selected));
    cell->show();
  }
  // The row takes the size of its tiles at once, as a collection view does
  // on a reload; the arrows follow from it.
  resetArrows();
}

// The model can change before reloadCells has run, so the count is the smaller of tiles and items.
// Tiles scrolled out of sight are included.
std::vector<PlaylistCell*> PlaylistView::visibleCells() const {
  std::vector<PlaylistCell*> out(
      cells_.begin(),
      cells_.begin() + static_cast<std::ptrdiff_t>(std::min(cells_.size(), datas().size())));
  return out;
}

// The arrows come first, because selectItem needs the current inset and scroll range. With an
// empty list or no selection, the title, skip buttons and position stay as they are.
void PlaylistView::refreshSelection() {
  resetArrows();
  const int n = playlistCount();
  if (n == 0) return;
  const auto i = model.selectedIndex();
  if (!i) return;
  topView->updateIndexLabel(*i, n);
  if (updateSkipButtons) updateSkipButtons(playlist::skipButtons(*i, n));
  selectItem(*i);
}

// An index without a tile yet is ignored, as happens between a model change and the next reload.
void PlaylistView::selectItem(int index) {
  if (index < 0 || index >= playlistCount() || index >= static_cast<int>(cells_.size())) return;
  // The tile at the centre of what shows, as far as the row allows.
  const double W = scrollView->width();
  const double centre = inset_ + index * playlist::kTileStride + playlist::kTileSide / 2;
  QScrollBar* bar = scrollView->horizontalScrollBar();
  // A centre at 1000 in an 800 wide view scrolls to 600; a centre at 100 would give -300 and is
  // held at the minimum.
  bar->setValue(std::clamp(static_cast<int>(centre - W / 2), bar->minimum(), bar->maximum()));
}

double PlaylistView::scrollPosition() const { return scrollView->horizontalScrollBar()->value(); }

// Takes the position, view width, row width and item count, and applies the layout they give. It
// runs after anything that changes one of these, and inset_ is kept for selectItem.
void PlaylistView::resetArrows() {
  const double x = scrollPosition();
  const double W = scrollView->width();
  const double C = collectionView->width();
  const playlist::ArrowLayout layout = playlist::arrowLayout(x, W, C, playlistCount());
  leftArrow->setEnabled(layout.leftEnabled);
  rightArrow->setEnabled(layout.rightEnabled);
  leftArrow->setVisible(!layout.arrowsHidden);
  rightArrow->setVisible(!layout.arrowsHidden);
  inset_ = layout.leftInset;
  const int h = static_cast<int>(PlaylistStrip::kGrowth);
  collectionView->setGeometry(static_cast<int>(inset_), 0, static_cast<int>(layout.contentWidth),
                              h);
  // The inset is part of the document's width, so the last tile can still be scrolled fully into
  // view.
  document_->resize(static_cast<int>(inset_ + layout.contentWidth), h);
}

void PlaylistView::leftArrowButtonAction() {
  scrollTo(playlist::leftPageTarget(scrollPosition(), scrollView->width()));
}

void PlaylistView::rightArrowButtonAction() {
  scrollTo(
      playlist::rightPageTarget(scrollPosition(), scrollView->width(), collectionView->width()));
}

// A new scroll starts from where the row stands, even halfway through an earlier one. Stopping the
// earlier one deletes it, and as it has not reached its end it does not emit finished, so its
// target is never applied.
void PlaylistView::scrollTo(double x) {
  if (page_) page_->stop();
  auto* animation = new QVariantAnimation(this);
  page_ = animation;
  animation->setDuration(static_cast<int>(playlist::kPageSeconds * 1000));
  animation->setStartValue(scrollPosition());
  animation->setEndValue(x);
  connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    scrollView->horizontalScrollBar()->setValue(static_cast<int>(std::lround(v.toDouble())));
  });
  // The explicit resetArrows is needed: changes during the scroll skipped it, and setting a value
  // the bar already has sends no signal.
  connect(animation, &QVariantAnimation::finished, this, [this, animation] {
    scrollView->horizontalScrollBar()->setValue(
        static_cast<int>(std::lround(animation->endValue().toDouble())));
    resetArrows();
  });
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// isShow changes at once, so the next click asks for the right state, while the arrow starts
// turning on the scheduler's next turn.
void PlaylistView::refreshViewsWithShow(bool show) {
  isShow = show;
  std::weak_ptr<int> alive = alive_;
  scheduler_.schedule(0, [this, alive, show] {
    if (!alive.expired()) topView->setArrowExpanded(show);
  });
}

void PlaylistView::onThemeChange() {
  setAttribute(Qt::WA_TranslucentBackground);
  reloadCells();
  colourBackground(contentView,
                   ThemeColorManager::color(EnumUiObject::playlistMask, EnumShowState::normal));
  colourBackground(maskView, QColor::fromRgbF(1 / 255.0, 1 / 255.0, 1 / 255.0, 0.5));
  leftArrow->normalImage =
      ThemeColorManager::image(EnumImage::playlistLeftArrow, EnumShowState::normal);
  leftArrow->hoverImage =
      ThemeColorManager::image(EnumImage::playlistLeftArrow, EnumShowState::hover);
  rightArrow->normalImage =
      ThemeColorManager::image(EnumImage::playlistRightArrow, EnumShowState::normal);
  rightArrow->hoverImage =
      ThemeColorManager::image(EnumImage::playlistRightArrow, EnumShowState::hover);
  // Passing the present hover state keeps the hover picture on an arrow that is under the pointer
  // during the change.
  leftArrow->updateAppearance(leftArrow->showsHoverLook());
  rightArrow->updateAppearance(rightArrow->showsHoverLook());
}

void PlaylistView::onLanguageChange() {
  std::weak_ptr<int> alive = alive_;
  scheduler_.schedule(0, [this, alive] {
    if (alive.expired()) return;
    leftArrow->setToolTip(LocalizableManager::string(QStringLiteral("player_playlist_last_page")));
    rightArrow->setToolTip(LocalizableManager::string(QStringLiteral("player_playlist_next_page")));
  });
}

// Counted downwards as negative: in a parent 572 high, -88 puts the 116 high strip at y = 544, and
// 0 puts it at 456.
void PlaylistView::setBottomOffset(double offset) {
  bottomOffset_ = offset;
  place();
}

// Returning false lets the parent handle its own resize as usual.
bool PlaylistView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) place();
  return false;
}

void PlaylistView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutContent();
}

// QWidget ignores presses by default, which would pass them on to the parent.
void PlaylistView::mousePressEvent(QMouseEvent* event) { event->accept(); }

void PlaylistView::wheelEvent(QWheelEvent* event) { event->accept(); }

void PlaylistView::place() {
  QWidget* parent = parentWidget();
  const int h = static_cast<int>(PlaylistStrip::kHeight);
  setGeometry(0, parent->height() - h - static_cast<int>(bottomOffset_), parent->width(), h);
  // Called directly as well, since a move without a change of size sends no resize event.
  layoutContent();
  raise();
}

void PlaylistView::layoutContent() {
  const int top = static_cast<int>(PlaylistStrip::kTopBar);
  const int content = static_cast<int>(PlaylistStrip::kGrowth);
  const int arrow = static_cast<int>(playlist::kArrowWidth);
  topView->setGeometry(0, 0, width(), top);
  contentView->setGeometry(0, top, width(), content);
  leftArrow->setGeometry(0, (content - 84) / 2, arrow, 84);
  rightArrow->setGeometry(width() - arrow, (content - 84) / 2, arrow, 84);
  // A parent narrower than the two arrows gives a width of 0, not a negative one.
  scrollView->setGeometry(arrow, 0, std::max(0, width() - 2 * arrow), content);
  maskView->setGeometry(0, 0, width(), content);
  maskView->raise();
  // Last, because the arrow layout reads the scroll view's new width.
  resetArrows();
}
