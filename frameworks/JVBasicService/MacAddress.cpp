#include "JVBasicService/MacAddress.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <cstdio>

#include "platform/DefaultsStore.h"
#include "platform/MachineIdentity.h"
#include "platform/SharedInstance.h"

namespace {

jv::SharedInstance<MacAddress>& sharedInstance() {
  static jv::SharedInstance<MacAddress> instance([] { return std::make_unique<MacAddress>(); });
  return instance;
}

bool isTwelveHexDigits(const QString& text) {
  static const QRegularExpression form(QStringLiteral("^[0-9A-F]{12}$"));
  return form.match(text).hasMatch();
}

}  // namespace

MacAddress& MacAddress::shared() { return sharedInstance().get(); }

void MacAddress::resetShared() { sharedInstance().reset(); }

std::optional<QString> MacAddress::getMacAddress() {
  std::optional<QString> result;
  {
    std::lock_guard<std::mutex> guard(lookupMutex_);
    if (!macAddr || macAddr->isEmpty()) {
      auto bytes = jv::MachineIdentity::shared().primaryMacAddress();
      bool allZero = true;
      if (bytes) {
        for (auto byte : *bytes) allZero = allZero && byte == 0;
      }
      if (bytes && !allZero) {
        macAddr = QString::asprintf("%02x%02x%02x%02x%02x%02x", (*bytes)[0], (*bytes)[1],
                                    (*bytes)[2], (*bytes)[3], (*bytes)[4], (*bytes)[5]);
      }
    }
    result = macAddr;
  }
  std::fprintf(stderr, "mac address: %s\n", result ? qPrintable(*result) : "(null)");
  return result;
}

QString MacAddress::peerIdAddress() {
  if (auto address = getMacAddress()) return address->toUpper();
  static std::mutex randomMutex;
  std::lock_guard<std::mutex> guard(randomMutex);
  jv::DefaultsStore& defaults = jv::DefaultsStore::standard();
  if (auto kept = defaults.string(kRandomAddressKey); kept && isTwelveHexDigits(*kept)) {
    return *kept;
  }
  QString digits;
  for (int i = 0; i < 12; ++i) {
    digits += QChar("0123456789ABCDEF"[QRandomGenerator::system()->bounded(16)]);
  }
  defaults.set(kRandomAddressKey, digits);
  return digits;
}
