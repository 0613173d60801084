// The view behind the video: turns mouse input on it into the click and
// double-click notices (their object: where the press was, a QPointF in
// the view's coordinates) and takes files dragged onto it, each kind announced by its
// own notice. It works on a widget it is attached to (the window's
// content), as that widget's event filter.
//
// Drags carry local-file URLs (the file-name list of the drag); anything
// else is refused.
#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <functional>

#include "Controller/ClickDebouncer.h"
#include "Controller/FileDrop.h"

class QWidget;

class BackgroudView : public QObject {
 public:
  BackgroudView(QWidget* view, jv::rx::Scheduler& scheduler);

  // What the view asks of the player when a drag enters.
  std::function<file_drop::EnterState()> enterState;
  // One media file was dropped: the player decides whether to offer the
  // similar files of its folder (on the GUI thread, after the drop).
  std::function<void(const QString& path)> singleMediaDropped;

  // The paths of the current drag, kept until the next drag enters.
  const DroppedFiles& dragged() const { return dragged_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool dragEnter(const QList<QUrl>& urls);
  bool drop();

  QPointer<QWidget> view_;
  jv::rx::Scheduler& scheduler_;
  ClickDebouncer clicks_;
  DroppedFiles dragged_;
  QPointF lastPress_;
};
