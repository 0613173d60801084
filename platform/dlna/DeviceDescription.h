// Reads a renderer's UPnP device description (the XML behind the SSDP
// LOCATION) into a QJUpnpDevice.
//
// The description is outside input. A device is made only when the XML is
// well formed up to the device found, names a UDN and an AV transport
// service whose control URL, resolved against URLBase or the location, is
// an http URL on the location's own host: a description cannot send the
// control point's commands to some other host.
#pragma once

#include <QByteArray>
#include <QString>

#include "platform/dlna/QJUpnpDevice.h"

namespace dlna {

// Longest text kept of a name field; longer ones are cut.
constexpr int kMaxNameLength = 256;
// Largest description read; a larger one, or one beyond the bounds every
// XML reader keeps (attributes per element, nesting), is refused.
constexpr int kMaxDescriptionBytes = 256 * 1024;

QJUpnpDevicePtr parseDeviceDescription(const QByteArray& xml, const QString& location);

}  // namespace dlna
