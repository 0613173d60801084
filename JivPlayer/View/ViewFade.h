// Show-then-fade-out for any widget: show() makes it visible at once and,
// with a positive disappearDuration (2 s when none is set), schedules
// hideView() that far ahead; a second show() restarts the countdown.
// hideView() fades the widget's opacity to 0 over one second and then hides
// it. Timers and fade steps run on the scheduler (the main thread's in the
// application, a virtual clock in tests).
#pragma once

#include <QString>
#include <QWidget>
#include <functional>

#include "platform/reactive/Scheduler.h"

struct ViewFade {
  static constexpr qint64 kFadeMs = 1000;
  // Stored on the widget as the decimal text of the number; read back 2.0
  // when nothing is stored or the text does not parse whole (leading
  // blanks, trailing characters).
  static double disappearDuration(const QWidget* view);
  static void setDisappearDuration(QWidget* view, double seconds);
  static QString storedDuration(const QWidget* view);

  static void show(QWidget* view);
  static void hideView(QWidget* view);
  // Whether a fade-out countdown is pending (the view's animationTimer).
  static bool hasTimer(const QWidget* view);
  // The opacity the fade has reached (1 when not fading).
  static double opacity(const QWidget* view);

  // Tests: the scheduler to use; nullptr restores the main thread's.
  static void setScheduler(jv::rx::Scheduler* scheduler);
  static jv::rx::Scheduler& scheduler();
};

// False when the widget is hidden or none of it is visible (for example not
// in a shown window).
bool isVisible(const QWidget* view);

class QLabel;
// Sets `message` on the field and, on a later turn of the main queue, grows
// the field to the size that fits within the main window's width and its
// own height, plus 2 by 4 points, then calls `style` with it. Without a
// main window only the text is set.
void sizeFitMessage(QLabel* field, const QString& message, std::function<void(QLabel*)> style = {});
