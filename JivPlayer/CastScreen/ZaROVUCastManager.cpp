/*
 * Passes each CastManager call straight on to the ZaROVU it holds by reference. It keeps no cast
 * state of its own, so that object must outlive it.
 */
#include "CastScreen/ZaROVUCastManager.h"

#include "platform/dlna/ZaROVU.h"

// Built on the first call and then reused; the language makes this initialisation happen once even
// when threads arrive together.
ZaROVUCastManager& ZaROVUCastManager::shared() {
  static ZaROVUCastManager manager(ZaROVU::sharedManager());
  return manager;
}

qint64 ZaROVUCastManager::currentCastState() { return manager_.currentCastState(); }
void ZaROVUCastManager::mediaPlay() { manager_.mediaPlay(); }
void ZaROVUCastManager::mediaPause() { manager_.mediaPause(); }
void ZaROVUCastManager::setMediaVolume(const QString& volume) { manager_.mediaVolume(volume); }
std::optional<QString> ZaROVUCastManager::mediaVolume() { return manager_.currentVolume(); }
void ZaROVUCastManager::backMediaVolume() { manager_.backMediaVolume(); }
// The interface counts whole seconds, so a seek through here cannot land on a fraction.
void ZaROVUCastManager::mediaSeek(qint64 seconds) { manager_.mediaSeek(double(seconds)); }
double ZaROVUCastManager::mediaTrackDuration() { return manager_.mediaTrackDuration(); }
bool ZaROVUCastManager::deviceIsQJTV() {
  // Without a chosen device the answer is false; the check must come before the read of isQJTV.
  const auto device = manager_.device();
  return device && device->isQJTV;
}
double ZaROVUCastManager::mediaRelTime() { return manager_.mediaRelTime(); }
void ZaROVUCastManager::setMediaRelTime(double seconds) { manager_.setMediaRelTime(seconds); }
void ZaROVUCastManager::setNeedRepeatGetTransportInfo(bool need) {
  manager_.setNeedRepeatGetTransportInfo(need);
}
void ZaROVUCastManager::setNeedReCastByResolutionSwitch(bool need) {
  manager_.setNeedReCastByResolutionSwitch(need);
}
bool ZaROVUCastManager::needReCastByResolutionSwitch() {
  return manager_.needReCastByResolutionSwitch();
}
void ZaROVUCastManager::stopCast() { manager_.stopCast(); }
