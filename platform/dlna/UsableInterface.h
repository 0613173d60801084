// Whether the host has a network interface a UPnP control point can use:
// up, not the loopback device, multicast-capable, with an IPv4 address.
// With a name, that interface alone counts. Reads the host's interfaces
// (getifaddrs); nothing is sent.
#pragma once

#include <QString>

namespace dlna {

bool hasUsableInterface(const QString& name);

}  // namespace dlna
