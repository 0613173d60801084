/*
 * Each function tests a single Qt modifier flag and ignores the rest, so Ctrl+Alt counts as both
 * Command and Option.
 */
#include "View/EventModifiers.h"

namespace event_modifiers {

bool isCommandDown(Qt::KeyboardModifiers modifiers) {
  return modifiers.testFlag(Qt::ControlModifier);
}
bool isShiftDown(Qt::KeyboardModifiers modifiers) { return modifiers.testFlag(Qt::ShiftModifier); }
bool isControlDown(Qt::KeyboardModifiers modifiers) { return modifiers.testFlag(Qt::MetaModifier); }
bool isOptionDown(Qt::KeyboardModifiers modifiers) { return modifiers.testFlag(Qt::AltModifier); }

}  // namespace event_modifiers
