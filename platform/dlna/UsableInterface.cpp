#include "platform/dlna/UsableInterface.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace dlna {

bool hasUsableInterface(const QString& name) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  const QByteArray wanted = name.toLocal8Bit();
  bool found = false;
  for (const ifaddrs* i = list; i && !found; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    if (!wanted.isEmpty() && wanted != i->ifa_name) continue;
    const unsigned flags = i->ifa_flags;
    found = (flags & IFF_UP) && !(flags & IFF_LOOPBACK) && (flags & IFF_MULTICAST);
  }
  freeifaddrs(list);
  return found;
}

}  // namespace dlna
