// The player's text-entry controls: the flat entry field (borderless,
// centred, translucent, with a thin rounded border that brightens under the
// pointer), its vertically centred text rectangle, the one-second hint
// label next to a field, the clipboard keys and the shared number parser.
#pragma once

#include <QColor>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <optional>

#include "platform/reactive/Scheduler.h"

class QKeyEvent;

class FlatTextField : public QLineEdit {
 public:
  explicit FlatTextField(QWidget* parent = nullptr);
  QColor borderColor() const { return border_; }
  // What the pointer does to the border, for an enabled field only.
  void pointerEntered();
  void pointerExited();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;

 private:
  QColor border_;
};

struct FlatTextFieldCell {
  // The text rectangle in a cell whose title rectangle is `title` and whose
  // one line is `lineHeight` high: the same for drawing and editing, so the
  // text does not jump when editing starts (bottom-left coordinates).
  static QRectF centredTextRect(const QRectF& title, double lineHeight);
};

struct TextFieldKeys {
  // Ctrl with the unshifted characters x, c, v or a cuts, copies, pastes or
  // selects all in `field` and answers true; any other key answers false
  // and is left to the field's own handling.
  static bool performKeyEquivalent(QLineEdit* field, QKeyEvent* event);
};

struct TipLabel {
  static constexpr qint64 kShowMs = 1000;
  // Shows `text` in a bordered label whose right edge lines up with the
  // field's, 5 points above it, and removes it one second after this call.
  // A field without a parent gets no visible hint.
  static QLabel* showTipLabel(QWidget* field, const QString& text, jv::rx::Scheduler& scheduler);
};

// The number parser with which the panels read typed offsets: the C
// locale's, one for the process.
const QLocale& inputNumberFormatter();
std::optional<double> parseInputNumber(const QString& text);
