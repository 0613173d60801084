/*
 * Checks that a label set up with the opposite of each plain property loses them all and keeps its
 * text.
 */
#include "JVBasicService/NSTextField.h"

#include <gtest/gtest.h>

namespace {

TEST(NSTextFieldTest, MakeLabelLeavesAPlainClearLabel) {
  QLabel label("Title");
  // These settings differ from the expected result, so the checks cannot pass on a label's
  // defaults.
  label.setFrameShape(QFrame::Box);
  label.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextEditable);
  label.setAutoFillBackground(true);
  label.setFocusPolicy(Qt::StrongFocus);

  NSTextField::makeLabel(&label);
  EXPECT_EQ(label.textInteractionFlags(), Qt::NoTextInteraction);
  EXPECT_EQ(label.frameShape(), QFrame::NoFrame);
  EXPECT_FALSE(label.autoFillBackground());
  EXPECT_EQ(label.focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(label.palette().color(QPalette::Window).alpha(), 0);
  EXPECT_EQ(label.text(), "Title");
}

}  // namespace
