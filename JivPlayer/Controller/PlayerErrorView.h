// The playback-error overlay over the video: an error icon, a semibold title
// with the error number, a description, a close button in the top-right
// corner and a retry button, on a translucent rounded panel 640 points
// wide. It follows theme changes by itself; the owner calls
// onLanguageChange() when the language changes.
#pragma once

#include <QLabel>
#include <QWidget>
#include <functional>
#include <optional>

#include "View/HoverButton.h"
#include "platform/NotificationCenter.h"

class PlayerErrorView : public QWidget {
 public:
  static constexpr double kWidth = 640;

  explicit PlayerErrorView(QWidget* parent = nullptr);
  ~PlayerErrorView() override;

  // Shows the error's title, description and retry button and stays until
  // a button or the owner hides it.
  void show(std::optional<qint64> errorId, bool isVideo);
  // Runs the retry closure, if any, then hides the overlay.
  void retryAction();
  void hideView();
  void onThemeChange();
  void onLanguageChange();

  // The frames of the parts in a view `width` wide, top-left coordinates,
  // and the overlay's height that the chain gives.
  struct Layout {
    QRectF icon, title, desc, close, retry;
    double height;
  };
  static Layout layout(double width);

  std::function<void()> retryCallback;
  QLabel* iconImageView;
  QLabel* titleLabel;
  QLabel* descLabel;
  JVHoverButton* closeButton;
  JVHoverButton* retryButton;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void layoutParts();
  jv::NotificationCenter::Token themeToken_ = 0;
};
