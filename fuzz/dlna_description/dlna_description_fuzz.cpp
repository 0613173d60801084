// A renderer's device description arrives from the network: any host that
// answers a search can send any text.
#include <QByteArray>
#include <QUrl>
#include <cstddef>
#include <cstdint>

#include "platform/dlna/DeviceDescription.h"
#include "support/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray xml(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const QString location = QStringLiteral("http://192.0.2.1:8080/desc.xml");
  if (const auto device = dlna::parseDeviceDescription(xml, location)) {
    // Commands only ever go to the description's own host, over http.
    const QUrl control(device->avTransportControlUrl);
    FUZZ_CHECK(control.scheme() == QStringLiteral("http"));
    FUZZ_CHECK(control.host() == QStringLiteral("192.0.2.1"));
    if (!device->renderingControlUrl.isEmpty()) {
      FUZZ_CHECK(QUrl(device->renderingControlUrl).host() == QStringLiteral("192.0.2.1"));
    }
    FUZZ_CHECK(!device->customIdentity.isEmpty());
    FUZZ_CHECK(device->friendlyName.size() <= dlna::kMaxNameLength);
    for (QChar c : device->friendlyName) FUZZ_CHECK(c.category() != QChar::Other_Control);
  }
  return 0;
}
