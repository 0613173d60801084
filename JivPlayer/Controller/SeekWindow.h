// The jump-to-time dialog: hours, minutes and seconds typed into three
// fields, the media's total duration, and as the user types the target as a
// share of the duration, or a note that it lies beyond the end. The confirm
// button is enabled only for a reachable time. The dialog ends with the
// target in milliseconds, or -1 when cancelled (Cancel, the close button or
// Escape); it does not seek itself. Its 64-bit answer is kept in a member,
// since a dialog's own result code is 32-bit.
//
// Keys typed into the fields edit their text. Main thread only.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

class SeekWindowController : public QDialog {
 public:
  explicit SeekWindowController(QWidget* parent);

  QLineEdit* hourTextField;
  QLineEdit* minuteTextField;
  QLineEdit* secondTextField;
  QLabel* durationTextField;
  QLabel* progressTextField;
  QLabel* persentTextField;
  QPushButton* sureButton;
  QPushButton* cancelButton;
  // The media's duration when the dialog was prepared, milliseconds.
  double duration = 0;

  // Prepares one run for a media of `durationMs`.
  void initData(double durationMs);
  // Validates after a change of `field`'s text.
  void controlTextDidChange(QLineEdit* field);
  void clickSure();
  void clickCancel();
  // The answer of the last run: milliseconds, or -1.
  qint64 result64() const { return result_; }
  // Centres the dialog on its parent and runs it modally: the answer.
  qint64 ask();

  // The close button and Escape cancel.
  void reject() override;

 private:
  void reset();
  qint64 result_ = -1;
};
