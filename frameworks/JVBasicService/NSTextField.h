// Turning a label widget into a plain label.
#pragma once

#include <QLabel>

struct NSTextField {
  // Not selectable or editable, no frame, no background of its own (clear),
  // never takes the keyboard focus.
  static void makeLabel(QLabel* label);
};
