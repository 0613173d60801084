// The player's flat push button: a rounded background whose colour changes
// while pressed (and, with isHoverEnabled, while the pointer is over it), a
// centred state icon drawn at its own size above a centred one-line title.
// It knows nothing of themes: it shows what its owner last gave it. The
// click goes out on release, wherever the pointer then is, to the target's
// action, and only when both are set.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <functional>

class FlatButton : public QWidget {
 public:
  explicit FlatButton(QWidget* parent = nullptr);

  // Owners set these; the setters re-apply the look at once.
  void setTitle(const QString& title);
  QString title() const { return title_; }
  void setTitleColor(const QColor& color);
  QColor titleColor() const { return titleColor_; }
  void setImage(const QImage& image);
  void setAlternateImage(const QImage& image);
  void setHoverImage(const QImage& image);
  void setCornerRadius(double radius);
  double cornerRadius() const { return cornerRadius_; }
  void setBackgroundColor(const QColor& color);
  void setActiveBackgroundColor(const QColor& color);
  bool isHoverEnabled = false;
  static inline const QString fontFamily = QStringLiteral("PingFangSC-Regular");

  // Target-action: `action` is called with the button when `target` lives.
  void setTarget(QObject* target, std::function<void(FlatButton*)> action);

  // The state and what it shows.
  bool pressed() const { return pressed_; }
  bool mouseInside() const { return mouseInside_; }
  QImage shownIcon() const;
  QColor shownBackground() const;
  double shownOpacity() const { return isEnabled() ? 1.0 : 0.6; }
  // The title's font: fontFamily (else the widget's own) at 13 px.
  QFont titleFont() const;

  // Tests of the pointer without a window system: what the handlers do.
  void pointerEntered();
  void pointerExited();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QString title_;
  QColor titleColor_;
  QImage image_, alternateImage_, hoverImage_;
  double cornerRadius_ = 4;
  QColor backgroundColor_ = Qt::transparent;
  QColor activeBackgroundColor_ = Qt::transparent;
  bool pressed_ = false;
  bool mouseInside_ = false;
  QPointer<QObject> target_;
  bool hasTarget_ = false;
  std::function<void(FlatButton*)> action_;
};
