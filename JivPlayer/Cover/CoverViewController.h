// The cover screen of subtitle cover mode: a transparent overlay over the
// whole window holding the box editor (CropView) and, on top of it, the
// confirm bar (CoverControlController) whose two buttons fix the box or
// drop it. The main window owns the mode; the screen reaches it through
// CoverHost.
//
// Main thread only.
#pragma once

#include <QRectF>
#include <QSizeF>
#include <QWidget>
#include <functional>

class CropView;
class QLabel;
class QPushButton;

struct CoverHost {
  // The main window's size, and the player view's frame in it (y upwards
  // from the bottom).
  std::function<QSizeF()> windowSize;
  std::function<QRectF()> playerViewFrame;
  std::function<void()> exitSubtitleCoverMode;
  std::function<void()> doSelectRectCover;
  // The statistics event of the subtitle cover, with its value.
  std::function<void(const QString& value)> subtitleCoverClick;
};

class CoverControlController : public QWidget {
 public:
  explicit CoverControlController(QWidget* parent = nullptr);
  std::function<void()> clickOk;
  std::function<void()> clickCancel;
  void applyLanguage();
  QPushButton* okButton() const { return ok_; }
  QPushButton* cancelButton() const { return cancel_; }

 private:
  QLabel* guide_;
  QPushButton* ok_;
  QPushButton* cancel_;
};

class CoverViewController : public QWidget {
 public:
  CoverViewController(CoverHost host, QWidget* parent = nullptr);

  CropView* cropview() const { return cropview_; }
  CoverControlController* controlViewController() const { return control_; }
  QWidget* controlBgView() const { return controlBgView_; }

  // The crop view's reference size and video rectangle.
  void initRect(double width, double height, const QRectF& rect);
  // The window changed size: the box follows the player view's new frame.
  void windowResize();
  // The confirm bar's actions.
  void clickOk();
  void clickCancel();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void addCropView();
  void addControlView();
  void placeControlView();

  CoverHost host_;
  CropView* cropview_ = nullptr;
  QWidget* controlBgView_ = nullptr;
  CoverControlController* control_ = nullptr;
};
