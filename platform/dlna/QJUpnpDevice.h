// One DLNA renderer as the casting code sees it: the names it announces,
// its identity, and the control addresses of its AV transport and rendering
// control services. Devices are shared by reference between the framework
// and the lists that show them; `state` is the player's own mark of what the
// device is doing (see ZaROVUCastState), set on the main thread.
#pragma once

#include <QString>
#include <atomic>
#include <memory>

struct QJUpnpDevice {
  // Plain text as the renderer describes itself; never markup.
  QString friendlyName;
  // The UDN without its "uuid:" prefix.
  QString uuid;
  // The full UDN ("uuid:..."): the identity kept for "last used".
  QString customIdentity;
  QString modelName;
  // The maker's TV application; no renderer is recognised as one.
  bool isQJTV = false;

  // Where the description came from and the services' control URLs
  // (absolute, on the description's host).
  QString location;
  QString avTransportControlUrl;
  QString avTransportServiceType;
  QString renderingControlUrl;
  QString renderingControlServiceType;

  qint64 state() const { return state_.load(); }
  void setState(qint64 state) { state_.store(state); }

 private:
  std::atomic<qint64> state_{0};
};

using QJUpnpDevicePtr = std::shared_ptr<QJUpnpDevice>;
