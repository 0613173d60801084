/*
 * Shows a list of paths as a horizontal strip under a clickable top bar and keeps it attached to
 * the parent's bottom edge. Clicks and activated entries are only reported through topBarAction
 * and playAction. The owner answers with refreshViewsWithShow() for the state and
 * setBottomOffset() for the position, so a click alone changes neither.
 */
#include "Controller/PlaylistView.h"

#include <QEvent>
#include <QFileInfo>

#include "Controller/PlaylistStrip.h"

PlaylistView::PlaylistView(QWidget* parent) : QWidget(parent) {
  topView = new PlaylistTopView(this);
  maskView = new QWidget(this);
  maskView->setAttribute(Qt::WA_TransparentForMouseEvents);
  maskView->hide();
  listView = new QListWidget(this);
  listView->setFlow(QListView::LeftToRight);
  listView->setWrapping(false);
  listView->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  listView->setFrameShape(QFrame::NoFrame);
  listView->setStyleSheet(QStringLiteral("QListWidget { background: #1A1A1A; color: #C6C6C6 }"));
  topView->clickAction = [this] {
    if (topBarAction) topBarAction(!isShow);
  };
  connect(listView, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
    if (playAction) playAction(item->data(Qt::UserRole).toString());
  });
  // The parent must not be null: it is used here and in place(), and its resize events keep the
  // strip at the bottom.
  parent->installEventFilter(this);
  place();
}

void PlaylistView::updatePlaylists(const QStringList& paths, bool, const QString& path) {
  datas_ = paths;
  listView->clear();
  int current = 0;
  for (int i = 0; i < paths.size(); ++i) {
    auto* item = new QListWidgetItem(QFileInfo(paths[i]).fileName(), listView);
    item->setData(Qt::UserRole, paths[i]);
    item->setToolTip(paths[i]);
    // If the path occurs more than once, the last occurrence becomes current; if it is missing,
    // the first entry does.
    if (paths[i] == path) current = i;
  }
  if (!paths.isEmpty()) listView->setCurrentRow(current);
  topView->updateIndexLabel(paths.isEmpty() ? -1 : current, static_cast<int>(paths.size()));
}

void PlaylistView::refreshViewsWithShow(bool show) {
  isShow = show;
  topView->setArrowExpanded(show);
}

void PlaylistView::setBottomOffset(double offset) {
  bottomOffset_ = offset;
  place();
}

bool PlaylistView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) place();
  // False lets the parent handle its own event as usual.
  return false;
}

void PlaylistView::place() {
  QWidget* parent = parentWidget();
  const int h = static_cast<int>(PlaylistStrip::kHeight);
  const int top = static_cast<int>(PlaylistStrip::kTopBar);
  // The strip's own geometry is set first because the children below read the new width(). A
  // negative offset pushes it down: -88 puts its bottom edge 88 below the parent's.
  setGeometry(0, parent->height() - h - static_cast<int>(bottomOffset_), parent->width(), h);
  topView->setGeometry(0, 0, width(), top);
  maskView->setGeometry(0, 0, width(), top);
  listView->setGeometry(0, top, width(), h - top);
  raise();
}
