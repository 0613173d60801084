// The settings panel's subtitle tab: the open media's subtitle list (off,
// embedded tracks, files, cloud and online subtitles) from its view model,
// the entry the user clicks applied, one entry chosen by itself after each
// media has opened, the button that adds a subtitle file, and the controls
// of the subtitles the player draws: their position (0 top, 100 bottom),
// their size (the slider is size - 50) and their timing offset. The
// decisions are SubtitleTabModel's; position and size are kept in the
// settings file as "subtitlePositionKey" and "fontsize".
//
// Main thread only.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "SidePanels/SubtitleTabModel.h"
#include "Subtitle/SubtitleVM.h"
#include "platform/reactive/Reactive.h"

class AdjustmentBrickControl;
class EqualizerControl;
class FlatTextField;
class QLabel;
class QListWidget;
class FlatButton;

class SubtitleTabPage : public QWidget {
 public:
  explicit SubtitleTabPage(QWidget* parent = nullptr);
  ~SubtitleTabPage() override;

  // Asks the user for a file (the add button); set by the panel.
  std::function<void()> openSubtitleFile;
  // The on-video tip of an application's result; the window's by default.
  std::function<void(const QString& text)> showResultTip;
  // Whether the open media is audio only; the player core's by default.
  std::function<bool()> isMusic;
  // The tip next to the offset field; TipLabel's by default.
  std::function<void(const QString& text)> showTipLabel;

  // A media opened: the tab starts over at once and loads its list (the
  // local files beside the media and the online lookup) through `defer`,
  // which runs it later (the media's first picture shown) or at once; none
  // given: at once. A newer start drops a load still deferred.
  void beginHandleSubtitle(const std::function<void(std::function<void()>)>& defer = {});
  // A file opened or dropped: listed, selected and applied.
  void applySubtitleWithLocalPath(const QString& path);
  // The panel came up: its list goes to the usage statistics.
  void reportSubtitleSidebarShow() const;
  void applyLanguage();
  void applyTheme(int theme);
  // The panel's popover closed: the position is saved.
  void popoverDidClose();

  SubtitleVM& vm() { return *vm_; }
  SubtitleTabModel& model() { return model_; }
  FlatButton* addSubtitleBtn() const { return addSubtitleBtn_; }
  QListWidget* tableView() const { return tableView_; }
  EqualizerControl* positionSlider() const { return positionSlider_; }
  EqualizerControl* sizeSlider() const { return sizeSlider_; }
  AdjustmentBrickControl* offsetControl() const { return offsetControl_; }
  FlatTextField* offsetField() const { return offsetField_; }
  // The file added last; empty when none since the media opened.
  QString currentFile() const { return currentFile_; }
  // Shows the list again: rows, height and the controls' enabled state.
  void refreshList();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void build();
  void restoreSettings();
  void setControlsEnabled(bool enabled);
  void selectDefaultSubtitle();
  void rowClicked(int row);
  void paintSelection();
  void positionChanged(double value);
  void sizeChanged(double value);
  void resetSubtitlePostion(bool top);
  void resetFontSize(bool big);
  void offsetTextChanged(bool ended);
  void subtitleApplied(const Subtitle& subtitle, bool ok);

  std::unique_ptr<SubtitleVM> vm_;
  SubtitleTabModel model_;
  std::shared_ptr<SubtitleTabPage*> self_;
  quint64 starts_ = 0;  // the play starts begun, for a deferred load
  std::vector<jv::rx::Disposable> disposeBag_;
  QString currentFile_;
  int theme_ = 0;

  QLabel* selectSubtitleLabel_ = nullptr;
  QListWidget* tableView_ = nullptr;
  FlatButton* addSubtitleBtn_ = nullptr;
  QLabel* subtitlePositionLabel_ = nullptr;
  FlatButton* subtitleTopButton_ = nullptr;
  FlatButton* subtitleBottomButton_ = nullptr;
  EqualizerControl* positionSlider_ = nullptr;
  QLabel* subtitleFontLabel_ = nullptr;
  FlatButton* subtitleSmallButton_ = nullptr;
  FlatButton* subtitleBigButton_ = nullptr;
  EqualizerControl* sizeSlider_ = nullptr;
  QLabel* subtitleSpeedLabel_ = nullptr;
  AdjustmentBrickControl* offsetControl_ = nullptr;
  FlatTextField* offsetField_ = nullptr;
};
