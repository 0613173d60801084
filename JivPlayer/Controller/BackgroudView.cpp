/*
 * Filters a widget's events and turns them into notices. Left presses and drags feed a
 * ClickDebouncer, whose callbacks post the click notices with the last press position. dragEnter
 * sorts the dragged files into dragged_ and decides whether to take them; drop then acts on that
 * stored result and does not read the drop's own data. Mouse events still reach the widget, while
 * drag events end here.
 */
#include "Controller/BackgroudView.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>

#include "JVPlayInfo/PlayInfo.h"
#include "Main/ShellNotifications.h"
#include "platform/NotificationCenter.h"

namespace {
void post(const char* name, const QVariant& object = {}, const QVariantMap& userInfo = {}) {
  jv::NotificationCenter::defaultCenter().post(QString::fromLatin1(name), object, userInfo);
}
}  // namespace

// The widget is also the QObject parent, so it deletes this filter along with itself.
BackgroudView::BackgroudView(QWidget* view, jv::rx::Scheduler& scheduler)
    : QObject(view), view_(view), scheduler_(scheduler), clicks_(scheduler) {
  view->setAcceptDrops(true);
  view->installEventFilter(this);
  // The notices carry where the click was, in the view's coordinates.
  clicks_.onSingleClick = [this] { post(ShellNotifications::customViewMouseDown, lastPress_); };
  clicks_.onDoubleClick = [this] { post(ShellNotifications::customViewDoubleClick, lastPress_); };
}

bool BackgroudView::eventFilter(QObject* watched, QEvent* event) {
  if (watched != view_) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    // Qt sends the second press of a double click as this type instead of a press. Both go to the
    // debouncer, which judges by its own interval.
    case QEvent::MouseButtonDblClick: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() == Qt::LeftButton) {
        // Stored before mouseDown, which may report a double click at once and so post this
        // position.
        lastPress_ = mouse->position();
        // The event's milliseconds become the debouncer's seconds: 1500 gives 1.5.
        clicks_.mouseDown(static_cast<double>(mouse->timestamp()) / 1000.0);
      }
      return false;
    }
    case QEvent::MouseMove:
      if (static_cast<QMouseEvent*>(event)->buttons() & Qt::LeftButton) clicks_.mouseDragged();
      return false;
    case QEvent::DragEnter: {
      auto* drag = static_cast<QDragEnterEvent*>(event);
      if (dragEnter(drag->mimeData() ? drag->mimeData()->urls() : QList<QUrl>{})) {
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
      } else {
        drag->ignore();
      }
      return true;
    }
    case QEvent::DragMove: {
      auto* move = static_cast<QDragMoveEvent*>(event);
      move->setDropAction(Qt::CopyAction);
      move->accept();
      return true;
    }
    case QEvent::Drop: {
      auto* dropEvent = static_cast<QDropEvent*>(event);
      if (drop()) {
        dropEvent->setDropAction(Qt::CopyAction);
        dropEvent->accept();
      } else {
        dropEvent->ignore();
      }
      return true;
    }
    default:
      return false;
  }
}

bool BackgroudView::dragEnter(const QList<QUrl>& urls) {
  const file_drop::EnterState state = enterState ? enterState() : file_drop::EnterState{};
  // Emptied before any refusal, so the files of an earlier drag cannot remain for a later drop.
  dragged_ = DroppedFiles();
  if (state.captureOrCoverMode) return false;
  QStringList paths;
  for (const QUrl& url : urls) {
    // In a mixed drag the other URLs are left out and the local files still count.
    if (url.isLocalFile()) paths << url.toLocalFile();
  }
  if (paths.isEmpty()) return false;
  dragged_ = DroppedFiles::sort(paths);
  return file_drop::acceptAtEnter(dragged_, state);
}

bool BackgroudView::drop() {
  namespace N = ShellNotifications;
  switch (file_drop::actionAtDrop(dragged_)) {
    case file_drop::DropAction::playMedia:
      post(N::customViewDragVideoFile, dragged_.media);
      if (dragged_.media.size() == 1 && singleMediaDropped) {
        // Copied because a new drag may replace dragged_ before the scheduled call runs.
        const QString path = dragged_.media.first();
        // After the drop has returned, on the GUI thread.
        scheduler_.schedule(0, [self = QPointer<BackgroudView>(this), path] {
          // The pointer is null if the filter was deleted in the meantime, and the handler may
          // have been cleared since it was first checked.
          if (self && self->singleMediaDropped) self->singleMediaDropped(path);
        });
      }
      return true;
    case file_drop::DropAction::loadSubtitle:
      // Of several subtitles only the first is announced.
      post(N::customViewDragZMFile, dragged_.subtitles.first());
      return true;
    case file_drop::DropAction::openTorrents:
      // Set before the notice, so its observers already see the new value.
      PlayInfo::launchSource = 0;
      post(N::openSkarvelDownload, {}, QVariantMap{{QStringLiteral("paths"), dragged_.torrents}});
      return true;
    case file_drop::DropAction::openPlaylist:
      post(N::customViewDragM3u8File, {},
           QVariantMap{{QStringLiteral("paths"), dragged_.playlists}});
      return true;
    case file_drop::DropAction::refuse:
      return false;
  }
  return false;
}
