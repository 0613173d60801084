/*
 * Checks parseDeviceDescription against one description read from disk and against small documents
 * built in place. description() wraps a device body in a root element, kTransport supplies the
 * services, and the table in Cases varies where a control URL leads, which required part is
 * missing, how a name reads and where the XML breaks. A refused description comes back as a null
 * pointer, so the tests check the pointer before they read fields from it.
 */
#include "platform/dlna/DeviceDescription.h"

#include <gtest/gtest.h>

#include <QFile>

namespace dlna {
namespace {

// The path is relative, so the tests have to run from the directory that holds testdata. A file
// that cannot be opened gives an empty array.
QByteArray readTestFile(const char* name) {
  QFile file(QStringLiteral("testdata/") + QString::fromLatin1(name));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// Both arguments go in as raw XML, so a case that wants markup as text has to escape it itself.
// urlBase lands before the device element; left empty, the document has no URLBase at all.
QByteArray description(const QByteArray& device, const QByteArray& urlBase = {}) {
  return "<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\">" + urlBase +
         "<device>" + device + "</device></root>";
}

const QByteArray kTransport =
    "<serviceList><service><serviceType>urn:schemas-upnp-org:service:AVTransport:1</serviceType>"
    "<controlURL>/ctl/avt</controlURL></service>"
    "<service><serviceType>urn:schemas-upnp-org:service:RenderingControl:1</serviceType>"
    "<controlURL>ctl/rc</controlURL></service></serviceList>";

TEST(DeviceDescription, ReadsTheRendererOfAGmediarenderDescription) {
  const QByteArray xml = readTestFile("gmediarender_description.xml");
  // Stops here when the file was not found, so a wrong working directory does not look like a
  // parser failure.
  ASSERT_FALSE(xml.isEmpty());
  const auto device =
      parseDeviceDescription(xml, QStringLiteral("http://127.0.0.2:49200/description.xml"));
  ASSERT_TRUE(device);
  EXPECT_EQ(device->friendlyName, "gmediarender");
  // customIdentity keeps the UDN whole, while uuid is the same text without its "uuid:" prefix.
  EXPECT_EQ(device->customIdentity, "uuid:GMediaRender-1_0-000-000-002");
  EXPECT_EQ(device->uuid, "GMediaRender-1_0-000-000-002");
  EXPECT_EQ(device->modelName, "gmediarender");
  EXPECT_FALSE(device->isQJTV);
  EXPECT_EQ(device->avTransportControlUrl, "http://127.0.0.2:49200/upnp/control/rendertransport1");
  EXPECT_EQ(device->avTransportServiceType, "urn:schemas-upnp-org:service:AVTransport:1");
  EXPECT_EQ(device->renderingControlUrl, "http://127.0.0.2:49200/upnp/control/rendercontrol1");
  EXPECT_EQ(device->state(), 0);
}

TEST(DeviceDescription, Cases) {
  const QString location = QStringLiteral("http://10.0.0.5:8080/dev/desc.xml");
  struct Case {
    const char* name;
    QByteArray xml;
    // When false, the two expected strings below are not looked at.
    bool made;
    QString transport;
    QString friendlyName;
  };
  const QByteArray udn = "<UDN>uuid:abc</UDN>";
  const Case cases[] = {
      {"relative control URLs", description("<friendlyName>TV</friendlyName>" + udn + kTransport),
       true, "http://10.0.0.5:8080/ctl/avt", "TV"},
      {"URLBase on the same host",
       description(udn + kTransport, "<URLBase>http://10.0.0.5:9000/base/</URLBase>"), true,
       "http://10.0.0.5:9000/ctl/avt", ""},
      {"URLBase elsewhere is ignored",
       description(udn + kTransport, "<URLBase>http://10.9.9.9/</URLBase>"), true,
       "http://10.0.0.5:8080/ctl/avt", ""},
      {"a control URL on another host is refused",
       description(
           udn +
           "<serviceList><service><serviceType>urn:schemas-upnp-org:service:AVTransport:1"
           "</serviceType><controlURL>http://10.9.9.9/avt</controlURL></service></serviceList>"),
       false, "", ""},
      {"a non-http control URL is refused",
       description(
           udn +
           "<serviceList><service><serviceType>urn:schemas-upnp-org:service:AVTransport:1"
           "</serviceType><controlURL>file:///etc/passwd</controlURL></service></serviceList>"),
       false, "", ""},
      {"no UDN", description("<friendlyName>TV</friendlyName>" + kTransport), false, "", ""},
      {"no AV transport", description(udn), false, "", ""},
      {"markup in the name stays text",
       description("<friendlyName>&lt;b&gt;Living&amp;Room&lt;/b&gt;</friendlyName>" + udn +
                   kTransport),
       true, "http://10.0.0.5:8080/ctl/avt", "<b>Living&Room</b>"},
      {"control characters become blanks",
       description("<friendlyName>A&#9;\n B</friendlyName>" + udn + kTransport), true,
       "http://10.0.0.5:8080/ctl/avt", "A B"},
      {"embedded renderer",
       description("<friendlyName>Box</friendlyName><UDN>uuid:root</UDN><deviceList><device>"
                   "<friendlyName>Inner</friendlyName><UDN>uuid:inner</UDN>" +
                   kTransport + "</device></deviceList>"),
       true, "http://10.0.0.5:8080/ctl/avt", "Inner"},
      {"truncated XML", description(udn + kTransport).left(120), false, "", ""},
      {"not a root", "<device>" + udn + kTransport + "</device>", false, "", ""},
      {"empty", QByteArray(), false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto device = parseDeviceDescription(c.xml, location);
    // An ASSERT leaves the test at the first row with the wrong outcome, so the rows after it are
    // then not run.
    ASSERT_EQ(bool(device), c.made);
    if (!device) continue;
    EXPECT_EQ(device->avTransportControlUrl, c.transport);
    EXPECT_EQ(device->friendlyName, c.friendlyName);
  }
}

// The description itself is complete, so the scheme of the location is what refuses it.
TEST(DeviceDescription, RefusesALocationThatIsNotHttp) {
  EXPECT_FALSE(parseDeviceDescription(description("<UDN>uuid:a</UDN>" + kTransport),
                                      QStringLiteral("file:///x")));
}

TEST(DeviceDescription, CutsVeryLongNames) {
  // 5000 letters are far over the 256 kept and far under the 256 KiB allowed for the document, so
  // the name is cut and the device is still made.
  const QByteArray name(5000, 'n');
  const auto device = parseDeviceDescription(
      description("<friendlyName>" + name + "</friendlyName><UDN>uuid:a</UDN>" + kTransport),
      QStringLiteral("http://10.0.0.5/"));
  ASSERT_TRUE(device);
  EXPECT_EQ(device->friendlyName.size(), kMaxNameLength);
}

}  // namespace
}  // namespace dlna
