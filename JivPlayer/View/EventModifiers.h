// The modifier-key tests the keyboard handlers of the main and mini windows
// make on an event's modifiers. The player's Command key is the keyboard's
// Ctrl key (as Qt names it on every platform but macOS), Option is Alt, and
// the keyboard's own Control role falls to the Meta (Super) key.
#pragma once

#include <Qt>

namespace event_modifiers {

bool isCommandDown(Qt::KeyboardModifiers modifiers);
bool isShiftDown(Qt::KeyboardModifiers modifiers);
bool isControlDown(Qt::KeyboardModifiers modifiers);
bool isOptionDown(Qt::KeyboardModifiers modifiers);

}  // namespace event_modifiers
