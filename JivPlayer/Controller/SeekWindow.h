// The jump-to-time window: a small window-modal dialog that asks for a
// position as hours, minutes and seconds. Its answer is the position in
// milliseconds, or -1 when the user cancels.
//
// Main thread only.
#pragma once

#include <QDialog>

class QTimeEdit;

class SeekWindowController : public QDialog {
 public:
  explicit SeekWindowController(QWidget* parent);

  // Prepares the window for the media's duration (milliseconds) and the
  // current position.
  void initData(qint64 durationMs, qint64 positionMs);
  // The position the window shows, in milliseconds.
  qint64 position() const;
  // Runs the window modally on its parent: the position, or -1.
  qint64 ask();

 private:
  QTimeEdit* time_;
};
