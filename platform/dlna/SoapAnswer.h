// Reads a renderer's SOAP answers to the AV transport and rendering control
// actions the control point sends: the out-arguments of "<Action>Response",
// or the UPnP error of a fault. The answers are outside input; anything that
// is not a well-formed answer reads as a failed one.
#pragma once

#include <QByteArray>
#include <QString>
#include <map>
#include <optional>

namespace dlna {

struct SoapAnswer {
  bool ok = false;
  // The UPnP error code of a fault, 0 when none was given.
  int errorCode = 0;
  std::map<QString, QString> arguments;

  QString argument(const QString& name) const {
    const auto it = arguments.find(name);
    return it == arguments.end() ? QString() : it->second;
  }
};

SoapAnswer parseSoapAnswer(const QByteArray& xml, const QString& action);

// "H+:MM:SS" with an optional fraction (".F" or ".F0/F1") to seconds;
// nothing for "NOT_IMPLEMENTED" or a malformed text.
std::optional<double> parseUpnpTime(const QString& text);
// Seconds to "H:MM:SS" for Seek targets (negative values count as 0).
QString formatUpnpTime(double seconds);

struct TransportInfo {
  QString state;  // "PLAYING", "PAUSED_PLAYBACK", "STOPPED", ...
  QString status;
};
std::optional<TransportInfo> transportInfo(const SoapAnswer& answer);

struct PositionInfo {
  double relTime = 0;
  double trackDuration = 0;
  QString trackUri;
};
std::optional<PositionInfo> positionInfo(const SoapAnswer& answer);

// CurrentVolume, 0-100.
std::optional<int> volume(const SoapAnswer& answer);

}  // namespace dlna
