// A notification posted by any process of the user on the session bus: its
// user info is JSON text of the sender's choosing. An observer of its name
// gets it once, with the user info as a dictionary (empty when the text is
// no JSON object); an observer of another object gets nothing.
//
// The centre here is on a bus connection that was never opened: the input
// goes in where the bus receiver would hand it over.
#include <QDBusConnection>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <cstddef>
#include <cstdint>

#include "platform/DistributedNotificationCenter.h"
#include "support/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  static auto* center =
      new jv::DistributedNotificationCenter(QDBusConnection(QStringLiteral("fuzz-unopened")));
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
  int calls = 0;
  int others = 0;
  QVariantMap got;
  const auto mine =
      center->addObserver(QStringLiteral("n"), std::nullopt, [&](const jv::Notification& n) {
        ++calls;
        got = n.userInfo;
      });
  const auto other = center->addObserver(QStringLiteral("n"), QStringLiteral("elsewhere"),
                                         [&](const jv::Notification&) { ++others; });
  center->deliver(QStringLiteral("n"), QStringLiteral("o"), text);
  center->removeObserver(mine);
  center->removeObserver(other);
  FUZZ_CHECK(calls == 1);
  FUZZ_CHECK(others == 0);
  const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
  FUZZ_CHECK(got.isEmpty() || document.isObject());
  return 0;
}
