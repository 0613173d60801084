// A borderless push button with a normal and a hover look (title colour and
// font, background, border, image), whose click is a closure run on press.
// Target and clicked() are never used: the closure is the only action.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPushButton>
#include <functional>
#include <optional>

class JVHoverButton : public QPushButton {
 public:
  enum class State { normal = 0, hover = 1, selected = 2 };

  explicit JVHoverButton(QWidget* parent = nullptr);

  QColor textColor = Qt::transparent;
  QColor backColor = Qt::transparent;
  QColor backHoverColor = Qt::transparent;
  QFont textFont;
  QImage normalImage;
  QImage hoverImage;
  double cornerRadius = 4;  // 0: no layer, so no background and no border
  double borderWidth = 0;
  QColor borderColor = Qt::transparent;
  QColor borderHoverColor = Qt::transparent;
  State buttonState = State::normal;
  std::function<void()> buttonAction;

  // Stores each colour and the font, or its default when absent, then shows
  // the look of the current state.
  void renderWithTextColor(std::optional<QColor> textColor, std::optional<QFont> textFont,
                           std::optional<QColor> backColor, std::optional<QColor> backHoverColor,
                           std::optional<QColor> borderColor,
                           std::optional<QColor> borderHoverColor);
  void updateAppearance(bool hover);

  // What the last updateAppearance() shows.
  bool showsHoverLook() const { return hover_; }
  QColor shownBackground() const;
  QColor shownBorder() const;
  const QImage& shownImage() const { return hover_ ? hoverImage : normalImage; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool hover_ = false;
};
