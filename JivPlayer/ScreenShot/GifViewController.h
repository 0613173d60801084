// The animated-image capture panel: a small rounded panel that slides up from
// the bottom of the main window's content. Its widgets only show what
// GifCapture decides and hand it the presses: the size button with its
// list, the recorded seconds, the capture, share and close buttons, the
// making and saved notices over the video, and the preview of the made file
// over the player view.
//
// Main thread only.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSlider>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "ScreenShot/ApngImageView.h"
#include "ScreenShot/GifCapture.h"
#include "ScreenShot/PopOverViewController.h"
#include "View/ControlWidgets.h"
#include "platform/NotificationCenter.h"

class QMovie;
class CaptureShare;

class GifViewController : public QWidget, public GifCaptureView {
 public:
  // `content` is the window's content view that the panel, its notices and
  // the preview lie in; `playerFrame` gives the player view's frame there.
  GifViewController(QWidget* content, GifCaptureHost& host, jv::rx::Scheduler& scheduler,
                    std::function<QRect()> playerFrame, CaptureShare& share);
  ~GifViewController() override;

  GifCapture& capture() { return *capture_; }
  // The panel's place for the content's width (its bottom edge at
  // coordinatesY above the content's bottom) and its notices'.
  void resizeGifView();
  // The bottom edge's distance from the content's bottom: -80 hidden, 20 shown.
  double coordinatesY = -80;
  bool isShownInWindow() const { return coordinatesY > 0; }
  // The window's content changed size (the window lays itself out again).
  std::function<void()> contentResized;

  // ---- GifCaptureView.
  void setCaptureImage(int image) override;
  void setCaptureEnabled(bool enabled) override;
  bool captureEnabled() const override;
  void setShareEnabled(bool enabled) override;
  void setCloseEnabled(bool enabled) override;
  void setRatioArrow(int image, int state) override;
  QString ratioTitle() const override;
  void setRatioTitle(const QString& title, int state) override;
  void setDownloadTitle(bool available) override;
  void setTimeLabel(const QString& text) override;
  void setTimeSlider(double seconds) override;
  void setProgressShown(bool shown) override;
  void setTipShown(bool shown) override;
  void showGifPreview(const QString& path) override;
  bool showApngPreview(const QString& path, const QSizeF& imageSize) override;
  void clearPreview() override;
  bool popoverShown() const override;
  void showPopover() override;
  void closePopover() override;
  void setSizeList(const QStringList& entries, const QString& current) override;
  void markSelectedSize(const QString& title) override;
  void slide(bool in, std::function<void()> done) override;
  void applyTheme() override;
  void showShareMenu(const QString& path) override;
  void trace(const QString& line) override;

  // Outlets.
  QJNSZMButton* screenShotButton;
  QJNSZMButton* shareButton;
  QJNSZMButton* closeButton;
  QPushButton* downloadButton;
  QPushButton* ratioButton;
  QSlider* timeSlider;
  QLabel* timeLabel;
  QLabel* titleTextField;
  std::vector<QLabel*> secondMarks;
  QWidget* textTipView;
  QWidget* progressView;
  QLabel* saveTextField;
  QLabel* makeGifTextField;
  QProgressBar* progressIndicator;  // the spinner
  QWidget* previewBgView;
  QLabel* previewGifView;
  QPointer<ApngImageView> apngImageView;
  QWidget* popover;
  PopOverViewController* popOverController;
  // The share menu while it is open.
  QPointer<QWidget> shareMenu;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buttonNotify(const jv::Notification& note, int kind);
  void updateTexts();
  void placeNotice(QWidget* notice);

  QWidget* content_;
  std::function<QRect()> playerFrame_;
  CaptureShare& share_;
  std::unique_ptr<GifCapture> capture_;
  QMovie* movie_ = nullptr;
  QPointer<QPropertyAnimation> slideAnimation_;
  int arrowImage_ = gif_capture::imageArrowUp;
  int arrowState_ = 0;
  int titleState_ = 0;
  bool downloadAvailable_ = true;
  std::vector<jv::NotificationCenter::Token> tokens_;
};
