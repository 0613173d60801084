// The panorama mode picker: a side panel that slides in from the window's
// right edge with the modes in a grid of two columns, an icon over each
// name. The current mode is framed, the cell under the mouse framed thinly;
// a press switches the mode through `selectPanorama`. The entries and looks
// are PanoramaPicker's; this panel draws them.
//
// Main thread only.
#pragma once

#include <QLabel>
#include <QWidget>
#include <vector>

#include "Panorama/PanoramaPicker.h"
#include "platform/NotificationCenter.h"

class PanoramaItemBgView;

class PanoramaListViewController : public QWidget {
 public:
  explicit PanoramaListViewController(QWidget* parent = nullptr);
  ~PanoramaListViewController() override;

  static constexpr int kWidth = 244;  // 20 + 2 x 102 + 20
  static constexpr QSize kItemSize{102, 100};

  // Rebuilds the entries from the stored mode and redraws the grid.
  void initData();
  // Frames the cell of the engine number `mode`.
  void showSelection(VRMode mode);
  // Colours and a fresh initData.
  void themeChangedNotify();
  void enterFullScreen();
  void exitFullScreen();
  void setSelectPanorama(std::function<void(VRMode)> handler) {
    picker.selectPanorama = std::move(handler);
  }

  PanoramaPicker picker;
  QLabel* titleLabel;
  QWidget* horizonalLine;
  std::vector<PanoramaItemBgView*> cells;

  // Draws the cells in the picker's looks.
  void refreshCells();

 private:
  void placeTitle(int top);
  jv::NotificationCenter::Token themeToken_ = 0;
};

// One cell: the mode's picture over its name; reports the mouse to the
// panel. The placeholder cell (no name) ignores presses.
class PanoramaItemBgView : public QWidget {
 public:
  PanoramaItemBgView(int index, PanoramaListViewController& panel, QWidget* parent);
  // Shows `model` in look `look` (PanoramaPicker::Look).
  void show(const PanoramaModel& model, int look);
  QLabel* iconImageView;
  QLabel* nameLabel;
  int look = 0;

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  int index_;
  PanoramaListViewController& panel_;
};
