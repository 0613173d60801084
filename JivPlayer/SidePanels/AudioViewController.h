// The settings panel's audio tab: the list of the open media's audio
// tracks (a pick makes one current) and the audio offset, as a brick bar
// and a text field. Its decisions are AudioTabModel's; this widget shows
// them and forwards the user's actions. The surround-sound switch stays
// hidden.
//
// Main thread only.
#pragma once

#include <QWidget>
#include <functional>

#include "Audio/AudioTabModel.h"

class AdjustmentBrickControl;
class FlatTextField;
class QLabel;
class QListWidget;

class AudioViewController : public QWidget {
 public:
  explicit AudioViewController(QWidget* parent = nullptr, AudioTabModel::Hooks hooks = {});

  void resetAudioTracks();
  void reloadAudioTracks();
  // Reads the texts again (the language changed).
  void applyLanguage();
  // 0 dark, 1 light: the check mark and the offset bar.
  void applyTheme(int theme);

  AudioTabModel& model() { return model_; }
  QListWidget* tableView() const { return tableView_; }
  AdjustmentBrickControl* offsetAdjustmentControl() const { return offsetControl_; }
  FlatTextField* offsetTimeTextField() const { return offsetField_; }
  QLabel* selectLabel() const { return selectLabel_; }
  QLabel* offsetLabel() const { return offsetLabel_; }
  // The hint shown last beside the offset field ("" when none).
  QString lastHint() const { return lastHint_; }

 private:
  void reloadRows();
  int theme_ = 0;
  void updateOffsetControls();
  void offsetTextChanged(bool ended);

  AudioTabModel model_;
  QLabel* selectLabel_ = nullptr;
  QListWidget* tableView_ = nullptr;
  QLabel* offsetLabel_ = nullptr;
  AdjustmentBrickControl* offsetControl_ = nullptr;
  FlatTextField* offsetField_ = nullptr;
  QWidget* surroundSoundView_ = nullptr;
  QString lastHint_;
};
