/*
 * Turns raw numbers into row kinds and tells whether a row's device is the one last cast to.
 */
#include "CastScreen/CastRowItem.h"

#include "CastScreen/CastFacts.h"

std::optional<DeviceStatu> deviceStatuFromRaw(qint32 raw) {
  switch (raw) {
    case 0:
      return DeviceStatu::unkown;
    case 1:
      return DeviceStatu::normal;
    case 2:
      return DeviceStatu::astray;
    default:
      return std::nullopt;
  }
}

namespace {

// Two empty identities would compare equal, so an unset one on either side counts as no match, as
// does a missing device.
bool sameIdentity(const QString& last, const QJUpnpDevicePtr& device) {
  if (last.isEmpty() || !device || device->customIdentity.isEmpty()) return false;
  return last == device->customIdentity;
}

}  // namespace

bool CastRowItem::isLastCastDevice() const {
  return sameIdentity(CastFacts::shared().lastCastDeviceCID(), deviceInfo);
}

bool CastRowItem::isLastCastQJDevice() const {
  return sameIdentity(CastFacts::shared().lastCastQJDeviceCID(), deviceInfo);
}
