// The settings panel's video tab: the five picture sliders with a reset
// button, the picture-ratio pop-up, quarter turns and mirroring. Its
// decisions are VideoTabModel's; this widget shows them, forwards the
// user's actions and keeps the rotate and ratio controls enabled only for a
// flat picture ("PanoramaModeChange", "JIVPLAYER_PLAY_START").
//
// Main thread only.
#pragma once

#include <QWidget>
#include <array>

#include "Setting/VideoTabModel.h"
#include "platform/NotificationCenter.h"
#include "platform/reactive/Scheduler.h"

class EqualizerControl;
class FlatComboBox;
class QLabel;
class QPushButton;

class VideoViewController : public QWidget {
 public:
  // `scheduler` runs the sliders' reset animation.
  explicit VideoViewController(
      QWidget* parent = nullptr, VideoTabModel::Hooks hooks = {},
      jv::rx::Scheduler& scheduler = jv::rx::MainThreadScheduler::instance());
  ~VideoViewController() override;

  // The pop-up's entry `index` is shown and applied; outside 0...8 nothing.
  void changeRatioByIndex(int index);
  // 0 rotate left, 1 rotate right (as the buttons), 2 and 3 mirror
  // left-right and top-bottom; anything else does nothing.
  void rotateOrFlip(int kind);
  // The pop-up's selected entry; 0 when none.
  int currentRatioIndex() const;
  void resetSliders();
  void updateEnable();
  // The main window's renderer switch ended: the ratio is applied again
  // when exactly one entry matches the stored one.
  void rendererSwitchEnded();
  void applyLanguage();
  // 0 dark, 1 light.
  void applyTheme(int theme);

  VideoTabModel& model() { return model_; }
  EqualizerControl* slider(int i) const { return sliders_[i]; }
  QLabel* sliderValueLabel(int i) const { return values_[i]; }
  FlatComboBox* ratioCombox() const { return ratioCombox_; }
  QPushButton* resetButton() const { return resetButton_; }
  QPushButton* leftRotateButton() const { return buttons_[0]; }
  QPushButton* rightRotateButton() const { return buttons_[1]; }
  QPushButton* horizontalFlipButton() const { return buttons_[2]; }
  QPushButton* verticalFlipButton() const { return buttons_[3]; }

 private:
  void showValue(int i);

  VideoTabModel model_;
  std::array<QLabel*, 5> titles_{};
  std::array<EqualizerControl*, 5> sliders_{};
  std::array<QLabel*, 5> values_{};
  QLabel* ratioTitle_ = nullptr;
  QLabel* rotateTitle_ = nullptr;
  QPushButton* resetButton_ = nullptr;
  FlatComboBox* ratioCombox_ = nullptr;
  std::array<QPushButton*, 4> buttons_{};
  std::vector<jv::NotificationCenter::Token> tokens_;
};
