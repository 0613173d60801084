// The playback-error overlay over the video: title, description, a close
// button and, for errors that may pass, a retry button.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <optional>

class PlayerErrorView : public QWidget {
 public:
  explicit PlayerErrorView(QWidget* parent = nullptr);

  void show(std::optional<qint64> errorId, bool isVideo);
  void retryAction();
  void hideView() { hide(); }

  std::function<void()> retryCallback;
  QLabel* titleLabel;
  QLabel* descLabel;
  QPushButton* closeButton;
  QPushButton* retryButton;
};
