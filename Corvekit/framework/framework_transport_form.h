// The framework library's P2P transport is the older one: it knows no
// capability bit 23 and only the scrambling versions 1 to 3, its TCP broker
// sends its commands with version 3, and its UDP sockets are not made again
// after a receive error. The library hands that record to the transport
// when it is loaded, before any environment starts.
#pragma once

#include "ptl/transport/core/transport_form.h"

namespace corvekit {

PTL::PtlTransportForm FrameworkTransportForm();
void InstallFrameworkTransportForm();

}  // namespace corvekit
