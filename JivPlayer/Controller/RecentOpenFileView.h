// One row of the start page's recent-file container: a rounded strip that
// opens a recent file or URL when clicked (kinds 0 and 1; kind 0 without a
// target offers the local-file chooser), shows a line of text (kind 2), or
// holds a field into which the user types a URL or search text (kind 3).
// A row knows its kind, its target and its looks; it posts the player's
// open request, with its dictionary as the notification's object, or asks
// the main window controller.
//
// Main thread only.
#pragma once

#include <QColor>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>
#include <optional>

#include "View/HoverButton.h"

enum class recentViewType : int {
  openLocalRow = 0,
  lastPlayedRow = 1,
  textRow = 2,
  urlInputRow = 3
};
std::optional<recentViewType> recentViewTypeFromRawValue(int rawValue);

class RecentOpenFileView : public QWidget {
 public:
  // The only way to make a row: its frame and its kind.
  RecentOpenFileView(const QRect& frame, recentViewType type, QWidget* parent = nullptr);

  const recentViewType viewtype;
  std::optional<QString> urlString;
  std::optional<QColor> hoverBgColor;
  QColor normalTextColor;
  QColor hoverTextColor;

  QLabel* textfield();
  QLabel* timefield();
  QLabel* openKeyLabel();
  QLabel* iconImageView();
  QLineEdit* editField();
  JVHoverButton* vorlButton();

  QColor normalBackgroudColor() const { return normalBackgroudColor_; }
  // Also paints the row's background.
  void setNormalBackgroudColor(const QColor& color);
  // The background the row shows now (transparent for none).
  QColor shownBackground() const { return background_; }

  void updateTheme();
  // Hands the input field's text to the main window (kind 3).
  void parseEditValue();

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void setBackground(const QColor& color);
  QLabel* label(QLabel*& slot, const char* name);

  QColor normalBackgroudColor_;
  QColor background_ = Qt::transparent;
  QLabel* textfield_ = nullptr;
  QLabel* timefield_ = nullptr;
  QLabel* openKeyLabel_ = nullptr;
  QLabel* iconImageView_ = nullptr;
  QLineEdit* editField_ = nullptr;
  JVHoverButton* vorlButton_ = nullptr;
};
