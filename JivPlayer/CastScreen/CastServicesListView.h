// The cast device list panel: its title, the refresh button and search
// indicator, the rows of the list model as cells, and the help button.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QWidget>
#include <memory>

#include "CastScreen/CastDeviceListModel.h"
#include "platform/reactive/Scheduler.h"

class CastServicesListView : public QWidget {
 public:
  CastServicesListView(std::shared_ptr<CastDeviceListModel> model, jv::rx::Scheduler& scheduler,
                       QWidget* parent = nullptr);

  // Rebuilds the cells from the model's rows.
  void reload();
  void setSearching(bool searching);

  QLabel* titleLabel = nullptr;
  QPushButton* refreshButton = nullptr;
  QLabel* progressIndicator = nullptr;
  QWidget* listView = nullptr;
  QPushButton* helpButton = nullptr;

 private:
  std::shared_ptr<CastDeviceListModel> model_;
  jv::rx::Scheduler& scheduler_;
  QScrollArea* scroll_ = nullptr;
};
