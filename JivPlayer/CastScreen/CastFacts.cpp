/*
 * Answers the cast questions from the framework's shared manager, read afresh on each call, unless
 * an installed object takes over. One mutex guards both the installed object and the panel
 * provider; the panel question goes to that provider and not to the framework.
 */
#include "CastScreen/CastFacts.h"

#include <mutex>

#include "platform/dlna/ZaROVU.h"

namespace {

std::mutex& factsMutex() {
  static std::mutex mutex;
  return mutex;
}

std::function<bool()>& panelProvider() {
  static std::function<bool()> provider;
  return provider;
}

class FrameworkFacts : public CastFacts {
 public:
  bool isCastting() const override { return ZaROVU::sharedManager().isCastting(); }
  bool isCurrentConnect(const QJUpnpDevicePtr& device) const override {
    return ZaROVU::sharedManager().isCurrentConnect(device);
  }
  QString lastCastDeviceCID() const override { return ZaROVU::sharedManager().lastCastDeviceCID(); }
  QString lastCastQJDeviceCID() const override {
    return ZaROVU::sharedManager().lastCastQJDeviceCID();
  }
  bool castPanelHidden() const override {
    // Copied under the lock and called after its release: the mutex is not recursive, so a
    // provider that itself used CastFacts::shared would otherwise deadlock.
    std::function<bool()> provider;
    {
      std::lock_guard<std::mutex> lock(factsMutex());
      provider = panelProvider();
    }
    // An empty std::function throws when called, so a missing provider is answered here.
    return provider ? provider() : true;
  }
};

std::shared_ptr<CastFacts>& installed() {
  static std::shared_ptr<CastFacts> facts;
  return facts;
}

}  // namespace

const CastFacts& CastFacts::shared() {
  static FrameworkFacts framework;
  std::lock_guard<std::mutex> lock(factsMutex());
  if (installed()) return *installed();
  return framework;
}

void CastFacts::install(std::shared_ptr<CastFacts> facts) {
  std::lock_guard<std::mutex> lock(factsMutex());
  installed() = std::move(facts);
}

void CastFacts::setCastPanelHiddenProvider(std::function<bool()> provider) {
  std::lock_guard<std::mutex> lock(factsMutex());
  panelProvider() = std::move(provider);
}
