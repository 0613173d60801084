/*
 * Switches off a label's interaction, frame, background and focus; the palette is changed as a
 * copy and set back.
 */
#include "JVBasicService/NSTextField.h"

void NSTextField::makeLabel(QLabel* label) {
  label->setTextInteractionFlags(Qt::NoTextInteraction);
  label->setFrameShape(QFrame::NoFrame);
  label->setAutoFillBackground(false);
  label->setFocusPolicy(Qt::NoFocus);
  QPalette palette = label->palette();
  palette.setColor(QPalette::Window, Qt::transparent);
  label->setPalette(palette);
}
