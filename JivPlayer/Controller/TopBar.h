// The bar along the video's top edge: the window keeps the desktop's own
// decorations (close, minimise and zoom stay the system's), and what sits
// in a custom title bar elsewhere lives here instead: the title text and
// the title-bar tools (`titleToolbarView`). It is painted in the theme's
// title-bar colour for the state the window gives it (open media or not)
// and shows and hides with the control bars.
//
// The rules (title width, play image, appearance) are plain functions; the
// widget only applies them.
#pragma once

#include <QLabel>
#include <QWidget>
#include <optional>

namespace topbar {

// The title text's width: up to the tools with a 30-point gap, or to the
// window's right edge when the tools are hidden.
double titleWidth(double windowWidth, double titleX, double toolbarWidth, bool toolbarHidden);
// The play button's theme image: 9 (pause) while playing, 10 (play) otherwise.
int playerButtonImage(qint64 engineState);
// The window's palette for the application theme's raw value: dark for 0,
// light for 1; none (the palette stays) for any other.
std::optional<bool> darkPalette(int appThemeRawValue);

}  // namespace topbar

class TopBar : public QWidget {
 public:
  static constexpr int kHeight = 48;
  static constexpr int kTitleX = 12;

  explicit TopBar(QWidget* parent = nullptr);

  // Takes the title-bar tools into the bar.
  void adoptToolbar(QWidget* toolbar);
  void setTitle(const QString& title);
  // The bar's colour: theme colour 2 in show state `state` (1 while a
  // media is open).
  void changeTitleBarColor(int state);
  // Spans `width` at the window's top and fits the title to the tools.
  void updateTitleTextFieldFrame(int width);
  QColor color() const { return color_; }

  QLabel* titleTextField;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QWidget* toolbar_ = nullptr;
  QColor color_;
  int state_ = 0;
};
