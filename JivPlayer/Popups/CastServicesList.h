// The cast-device list as far as the main window uses it: the address to
// cast, the devices found so far (the maker's TV application first, then
// the others) and a new search. Device discovery belongs to the casting
// code; until it is there `searchDevices` is empty and no device is found.
#pragma once

#include <QString>
#include <functional>
#include <vector>

#include "Popups/PopupItems.h"
#include "Popups/PopupLists.h"

class CastServicesListViewController : public CastDeviceList {
 public:
  void setPlayUrl(const QString& url, bool isLocal) override {
    playUrl = url;
    playUrlIsLocal = isLocal;
    if (playUrlChanged) playUrlChanged(url, isLocal);
  }
  bool hasDevices() const override {
    if (hasDeviceRows) return hasDeviceRows();
    return !tvAppViewModels.empty() || !otherViewModels.empty();
  }
  void researchDevices() override {
    ++searches;
    if (searchDevices) searchDevices();
  }
  // The next search to end is the pre-search of the first video.
  bool preSearching() const { return isPreSearch && isPreSearch(); }
  // The rows of the list: every device, the TV application's first.
  std::vector<CastDevice> devices() const {
    std::vector<CastDevice> all = tvAppViewModels;
    all.insert(all.end(), otherViewModels.begin(), otherViewModels.end());
    return all;
  }

  QString playUrl;
  bool playUrlIsLocal = true;
  std::vector<CastDevice> tvAppViewModels;
  std::vector<CastDevice> otherViewModels;
  int searches = 0;
  std::function<void()> searchDevices;
  // The casting code's list: told each pending address, asked for rows.
  std::function<void(const QString& url, bool isLocal)> playUrlChanged;
  std::function<bool()> hasDeviceRows;
  std::function<bool()> isPreSearch;
};
