// Where the desktop's light or dark choice comes from.
//
// PortalAppearance reads the "color-scheme" setting of the namespace
// "org.freedesktop.appearance" from xdg-desktop-portal
// (org.freedesktop.portal.Settings on the session bus): 1 means the desktop
// prefers dark; 0 (no preference), 2 (prefers light), any other value, an
// absent portal, a bus that cannot be reached and a call that fails or times
// out all mean light. It listens for the portal's SettingChanged signal for
// that setting, and only from the bus name that owns the portal service, so
// another client of the bus cannot fake a change.
#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class SystemAppearance {
 public:
  virtual ~SystemAppearance() = default;
  // True when the desktop currently prefers a dark appearance.
  virtual bool isDarkMode() = 0;
  // True when the desktop states a preference for a light appearance (not
  // merely no preference for dark).
  virtual bool prefersLight() { return false; }
  // `handler` runs on the GUI thread after each change of the desktop's
  // choice; an empty handler stops the calls. One handler at a time.
  virtual void setChangeHandler(std::function<void()> handler) = 0;
};

class PortalAppearance : public QObject, public SystemAppearance {
  Q_OBJECT

 public:
  static inline const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
  static inline const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
  static inline const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
  static inline const QString kNamespace = QStringLiteral("org.freedesktop.appearance");
  static inline const QString kKey = QStringLiteral("color-scheme");

  // `timeoutMs` bounds each read of the setting.
  explicit PortalAppearance(QDBusConnection bus = QDBusConnection::sessionBus(),
                            int timeoutMs = 2000);

  // Asks the portal now (a blocking call on the bus).
  bool isDarkMode() override;
  bool prefersLight() override;
  void setChangeHandler(std::function<void()> handler) override;

 private slots:
  void settingChanged(const QString& settingNamespace, const QString& key,
                      const QDBusVariant& value);

 private:
  // The portal's colour scheme; none when it cannot be read.
  std::optional<uint> colorScheme();

  QDBusConnection bus_;
  int timeoutMs_;
  std::function<void()> handler_;
};
