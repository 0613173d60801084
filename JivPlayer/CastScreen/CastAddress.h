// How the current media's address reaches a renderer: by URL (the renderer
// fetches it itself) or by local path (the DLNA framework serves the file
// or relays the loopback play URL), which address is sent, whether the
// enhanced cast is in use, and the report line written for it.
#pragma once

#include <QString>
#include <optional>

#include "CastScreen/BrenoxTVCastUrlParam.h"

// The pending play address of the current media.
struct CastPlayUrl {
  enum class Kind { none, web, local, cloud };
  Kind kind = Kind::none;
  QString value;
};

struct CastAddressChoice {
  enum class Call { none, byUrl, byLocalPath };
  Call call = Call::none;
  QString address;
  // The framework's enhanced flag after the choice.
  bool enhanced = false;
  // The line given to Common::report, none without one.
  std::optional<QString> reportLine;
  // "castTrengthEnable" becomes "1".
  bool storesChoice = false;
};

namespace cast_address {
// Percent-encodes a local path for the maker's TV application: every
// character but "!$&'()*+,./0123456789:=@A-Z_a-z~" is escaped.
QString encodeLocalPath(const QString& path);
// The address for `url`: unchanged for another renderer; for the TV
// application by the request's media type (the enhanced link when it is
// chosen and present) with the request's query appended.
QString castAddress(const QString& url, bool deviceIsQJTV, BrenoxTVCastMediaType mediaType,
                    const QString& trengthCastURL, bool trengthenChosen);
// The whole choice for a pending address.
CastAddressChoice choose(const CastPlayUrl& playUrl, bool deviceIsQJTV,
                         BrenoxTVCastMediaType mediaType, const QString& trengthCastURL,
                         bool trengthenChosen);
}  // namespace cast_address
