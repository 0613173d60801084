#include "platform/dlna/UpnpStack.h"

#include <arpa/inet.h>
#include <upnp/ixml.h>
#include <upnp/upnp.h>
#include <upnp/UpnpString.h>
#include <upnp/upnptools.h>

#include <QUrl>

#include <algorithm>
#include <cstring>
#include <vector>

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

QByteArray UpnpStack::download(const QString& url, int maxBytes) {
  // Read piece by piece so that the bound holds while reading: a host that
  // sends more than it, or never ends, is cut off just past the bound
  // rather than read whole first.
  const QUrl parsed(url, QUrl::StrictMode);
  if (!parsed.isValid() || parsed.scheme() != u"http" || parsed.host().isEmpty()) return {};
  // The request's headers are given: the HOST line libupnp writes itself
  // carries bytes from past the host's text after it (hosts answer 400,
  // and are sent whatever lay there).
  QByteArray host = parsed.host(QUrl::FullyEncoded).toLatin1();
  if (host.contains(':')) host = '[' + host + ']';
  const QByteArray headerText =
      "HOST: " + host + ':' + QByteArray::number(parsed.port(80)) + "\r\nCONNECTION: close\r\n";
  const QByteArray text = parsed.toEncoded();
  void* handle = nullptr;
  if (UpnpOpenHttpConnection(text.constData(), &handle, kDownloadTimeoutSeconds) !=
      UPNP_E_SUCCESS) {
    return {};
  }
  UpnpString* headers = UpnpString_new();
  UpnpString_set_StringN(headers, headerText.constData(), size_t(headerText.size()));
  char* contentType = nullptr;  // inside the handle's answer
  int contentLength = 0;        // or UPNP_USING_CHUNKED / UPNP_UNTIL_CLOSE
  int status = 0;
  bool whole = UpnpMakeHttpRequest(UPNP_HTTPMETHOD_GET, text.constData(), handle, headers, nullptr,
                                   0, kDownloadTimeoutSeconds) == UPNP_E_SUCCESS &&
               UpnpEndHttpRequest(handle, kDownloadTimeoutSeconds) == UPNP_E_SUCCESS &&
               UpnpGetHttpResponse(handle, nullptr, &contentType, &contentLength, &status,
                                   kDownloadTimeoutSeconds) == UPNP_E_SUCCESS &&
               status == 200 && contentLength <= maxBytes;
  UpnpString_delete(headers);
  QByteArray out;
  std::vector<char> piece(16 * 1024);
  while (whole) {
    // At most one byte past the bound is asked for: that byte is enough to
    // tell the body is too large.
    size_t size = std::min(piece.size(), size_t(maxBytes) + 1 - size_t(out.size()));
    if (UpnpReadHttpResponse(handle, piece.data(), &size, kDownloadTimeoutSeconds) !=
        UPNP_E_SUCCESS) {
      whole = false;
    } else if (size == 0) {
      break;
    } else {
      out.append(piece.data(), qsizetype(size));
      whole = out.size() <= maxBytes;
    }
  }
  UpnpCloseHttpConnection(handle);
  return whole ? out : QByteArray();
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
