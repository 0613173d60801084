/*
 * Feeds literal answer texts to the parser and checks what the typed readers make of the result,
 * with no renderer or network involved. envelope() wraps a body, parseSoapAnswer reads it for a
 * named action, and transportInfo, positionInfo or volume takes the value out. The two time
 * functions are called directly, parseUpnpTime through a table.
 */
#include "platform/dlna/SoapAnswer.h"

#include <gtest/gtest.h>

namespace dlna {
namespace {

// The body is inserted as it is, so markup in it becomes elements; text that is to stay text has
// to be escaped by the caller.
QByteArray envelope(const QByteArray& body) {
  return "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>" +
         body + "</s:Body></s:Envelope>";
}

TEST(SoapAnswer, ReadsTheThreePolledAnswers) {
  const auto transport = transportInfo(parseSoapAnswer(
      envelope("<u:GetTransportInfoResponse xmlns:u=\"urn:schemas-upnp-org:service:AVTransport:1\">"
               "<CurrentTransportState>PAUSED_PLAYBACK</CurrentTransportState>"
               "<CurrentTransportStatus>OK</CurrentTransportStatus><CurrentSpeed>1</CurrentSpeed>"
               "</u:GetTransportInfoResponse>"),
      QStringLiteral("GetTransportInfo")));
  ASSERT_TRUE(transport);
  EXPECT_EQ(transport->state, "PAUSED_PLAYBACK");

  // TrackMetaData carries escaped markup, which must be read as text and not disturb the arguments
  // after it. The duration's ".500" is a decimal fraction, so 20.5 is expected.
  const auto position = positionInfo(parseSoapAnswer(
      envelope("<u:GetPositionInfoResponse xmlns:u=\"urn:schemas-upnp-org:service:AVTransport:1\">"
               "<Track>1</Track><TrackDuration>0:00:20.500</"
               "TrackDuration><TrackMetaData>&lt;DIDL-Lite/&gt;"
               "</TrackMetaData><TrackURI>http://a/b</TrackURI><RelTime>0:00:08</RelTime>"
               "</u:GetPositionInfoResponse>"),
      QStringLiteral("GetPositionInfo")));
  ASSERT_TRUE(position);
  EXPECT_DOUBLE_EQ(position->relTime, 8);
  EXPECT_DOUBLE_EQ(position->trackDuration, 20.5);
  EXPECT_EQ(position->trackUri, "http://a/b");

  const auto level = volume(parseSoapAnswer(
      envelope("<u:GetVolumeResponse xmlns:u=\"urn:schemas-upnp-org:service:RenderingControl:1\">"
               "<CurrentVolume>30</CurrentVolume></u:GetVolumeResponse>"),
      QStringLiteral("GetVolume")));
  // Compares the optional itself: an empty one fails here without being dereferenced.
  EXPECT_EQ(level, 30);
}

TEST(SoapAnswer, FaultsAndMalformedAnswersFail) {
  // The code lies three levels below the Fault element's start, inside detail and UPnPError, so it
  // is found only by a search through nested elements.
  const SoapAnswer fault = parseSoapAnswer(
      envelope(
          "<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>"
          "<UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>701</errorCode>"
          "<errorDescription>Transition not "
          "available</errorDescription></UPnPError></detail></s:Fault>"),
      QStringLiteral("Play"));
  EXPECT_FALSE(fault.ok);
  EXPECT_EQ(fault.errorCode, 701);

  struct Case {
    const char* name;
    QByteArray xml;
  };
  // "truncated" keeps 80 characters, which end inside the Envelope start tag, before any body.
  const Case cases[] = {
      {"other action", envelope("<u:PlayResponse/>")},
      {"truncated", envelope("<u:GetVolumeResponse><CurrentVolume>3").left(80)},
      {"empty", QByteArray()},
      {"not XML", QByteArray("HTTP/1.1 200 OK")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(parseSoapAnswer(c.xml, QStringLiteral("GetVolume")).ok);
  }
  EXPECT_FALSE(
      volume(parseSoapAnswer(envelope("<u:GetVolumeResponse><CurrentVolume>300</CurrentVolume>"
                                      "</u:GetVolumeResponse>"),
                             QStringLiteral("GetVolume"))));
  EXPECT_FALSE(positionInfo(
      parseSoapAnswer(envelope("<u:GetPositionInfoResponse><RelTime>NOT_IMPLEMENTED</RelTime>"
                               "</u:GetPositionInfoResponse>"),
                      QStringLiteral("GetPositionInfo"))));
}

TEST(SoapAnswer, Times) {
  // An empty seconds means that the text must be refused, which differs from a time of 0.
  struct Case {
    const char* text;
    std::optional<double> seconds;
  };
  // 60 minutes and 61 seconds fit the two-digit pattern and are refused by the range check after
  // it. "1:2" lacks a field, a minus sign is refused even on a well-formed time, and spaces around
  // a time are accepted.
  const Case cases[] = {
      {"0:00:00", 0},
      {"1:02:03", 3723},
      {"10:00:00.25", 36000.25},
      {"0:00:01.1/2", 1.5},
      {"00:01:05", 65},
      {"0:60:00", {}},
      {"0:00:61", {}},
      {"NOT_IMPLEMENTED", {}},
      {"", {}},
      {"-0:00:05", {}},
      {"1:2", {}},
      {" 0:00:07 ", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Compared exactly, which works because the fractions used here, 0.25 and 0.5, are exact in
    // binary.
    EXPECT_EQ(parseUpnpTime(QString::fromLatin1(c.text)), c.seconds);
  }
  // Fractions are cut, not rounded: 3723.9 becomes 3723, which is 1 hour, 2 minutes and 3 seconds.
  EXPECT_EQ(formatUpnpTime(8), "0:00:08");
  EXPECT_EQ(formatUpnpTime(3723.9), "1:02:03");
  EXPECT_EQ(formatUpnpTime(-4), "0:00:00");
}

}  // namespace
}  // namespace dlna
