// The loading view over the player: a text label and a painted spinner,
// shown and hidden together.
#pragma once

#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

class Spinner : public QWidget {
 public:
  explicit Spinner(QWidget* parent = nullptr);
  void startAnimation();
  void stopAnimation();
  bool isAnimating() const { return timer_.isActive(); }
  int startCount() const { return starts_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QTimer timer_;
  int angle_ = 0;
  int starts_ = 0;
};

class LoadingView : public QWidget {
 public:
  explicit LoadingView(QWidget* parent = nullptr);

  // Shows `text`, or the buffering text of loadingPercent without one.
  void loadingShow(const std::optional<QString>& text);
  void loadingDismiss();
  void setLoadingPercent(qint64 percent);
  void refreshLoadingText();
  QString loadingText(qint64 percent) const;

  // The engine's download speed in bytes per second, as decimal text.
  std::function<QString()> downloadSpeed;
  qint64 loadingPercent = 0;
  QLabel* openLabel;
  Spinner* openbufferImageView;
};
