#include "platform/dlna/UpnpStack.h"

#include <arpa/inet.h>
#include <upnp/ixml.h>
#include <upnp/upnp.h>
#include <upnp/upnptools.h>

#include <cstdlib>
#include <cstring>

#include "platform/dlna/UsableInterface.h"

namespace dlna {
namespace {

QString ixmlText(IXML_Document* document) {
  if (!document) return {};
  DOMString text = ixmlDocumenttoString(document);
  QString out = text ? QString::fromUtf8(text) : QString();
  ixmlFreeDOMString(text);
  return out;
}

}  // namespace

UpnpStack& UpnpStack::shared() {
  static UpnpStack* stack = new UpnpStack();  // libupnp lives as long as the process
  return *stack;
}

QString UpnpStack::init(const QString& interfaceName, Sink sink, const void* owner) {
  std::lock_guard<std::mutex> lock(mutex_);
  sink_ = std::move(sink);
  owner_ = owner;
  if (initialised_) return {};
  if (!failure_.isEmpty()) return failure_;
  if (!hasUsableInterface(interfaceName)) {
    return interfaceName.isEmpty()
               ? QStringLiteral("no network interface for casting")
               : QStringLiteral("no network interface %1 for casting").arg(interfaceName);
  }
  const QByteArray name = interfaceName.toUtf8();
  int rc = UpnpInit2(name.isEmpty() ? nullptr : name.constData(), 0);
  if (rc != UPNP_E_SUCCESS) {
    // What libupnp started before it failed stays: asking again would
    // start it once more.
    UpnpFinish();
    failure_ = QStringLiteral("UpnpInit2: %1 (%2)")
                   .arg(QString::fromUtf8(UpnpGetErrorMessage(rc)))
                   .arg(rc);
    return failure_;
  }
  const char* ip = UpnpGetServerIpAddress();
  if (!ip || !*ip) {
    UpnpFinish();
    return QStringLiteral("UpnpInit2: no IPv4 address on the interface");
  }
  UpnpEnableWebserver(0);
  UpnpClient_Handle handle = -1;
  rc = UpnpRegisterClient(&UpnpStack::callback, nullptr, &handle);
  if (rc != UPNP_E_SUCCESS) {
    UpnpFinish();
    return QStringLiteral("UpnpRegisterClient: %1 (%2)")
        .arg(QString::fromUtf8(UpnpGetErrorMessage(rc)))
        .arg(rc);
  }
  client_ = handle;
  address_ = QString::fromLatin1(ip);
  initialised_ = true;
  return {};
}

void UpnpStack::finish() {
  int client;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!initialised_) return;
    initialised_ = false;
    client = client_;
    client_ = -1;
    address_.clear();
  }
  // Outside the lock: libupnp waits for its threads, and a callback on one
  // of them takes the lock.
  UpnpUnRegisterClient(client);
  UpnpFinish();
}

bool UpnpStack::initialised() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return initialised_;
}

QString UpnpStack::serverAddress() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return address_;
}

int UpnpStack::callback(Upnp_EventType type, const void* event, void* cookie) {
  // Search events carry the search's cookie (its id), not the client's.
  UpnpStack* self = &shared();
  DiscoveryEvent out;
  out.searchId = int(reinterpret_cast<intptr_t>(cookie));
  if (type == UPNP_DISCOVERY_SEARCH_RESULT) {
    const auto* discovery = static_cast<const UpnpDiscovery*>(event);
    if (UpnpDiscovery_get_ErrCode(discovery) != UPNP_E_SUCCESS) return 0;
    out.kind = DiscoveryEvent::result;
    out.location = QString::fromUtf8(UpnpDiscovery_get_Location_cstr(discovery));
    out.deviceId = QString::fromUtf8(UpnpDiscovery_get_DeviceID_cstr(discovery));
    const sockaddr_storage* from = UpnpDiscovery_get_DestAddr(discovery);
    if (from && from->ss_family == AF_INET) {
      char text[INET_ADDRSTRLEN] = {};
      inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(from)->sin_addr, text, sizeof text);
      out.sourceAddress = QString::fromLatin1(text);
    }
  } else if (type == UPNP_DISCOVERY_SEARCH_TIMEOUT) {
    out.kind = DiscoveryEvent::timeout;
  } else {
    return 0;
  }
  // Called under the lock, so that detach() waits for a call under way; the
  // sink only queues the event.
  std::lock_guard<std::mutex> lock(self->mutex_);
  if (self->sink_) self->sink_(out);
  return 0;
}

void UpnpStack::detach(const void* owner) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (owner_ != owner) return;
  sink_ = nullptr;
  owner_ = nullptr;
}

bool UpnpStack::search(int mx, const QString& target, int searchId) {
  int client;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!initialised_) return false;
    client = client_;
  }
  const QByteArray text = target.toUtf8();
  return UpnpSearchAsync(client, mx, text.constData(),
                         reinterpret_cast<void*>(intptr_t(searchId))) == UPNP_E_SUCCESS;
}

QByteArray UpnpStack::download(const QString& url) {
  char* buffer = nullptr;
  char contentType[LINE_SIZE] = {};
  const QByteArray text = url.toUtf8();
  const int rc = UpnpDownloadUrlItem(text.constData(), &buffer, contentType);
  QByteArray out;
  if (rc == UPNP_E_SUCCESS && buffer) out = QByteArray(buffer);
  std::free(buffer);
  return out;
}

ActionResult UpnpStack::sendAction(const QString& controlUrl, const QString& serviceType,
                                   const QString& action, const Arguments& arguments) {
  int client;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!initialised_) return {UPNP_E_FINISH, {}};
    client = client_;
  }
  const QByteArray actionName = action.toUtf8();
  const QByteArray type = serviceType.toUtf8();
  IXML_Document* request = UpnpMakeAction(actionName.constData(), type.constData(), 0, nullptr);
  if (!request) return {UPNP_E_OUTOF_MEMORY, {}};
  for (const auto& [name, value] : arguments) {
    const QByteArray n = name.toUtf8();
    const QByteArray v = value.toUtf8();
    UpnpAddToAction(&request, actionName.constData(), type.constData(), n.constData(),
                    v.constData());
  }
  IXML_Document* response = nullptr;
  const QByteArray url = controlUrl.toUtf8();
  ActionResult result;
  result.code =
      UpnpSendAction(client, url.constData(), type.constData(), nullptr, request, &response);
  result.answer = ixmlText(response).toUtf8();
  if (response) ixmlDocument_free(response);
  ixmlDocument_free(request);
  return result;
}

}  // namespace dlna
