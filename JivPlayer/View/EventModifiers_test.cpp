/*
 * Runs the four modifier tests over a table of flag sets, each row holding the four expected
 * answers.
 */
#include "View/EventModifiers.h"

#include <gtest/gtest.h>

namespace {

using namespace event_modifiers;

// Single-flag rows catch a test that reads the wrong key, combined rows show that one held key
// does not hide another, and the keypad flag must match none.
TEST(EventModifiersTest, EachTestSeesItsKeyOnly) {
  const struct {
    Qt::KeyboardModifiers modifiers;
    bool command, shift, control, option;
  } rows[] = {
      {Qt::NoModifier, false, false, false, false},
      {Qt::ControlModifier, true, false, false, false},
      {Qt::ShiftModifier, false, true, false, false},
      {Qt::MetaModifier, false, false, true, false},
      {Qt::AltModifier, false, false, false, true},
      {Qt::ControlModifier | Qt::AltModifier, true, false, false, true},
      {Qt::ShiftModifier | Qt::MetaModifier | Qt::KeypadModifier, false, true, true, false},
      {Qt::KeypadModifier, false, false, false, false},
  };
  for (const auto& row : rows) {
    // Adds the row's flags to a failure message.
    SCOPED_TRACE(row.modifiers.toInt());
    EXPECT_EQ(isCommandDown(row.modifiers), row.command);
    EXPECT_EQ(isShiftDown(row.modifiers), row.shift);
    EXPECT_EQ(isControlDown(row.modifiers), row.control);
    EXPECT_EQ(isOptionDown(row.modifiers), row.option);
  }
}

}  // namespace
