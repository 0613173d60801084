// The control point's use of libupnp: one initialisation per process on
// one interface, a client registration, renderer searches, description
// downloads and SOAP actions. libupnp's own web server stays off; casts are
// served by MediaServer.
//
// libupnp starts its thread pools before it looks at the interfaces, and a
// failed initialisation leaves them running: it cannot end them itself. So
// init() asks libupnp only once an interface it can use is there, and after
// libupnp itself failed it never asks again in this process. The threads
// end with finish().
//
// Discovery events arrive on libupnp's threads; the sink given to init()
// gets plain copies of them and must not block.
#pragma once

#include <upnp/upnp.h>

#include <QByteArray>
#include <QString>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace dlna {

struct DiscoveryEvent {
  enum Kind { result, timeout } kind = result;
  QString location;
  QString deviceId;
  QString sourceAddress;  // IPv4 text of the answering host
  int searchId = 0;
};

struct ActionResult {
  int code = 0;       // 0 success; > 0 a SOAP error code; < 0 a libupnp error
  QByteArray answer;  // the answer document as text, also for a fault
};

class UpnpStack {
 public:
  using Sink = std::function<void(const DiscoveryEvent&)>;

  static UpnpStack& shared();

  // Initialises libupnp on `interfaceName` (empty: the first usable one)
  // unless done; an error text on failure. Without a usable interface
  // libupnp is not touched, so a later call may still succeed; after
  // libupnp failed, every later call gives that failure again.
  QString init(const QString& interfaceName, Sink sink, const void* owner);
  // Ends libupnp and its threads; a later init() starts it again. Not from
  // a sink (libupnp waits for its own threads).
  void finish();
  // Drops the sink of `owner`; when it returns no call into it is running.
  void detach(const void* owner);
  bool initialised() const;
  // The IPv4 address libupnp chose.
  QString serverAddress() const;

  // An asynchronous search for `target` answered within `mx` seconds; the
  // sink gets the results, then one timeout event with the same id.
  bool search(int mx, const QString& target, int searchId);

  // Blocking: the body of an http GET of `url`, or nothing when it fails,
  // is not answered 200 or is longer than `maxBytes` (reading stops just
  // past the bound). Each connect and read waits at most
  // kDownloadTimeoutSeconds.
  static constexpr int kDownloadTimeoutSeconds = 30;
  QByteArray download(const QString& url, int maxBytes);

  using Arguments = std::vector<std::pair<QString, QString>>;
  ActionResult sendAction(const QString& controlUrl, const QString& serviceType,
                          const QString& action, const Arguments& arguments);

 private:
  UpnpStack() = default;
  static int callback(Upnp_EventType type, const void* event, void* cookie);

  mutable std::mutex mutex_;
  bool initialised_ = false;
  QString failure_;  // libupnp's own failure, kept: it is not retried
  int client_ = -1;
  QString address_;
  Sink sink_;
  const void* owner_ = nullptr;
};

}  // namespace dlna
