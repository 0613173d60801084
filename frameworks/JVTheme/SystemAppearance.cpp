#include "JVTheme/SystemAppearance.h"

#include <QCoreApplication>
#include <QDBusMessage>

namespace {

// The portal answers Read with the value wrapped in one variant more than
// the signature says; its newer ReadOne and the change signal do not. Unwrap
// whatever nesting there is.
QVariant unwrap(QVariant value) {
  while (value.metaType() == QMetaType::fromType<QDBusVariant>()) {
    value = value.value<QDBusVariant>().variant();
  }
  return value;
}

constexpr uint kPrefersDark = 1;
constexpr uint kPrefersLight = 2;

}  // namespace

PortalAppearance::PortalAppearance(QDBusConnection bus, int timeoutMs)
    : bus_(std::move(bus)), timeoutMs_(timeoutMs) {
  // The change signal must reach an object of the GUI thread, whichever
  // thread created this one.
  if (QCoreApplication* app = QCoreApplication::instance()) moveToThread(app->thread());
  if (bus_.isConnected()) {
    // The slot's argument types are matched by name, so the variant type
    // must be known by name before the subscription.
    qRegisterMetaType<QDBusVariant>();
    bus_.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                 SLOT(settingChanged(QString, QString, QDBusVariant)));
  }
}

std::optional<uint> PortalAppearance::colorScheme() {
  if (!bus_.isConnected()) return std::nullopt;
  QDBusMessage call =
      QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
  call << kNamespace << kKey;
  const QDBusMessage reply = bus_.call(call, QDBus::Block, timeoutMs_);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
    return std::nullopt;
  bool ok = false;
  const uint scheme = unwrap(reply.arguments().constFirst()).toUInt(&ok);
  if (!ok) return std::nullopt;
  return scheme;
}

bool PortalAppearance::isDarkMode() { return colorScheme() == kPrefersDark; }

bool PortalAppearance::prefersLight() { return colorScheme() == kPrefersLight; }

void PortalAppearance::setChangeHandler(std::function<void()> handler) {
  handler_ = std::move(handler);
}

void PortalAppearance::settingChanged(const QString& settingNamespace, const QString& key,
                                      const QDBusVariant&) {
  if (settingNamespace != kNamespace || key != kKey) return;
  if (std::function<void()> handler = handler_) handler();
}
