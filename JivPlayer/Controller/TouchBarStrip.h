// The Touch Bar shown as a strip under the control bar: one control per
// item the bar shows (the escape-key replacement, the bar's items, and the
// volume popover standing in for the system's control strip), drawn from
// the model and refreshed whenever it changes. Showing and hiding the strip
// is what puts the bar on and off screen for the model.
//
// The progress slider takes a mouse drag as one direct touch: the press is
// the touch's beginning (phase 1), moves are phase 2, the release ends it,
// and a lost grab (the strip hidden, the window deactivated) cancels it;
// either way the slider's action comes once more after the touch, with no
// finger on it.
// Images are the desktop theme's icons where it has them, else bundled.
#pragma once

#include <QFrame>
#include <QIcon>
#include <QPointer>
#include <QWidget>
#include <map>
#include <memory>

#include "TouchBar/TouchBarManager.h"

class QHBoxLayout;
class QLabel;
class QSlider;
class QToolButton;

// The progress slider of the strip.
class TouchBarSliderView : public QWidget {
 public:
  TouchBarSliderView(std::shared_ptr<TouchbarSlider> slider, QWidget* parent);
  TouchbarSlider& slider() const { return *slider_; }
  double valueAt(double x) const;
  // Ends a touch whose release will not come, as a lifted finger.
  void cancelTouch();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void finalAction();
  std::shared_ptr<TouchbarSlider> slider_;
  bool dragging_ = false;
};

// The volume popover's content: speaker, slider and level.
class TouchBarVolumePopup : public QFrame {
 public:
  TouchBarVolumePopup(std::shared_ptr<TouchBarItem> item, QWidget* parent);
  void refresh();
  QSlider* slider() const { return slider_; }
  QToolButton* speaker() const { return speaker_; }
  QLabel* level() const { return level_; }

 private:
  std::shared_ptr<TouchBarItem> item_;
  QToolButton* speaker_;
  QSlider* slider_;
  QLabel* level_;
};

class TouchBarStrip : public QWidget {
 public:
  TouchBarStrip(TouchBarManager& manager, QWidget* parent = nullptr);
  ~TouchBarStrip() override;

  // The icon for an item's image name.
  static QIcon iconFor(const QString& image);
  static QIcon lookUpIcon(const QString& image);
  // Makes the controls again for what the bar shows now.
  void rebuild();
  // Shows the model's state on the controls.
  void refresh();

  QWidget* controlFor(const QString& identifier) const;
  TouchBarSliderView* progressView() const;
  TouchBarVolumePopup* volumePopup() const { return volumePopup_; }
  void openVolumePopover();
  QSize minimumSizeHint() const override;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  TouchBarManager& manager_;
  QHBoxLayout* layout_;
  QStringList shown_;
  std::map<QString, QPointer<QWidget>> controls_;
  std::map<QString, std::shared_ptr<TouchBarItem>> items_;
  QPointer<TouchBarVolumePopup> volumePopup_;
};
