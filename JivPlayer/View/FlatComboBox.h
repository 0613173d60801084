// The flat drop-down: a rounded box that shows the current title on the
// left and an 18-wide arrow column on the right; a click opens a menu of
// `itemTitles` under the box, and choosing an item makes its title current
// and sends the control's action (the callable `action`, with the control).
//
// Owners fill `itemTitles` and call setupMenu(), set `currentTitle` and call
// applyCurrentTitle(), or select by index with selectItem(); both send the
// action too. A title that is not among the items is neither shown nor sent;
// a title listed twice is shown and sent with no selected index. The colours
// and arrow images are the owner's (the control knows no themes); by
// default the arrows are the bundled closed (white, see-through) and open
// (blue) images. A disabled box is drawn at alpha 0.85 and opens nothing.
#pragma once

#include <QColor>
#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QRectF>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class FlatComboBox : public QWidget {
 public:
  static constexpr double kArrowColumn = 18;
  static constexpr double kFontSize = 13;
  static inline const QString kMenuTitle = QStringLiteral("FlatComboBoxMenu");

  explicit FlatComboBox(QWidget* parent = nullptr);

  // ---- Looks; each setter restyles at once.
  QColor backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(const QColor& color);
  QColor arrowBackgroundColor() const { return arrowBackgroundColor_; }
  void setArrowBackgroundColor(const QColor& color);
  QColor textColor() const { return textColor_; }
  void setTextColor(const QColor& color);
  std::optional<QImage> image() const { return image_; }
  void setImage(const std::optional<QImage>& image);
  std::optional<QImage> alternateImage() const { return alternateImage_; }
  void setAlternateImage(const std::optional<QImage>& image);
  void setEnabled(bool enabled);

  // ---- State the owners read and write.
  std::optional<QStringList> itemTitles;
  bool pressed = false;  // the menu is open
  std::optional<int> selectedIndex;
  QString currentTitle;
  double cornerRadius = 4;
  double arrowLayerWidth = 18;  // the column is laid out 18 wide whatever this holds
  double fontSize = 13;         // titles use 13 whatever this holds
  QString fontFamily = QStringLiteral("PingFangSC-Regular");
  bool isSetupDone = false;
  bool mouseInside = false;
  std::function<void(FlatComboBox*)> action;

  // The one-time set-up of an interface-file control (the constructor runs
  // it: Qt has no archive step).
  void awakeFromNib();
  void updateLayers();
  void setupMenu();
  void applyCurrentTitle();
  void selectItem(int index);

  QMenu* menu() const { return menu_; }
  // What the arrow column shows now (the open image while the menu is open).
  std::optional<QImage> arrowContents() const { return arrowContents_; }
  double alphaValue() const { return isEnabled() ? 1.0 : 0.85; }
  QRectF arrowFrame() const;
  // The title's frame for a title `titleHeight` high, with y measured up
  // from the bottom edge as the layout does, and where it lies on screen.
  QRectF titleFrame(double titleHeight) const;
  QRectF titleRectOnScreen() const;
  QFont titleFont() const;
  // Where the menu's top left goes for a menu `menuWidth` wide, in the
  // control's coordinates: right edges line up for a menu at least as wide
  // as the box, left edges otherwise; 5 below the box.
  static QPointF menuOrigin(double menuWidth, double boxWidth, double boxHeight);

  // The menu opening and closing (connected to the menu's own signals).
  void menuWillOpen();
  void menuDidClose();

  static QImage builtInClosedArrow();
  static QImage builtInOpenArrow();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void handleMenuItem(const QString& title);

  QColor backgroundColor_ = QColor(255, 255, 255, 38);
  QColor arrowBackgroundColor_ = QColor(255, 255, 255, 38);
  QColor textColor_ = Qt::white;
  std::optional<QImage> image_;
  std::optional<QImage> alternateImage_;
  std::optional<QImage> arrowContents_;
  QString shownTitle_;  // the title last applied
  QPointer<QMenu> menu_;
};
