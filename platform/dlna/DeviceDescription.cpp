/*
 * Turns a renderer's XML description into a device record, or null when it is unusable. The XML is
 * first read into a flat list of devices with their services, parents ahead of the devices
 * embedded in them. After the whole text has parsed without error, that list is searched for a
 * device whose transport control URL resolves on the description's own host. Element readers
 * consume their element to its end, so the loops that call them stay in step with the parser.
 */
#include "platform/dlna/DeviceDescription.h"

#include <QUrl>
#include <QXmlStreamReader>
#include <string_view>
#include <vector>

#include "utility/xml_bounds.h"

namespace dlna {
namespace {

struct Service {
  QString type;
  QString controlUrl;
};

struct Device {
  QString deviceType, friendlyName, udn, modelName;
  std::vector<Service> services;
};

// Names shown to the user: control characters become blanks, the text is
// trimmed and cut to a sane length.
QString plainName(QString text) {
  for (QChar& c : text) {
    if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
        c == QChar::ParagraphSeparator)
      c = u' ';
  }
  // Also collapses inner runs of whitespace to one blank, including the blanks put in above. The
  // cut comes last, so it counts only what is kept.
  text = text.simplified();
  if (text.size() > kMaxNameLength) text.truncate(kMaxNameLength);
  return text;
}

// Reads the text of the current element, skipping any child elements.
QString elementText(QXmlStreamReader& xml) {
  return xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
}

// Children may come in any order. A service lacking a type or URL is still listed; the search for
// a transport passes over it later.
void readService(QXmlStreamReader& xml, Device& device) {
  Service service;
  while (xml.readNextStartElement()) {
    const auto name = xml.name();
    if (name == u"serviceType") {
      service.type = elementText(xml);
    } else if (name == u"controlURL") {
      service.controlUrl = elementText(xml);
    } else {
      xml.skipCurrentElement();
    }
  }
  device.services.push_back(std::move(service));
}

void readDevice(QXmlStreamReader& xml, std::vector<Device>& out, int depth);

void readDeviceList(QXmlStreamReader& xml, std::vector<Device>& out, int depth) {
  while (xml.readNextStartElement()) {
    if (xml.name() == u"device") {
      readDevice(xml, out, depth + 1);
    } else {
      xml.skipCurrentElement();
    }
  }
}

void readDevice(QXmlStreamReader& xml, std::vector<Device>& out, int depth) {
  // Embedded devices nest; a description that nests without end is refused.
  if (depth > 8) {
    // The raised error makes the enclosing read loops end and the whole description be rejected,
    // not just this branch. The root device has depth 0, so eight levels of embedding are
    // accepted.
    xml.raiseError(QStringLiteral("devices nested too deep"));
    return;
  }
  Device device;
  // The slot is taken before the children are read, which puts a parent ahead of its embedded
  // devices. It is remembered by index because nested devices grow the vector, which may move its
  // elements and leave a reference dangling.
  const size_t index = out.size();
  out.emplace_back();
  while (xml.readNextStartElement()) {
    const auto name = xml.name();
    if (name == u"deviceType") {
      device.deviceType = elementText(xml);
    } else if (name == u"friendlyName") {
      device.friendlyName = elementText(xml);
    } else if (name == u"UDN") {
      device.udn = elementText(xml);
    } else if (name == u"modelName") {
      device.modelName = elementText(xml);
    } else if (name == u"serviceList") {
      while (xml.readNextStartElement()) {
        if (xml.name() == u"service") {
          readService(xml, device);
        } else {
          xml.skipCurrentElement();
        }
      }
    } else if (name == u"deviceList") {
      readDeviceList(xml, out, depth);
    } else {
      xml.skipCurrentElement();
    }
  }
  out[index] = std::move(device);
}

// The control URL resolved against the base, when it stays on the
// description's host and speaks http.
QString resolveControl(const QUrl& base, const QUrl& location, const QString& controlUrl) {
  // An empty reference would resolve to the base URL itself and pass for a control URL.
  if (controlUrl.isEmpty()) return {};
  // Relative references are allowed: "ctl" against a base path of "/a/desc.xml" becomes "/a/ctl".
  const QUrl resolved = base.resolved(QUrl(controlUrl));
  if (!resolved.isValid() || resolved.scheme() != u"http") return {};
  // Hosts are compared without ports, so a control URL on another port of the same host is
  // accepted.
  if (resolved.host().compare(location.host(), Qt::CaseInsensitive) != 0) return {};
  if (!resolved.userInfo().isEmpty()) return {};
  return resolved.toString(QUrl::FullyEncoded);
}

}  // namespace

QJUpnpDevicePtr parseDeviceDescription(const QByteArray& xmlText, const QString& locationText) {
  const QUrl location(locationText);
  if (!location.isValid() || location.scheme() != u"http" || location.host().isEmpty())
    return nullptr;

  XmlBounds bounds;
  bounds.max_bytes = kMaxDescriptionBytes;
  // The limits are checked on the raw text before the parser sees it.
  if (!XmlWithinBounds(std::string_view(xmlText.constData(), size_t(xmlText.size())), bounds))
    return nullptr;
  QXmlStreamReader xml(xmlText);
  std::vector<Device> devices;
  QString urlBase;
  if (!xml.readNextStartElement() || xml.name() != u"root") return nullptr;
  while (xml.readNextStartElement()) {
    if (xml.name() == u"URLBase") {
      urlBase = elementText(xml);
    } else if (xml.name() == u"device") {
      readDevice(xml, devices, 0);
    } else {
      xml.skipCurrentElement();
    }
  }
  // Devices read before an error are dropped too; a truncated text yields null, not a partial
  // device.
  if (xml.hasError()) return nullptr;

  QUrl base = location;
  if (!urlBase.isEmpty()) {
    const QUrl given(urlBase);
    // A URLBase elsewhere than the description's host is ignored.
    if (given.isValid() && given.scheme() == u"http" &&
        given.host().compare(location.host(), Qt::CaseInsensitive) == 0) {
      base = given;
    }
  }

  // The first device (root first, then embedded ones) with an AV transport.
  for (const Device& device : devices) {
    QString transportUrl, transportType, renderingUrl, renderingType;
    for (const Service& service : device.services) {
      // The first service with a usable URL wins. One whose URL is refused leaves the string
      // empty, so a later service of the same kind can still fill it.
      if (transportUrl.isEmpty() &&
          service.type.startsWith(u"urn:schemas-upnp-org:service:AVTransport:")) {
        transportUrl = resolveControl(base, location, service.controlUrl);
        // Set only along with the URL, so type and URL come from the same service.
        if (!transportUrl.isEmpty()) transportType = service.type;
      } else if (renderingUrl.isEmpty() &&
                 service.type.startsWith(u"urn:schemas-upnp-org:service:RenderingControl:")) {
        renderingUrl = resolveControl(base, location, service.controlUrl);
        if (!renderingUrl.isEmpty()) renderingType = service.type;
      }
    }
    // Transport and UDN are required; rendering control is optional and its two fields may stay
    // empty.
    if (transportUrl.isEmpty() || device.udn.isEmpty()) continue;
    auto out = std::make_shared<QJUpnpDevice>();
    out->friendlyName = plainName(device.friendlyName);
    out->modelName = plainName(device.modelName);
    out->customIdentity = plainName(device.udn);
    out->uuid = out->customIdentity;
    // customIdentity keeps the prefix while uuid loses its five characters: "uuid:abc" becomes
    // "abc".
    if (out->uuid.startsWith(u"uuid:", Qt::CaseInsensitive)) out->uuid.remove(0, 5);
    out->location = location.toString(QUrl::FullyEncoded);
    out->avTransportControlUrl = transportUrl;
    out->avTransportServiceType = transportType;
    out->renderingControlUrl = renderingUrl;
    out->renderingControlServiceType = renderingType;
    return out;
  }
  return nullptr;
}

}  // namespace dlna
