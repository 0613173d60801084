// Views that show the player's named pictures (NamedImage) in the cast
// panels. Each records the name it shows as its "imageName" property, so
// that tests read what is shown without comparing pixels.
//
// CastPictureLabel: a label whose picture is drawn stretched over its whole
// area, below its text (cards, bubbles, backgrounds).
// CastPictureButton: a flat button that draws its background picture
// stretched, then its icon at the icon's own size and its title, centred
// side by side, in its title colour (underlined on request).
#pragma once

#include <QColor>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <functional>

namespace cast_picture {
// The picture's name as last shown ("" for none).
QString nameOf(const QWidget* view);
// Shows the named picture on `label` scaled into it (none for "").
void setLabelPicture(QLabel* label, const QString& name);
// Calls `apply` on each "ThemeChangedNotification" while `view` lives.
void observeTheme(QWidget* view, std::function<void()> apply);
// Sets the colour of a label's or button's text.
void setTextColor(QWidget* view, const QColor& color);
}  // namespace cast_picture

class CastPictureLabel : public QLabel {
 public:
  explicit CastPictureLabel(QWidget* parent = nullptr);
  void setPicture(const QString& name);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage picture_;
};

class CastPictureButton : public QPushButton {
 public:
  explicit CastPictureButton(const QString& title = QString(), QWidget* parent = nullptr);
  void setBackgroundPicture(const QString& name);
  void setIconPicture(const QString& name);
  void setTitleColor(const QColor& color);
  void setUnderline(bool underline);
  QColor titleColor() const { return titleColor_; }
  bool underline() const { return underline_; }
  QString backgroundPicture() const { return backgroundName_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString backgroundName_;
  QImage background_, icon_;
  QColor titleColor_ = Qt::white;
  bool underline_ = false;
};
