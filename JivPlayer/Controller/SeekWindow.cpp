/*
 * Builds the jump-to-time dialog and turns its three text fields into one answer in milliseconds.
 * A run is initData followed by ask, whose modal loop delivers edits to controlTextDidChange and
 * ends in clickSure or clickCancel, which store result_, blank the widgets and call done. Range
 * checks belong to jump_time::validate; the edit handler only applies its verdict. Since reset
 * also blanks the duration label, initData is needed again before a further run.
 */
#include "Controller/SeekWindow.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "Controller/JumpTimeEntry.h"
#include "JVBasicService/LocalizableManager.h"
#include "JVPublic/Common.h"

namespace {
QString L(const char* key) { return LocalizableManager::string(QString::fromLatin1(key)); }
}  // namespace

SeekWindowController::SeekWindowController(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("seekWindow"));
  setWindowTitle(L("menu_item_title_jump_to_time"));
  setWindowModality(Qt::WindowModal);
  auto* layout = new QVBoxLayout(this);
  durationTextField = new QLabel(this);
  durationTextField->setObjectName(QStringLiteral("seekDuration"));
  layout->addWidget(durationTextField);
  auto* fields = new QHBoxLayout;
  const auto field = [&](const char* name, const char* unitKey) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setFixedWidth(48);
    edit->setAlignment(Qt::AlignRight);
    fields->addWidget(edit);
    auto* unit = new QLabel(L(unitKey), this);
    unit->setObjectName(QString::fromLatin1(name) + QStringLiteral("Unit"));
    fields->addWidget(unit);
    // textEdited fires for the user's edits only, so the clear() calls made in code do not start
    // another validation.
    connect(edit, &QLineEdit::textEdited, this, [this, edit] { controlTextDidChange(edit); });
    return edit;
  };
  hourTextField = field("seekHour", "seek_window_hour");
  minuteTextField = field("seekMinute", "seek_window_minute");
  secondTextField = field("seekSecond", "seek_window_second");
  fields->addStretch();
  layout->addLayout(fields);
  auto* progress = new QHBoxLayout;
  progressTextField = new QLabel(this);
  progressTextField->setObjectName(QStringLiteral("seekProgress"));
  persentTextField = new QLabel(this);
  persentTextField->setObjectName(QStringLiteral("seekPercent"));
  progress->addWidget(progressTextField);
  progress->addWidget(persentTextField);
  progress->addStretch();
  layout->addLayout(progress);
  auto* buttons = new QHBoxLayout;
  cancelButton = new QPushButton(L("seek_window_cancel"), this);
  cancelButton->setObjectName(QStringLiteral("seekCancel"));
  sureButton = new QPushButton(L("seek_window_ok"), this);
  sureButton->setObjectName(QStringLiteral("seekOk"));
  sureButton->setDefault(true);
  // Push buttons in a dialog are auto-default, so a focused Cancel would otherwise take Return
  // away from OK.
  cancelButton->setAutoDefault(false);
  buttons->addStretch();
  buttons->addWidget(cancelButton);
  buttons->addWidget(sureButton);
  layout->addLayout(buttons);
  connect(sureButton, &QPushButton::clicked, this, [this] { clickSure(); });
  connect(cancelButton, &QPushButton::clicked, this, [this] { clickCancel(); });
  sureButton->setEnabled(false);
  initData(0);
}

void SeekWindowController::initData(double durationMs) {
  duration = durationMs;
  durationTextField->setText(durationMs > 0
                                 ? L("seek_window_total_duration") + QLatin1Char(' ') +
                                       Common::shared().formatTimeInterval(durationMs / 1000)
                                 : QString());
  progressTextField->setText(L("seek_window_prompt"));
  persentTextField->clear();
  // reset leaves the button's state alone, so this is what disables OK again after a confirmed
  // run.
  sureButton->setEnabled(false);
}

void SeekWindowController::controlTextDidChange(QLineEdit* field) {
  const jump_time::Validation v = jump_time::validate(
      hourTextField->text(), minuteTextField->text(), secondTextField->text(), duration);
  sureButton->setEnabled(v.sureEnabled);
  progressTextField->setFixedWidth(v.progressWidth);
  progressTextField->setText(L(v.progressKey));
  persentTextField->setText(v.percentText);
  // Only the field just edited is emptied. The texts and button state set above still describe the
  // rejected entry and stay until the next edit.
  if (v.clearChangedField && field) {
    field->clear();
    field->setFocus();
  }
}

void SeekWindowController::clickSure() {
  const auto position = jump_time::enteredPosition(hourTextField->text(), minuteTextField->text(),
                                                   secondTextField->text());
  // The button is enabled only for a position that fits; a stale click
  // without one cancels.
  result_ = position && *position > 0 ? *position : -1;
  reset();
  done(result_ >= 0 ? QDialog::Accepted : QDialog::Rejected);
}

void SeekWindowController::clickCancel() {
  result_ = -1;
  reset();
  done(QDialog::Rejected);
}

// QDialog sends Escape and the close button here, so they also pass through reset. clickCancel
// calls done directly, so this does not recurse.
void SeekWindowController::reject() { clickCancel(); }

void SeekWindowController::reset() {
  durationTextField->clear();
  progressTextField->setText(L("seek_window_prompt"));
  persentTextField->clear();
  hourTextField->clear();
  minuteTextField->clear();
  secondTextField->clear();
  hourTextField->selectAll();
  hourTextField->setFocus();
}

qint64 SeekWindowController::ask() {
  if (parentWidget()) {
    const QRect p = parentWidget()->frameGeometry();
    // The size must be settled first because the centring uses it: a 300-wide dialog over an
    // 800-wide parent at x 0 moves to x 250.
    adjustSize();
    move(p.x() + (p.width() - width()) / 2, p.y() + (p.height() - height()) / 2);
  }
  result_ = -1;
  exec();
  return result_;
}
