// The cast device list panel: its title, the refresh button and search
// indicator, the rows of the list model as cells, and the help button.
#pragma once

#include "JVBasicService/MouseTracker.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QWidget>
#include <memory>

#include "CastScreen/CastDeviceListModel.h"
#include "CastScreen/CastPictureViews.h"
#include "platform/reactive/Scheduler.h"

class CastServicesListView : public QWidget {
 public:
  CastServicesListView(std::shared_ptr<CastDeviceListModel> model, jv::rx::Scheduler& scheduler,
                       QWidget* parent = nullptr);

  // Rebuilds the cells from the model's rows.
  void reload();
  void setSearching(bool searching);
  // Title colour, header line and the themed pictures of the buttons.
  void updateTheme();

  QLabel* titleLabel = nullptr;
  CastPictureButton* askMoreButton = nullptr;  // "cast_icon_cast_help"
  CastPictureButton* refreshButton = nullptr;  // "cast_searchBtn"
  QLabel* progressIndicator = nullptr;         // turns while a search runs
  QWidget* headerLine = nullptr;
  QWidget* listView = nullptr;
  CastPictureButton* helpButton = nullptr;

 private:
  std::shared_ptr<CastDeviceListModel> model_;
  jv::rx::Scheduler& scheduler_;
  QScrollArea* scroll_ = nullptr;
  bool overRefresh_ = false;
  bool overAskMore_ = false;
  bool overHelp_ = false;

 private:
  // Last: its subscriptions end first.
  HoverWatches hovers_;
};
