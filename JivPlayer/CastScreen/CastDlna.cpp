/*
 * Hands out the DLNA access behind one mutex: the installed object when there is one, otherwise a
 * wrapper around the framework's manager built on first need. A small forwarder passes the casting
 * events on to DataStaticManager.
 */
#include "CastScreen/CastDlna.h"

#include <mutex>

#include "Main/DataStaticManager.h"

namespace {

std::mutex& installedMutex() {
  static std::mutex mutex;
  return mutex;
}
std::shared_ptr<CastDlna>& installed() {
  static std::shared_ptr<CastDlna> dlna;
  return dlna;
}

class StatisticsEvents : public CastEvents {
 public:
  void deviceClick(bool isQJTV, int clickType) override {
    DataStaticManager::shared().castDeviceStartLinkClick(isQJTV, clickType);
  }
  void linkResult(bool isQJTV, bool result, bool isEnhanced) override {
    DataStaticManager::shared().castLinkResultWithIsQJTV(isQJTV, result, isEnhanced);
  }
  void searchResult(bool hasQJTV, qint64 devicesNum, bool success, bool same) override {
    DataStaticManager::shared().seatchCastListResultWithHasQJTV(hasQJTV, devicesNum, success, same);
  }
};

}  // namespace

// The lock covers only the lookup, not the use of the returned reference. An installed object is
// kept alive by the slot, so install belongs before callers start using it.
CastDlna& CastDlna::shared() {
  std::lock_guard<std::mutex> guard(installedMutex());
  if (installed()) return *installed();
  static ZaROVUCastDlna framework(ZaROVU::sharedManager());
  return framework;
}

void CastDlna::install(std::shared_ptr<CastDlna> dlna) {
  std::lock_guard<std::mutex> guard(installedMutex());
  installed() = std::move(dlna);
}

std::shared_ptr<CastEvents> CastEvents::statistics() {
  return std::make_shared<StatisticsEvents>();
}
