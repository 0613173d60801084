/*
 * Paints a translucent entry field under Qt's own text drawing and routes the clipboard keys to
 * it. Such a key arrives first as a shortcut query in event(), which claims it, and then as a key
 * press, which TextFieldKeys carries out. Two helpers stand apart from the field: a hint label
 * that a scheduler removes again, and a number parser that does not depend on the system's locale.
 */
#include "View/FlatTextField.h"

#include <QEnterEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace {
const QColor kBorder = QColor::fromRgbF(1, 1, 1, 0.15);
const QColor kHoverBorder = QColor::fromRgbF(1, 1, 1, 0.5);
}  // namespace

FlatTextField::FlatTextField(QWidget* parent) : QLineEdit(parent), border_(kBorder) {
  setFrame(false);
  setAlignment(Qt::AlignCenter);
  setAttribute(Qt::WA_MacShowFocusRect, false);
  setAttribute(Qt::WA_Hover);
  setEnabled(true);
  // The field paints its own translucent panel and border.
  setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
}

void FlatTextField::pointerEntered() {
  // A disabled field ignores the pointer in both directions and keeps the border it had.
  if (!isEnabled()) return;
  border_ = kHoverBorder;
  update();
}

void FlatTextField::pointerExited() {
  if (!isEnabled()) return;
  border_ = kBorder;
  update();
}

void FlatTextField::enterEvent(QEnterEvent* event) {
  pointerEntered();
  QLineEdit::enterEvent(event);
}

void FlatTextField::leaveEvent(QEvent* event) {
  pointerExited();
  QLineEdit::leaveEvent(event);
}

void FlatTextField::paintEvent(QPaintEvent* event) {
  {
    // The inner block ends this painter before the base class opens its own, since a widget can
    // have only one active painter at a time.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // A 1-wide pen is centred on its path, so the half-point inset keeps the whole stroke inside
    // the widget.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    p.fillPath(shape, QColor::fromRgbF(1, 1, 1, 0.15));
    p.strokePath(shape, QPen(border_, 1));
  }
  QLineEdit::paintEvent(event);
}

bool FlatTextField::event(QEvent* event) {
  // The clipboard keys are the field's own: claim them before any window
  // shortcut does.
  if (event->type() == QEvent::ShortcutOverride) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Combinations with Shift are not claimed here and go to the base class.
    if (key->modifiers().testFlag(Qt::ControlModifier) &&
        !key->modifiers().testFlag(Qt::ShiftModifier) &&
        (key->key() == Qt::Key_X || key->key() == Qt::Key_C || key->key() == Qt::Key_V ||
         key->key() == Qt::Key_A)) {
      // Accepting the override makes Qt deliver the combination as an ordinary key press instead
      // of triggering a shortcut.
      event->accept();
      return true;
    }
  }
  return QLineEdit::event(event);
}

void FlatTextField::keyPressEvent(QKeyEvent* event) {
  if (TextFieldKeys::performKeyEquivalent(this, event)) return event->accept();
  QLineEdit::keyPressEvent(event);
}

// Centres the line, then adds 2 to y: a title rectangle at y = 0 and 30 high with a 16 high line
// gives 7 + 2 = 9.
QRectF FlatTextFieldCell::centredTextRect(const QRectF& title, double lineHeight) {
  return QRectF(title.x(), title.y() + (title.height() - lineHeight) * 0.5 + 2, title.width(),
                lineHeight);
}

bool TextFieldKeys::performKeyEquivalent(QLineEdit* field, QKeyEvent* event) {
  if (!event->modifiers().testFlag(Qt::ControlModifier)) return false;
  // The characters without modifiers: Shift makes them capitals, which
  // match nothing.
  if (event->key() < Qt::Key_A || event->key() > Qt::Key_Z) return false;
  // Qt's letter keys are consecutive, so the distance from Key_A gives the letter: Key_C is 2
  // further on, which makes 'c'.
  QChar c = QChar(u'a' + (event->key() - Qt::Key_A));
  if (event->modifiers().testFlag(Qt::ShiftModifier)) c = c.toUpper();
  if (c == u'x') {
    field->cut();
  } else if (c == u'c') {
    field->copy();
  } else if (c == u'v') {
    field->paste();
  } else if (c == u'a') {
    field->selectAll();
  } else {
    return false;
  }
  return true;
}

QLabel* TipLabel::showTipLabel(QWidget* field, const QString& text, jv::rx::Scheduler& scheduler) {
  QWidget* superview = field->parentWidget();
  auto* label = new QLabel(text, superview);
  label->setObjectName(QStringLiteral("tipLabel"));
  label->setStyleSheet(
      QStringLiteral("QLabel { border: 1px solid %1; }")
          .arg(field->palette().color(QPalette::PlaceholderText).name(QColor::HexArgb)));
  label->resize(100, 30);
  // The label must have its final size before it is placed, because the position is counted back
  // from its width and height. For a field at (50, 40), 200 wide, a 60 by 20 label goes to (190,
  // 15).
  label->adjustSize();
  // Right edge on the field's, 5 points above it.
  const QRect f = field->geometry();
  label->move(f.x() + f.width() - label->width(), f.y() - 5 - label->height());
  // Without a parent the label would open as a window of its own, so it stays hidden.
  if (superview) {
    label->raise();
    label->show();
  }
  // If the parent goes first it deletes the label too; the guarded pointer is then null and the
  // timer does nothing. Callers must not use the returned pointer once the delay has passed.
  QPointer<QLabel> guarded(label);
  scheduler.schedule(kShowMs, [guarded] {
    if (guarded) delete guarded.data();
  });
  return label;
}

const QLocale& inputNumberFormatter() {
  static const QLocale formatter = QLocale::c();
  return formatter;
}

std::optional<double> parseInputNumber(const QString& text) {
  bool ok = false;
  // The flag tells a typed "0" from text that is no number, as both give the value 0; empty text
  // yields no value.
  const double value = inputNumberFormatter().toDouble(text, &ok);
  if (!ok) return std::nullopt;
  return value;
}
