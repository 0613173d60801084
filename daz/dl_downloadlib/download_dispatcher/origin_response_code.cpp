/*
 * Picks a code from the server's error header or else from the HTTP status, lets the archive class
 * override it, and folds the rest into the task's ranges. Status 503, for example, becomes 7 and
 * then 207.
 */
#include "download_dispatcher/origin_response_code.h"

#include <cstdint>
#include <cstdlib>

namespace {
// The decimal value of a header, clamped to 32 bits (a server may send
// anything; a plain atoi would wrap it).
int HeaderNumber(const std::string& text) {
  // Text that does not begin with a number yields 0.
  const long long v = std::strtoll(text.c_str(), nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int>(v);
}
}  // namespace

int OriginResponseCode(int status, const std::string& qosErrDesc, const std::string& storageClass) {
  int code;
  if (!qosErrDesc.empty()) {
    code = HeaderNumber(qosErrDesc);
  } else {
    switch (status) {
      case 200:
      case 206:
      case 302:
        code = 0;
        break;
      case 403:
        code = 4;
        break;
      case 404:
        code = 2;
        break;
      case 416:
        code = 3;
        break;
      case 429:
        code = 6;
        break;
      case 503:
        code = 7;
        break;
      default:
        // An unlisted status keeps only its class: 500 gives 95 and 301 gives 93, while 101 or 600
        // gives 99.
        code = status / 100 >= 2 && status / 100 <= 5 ? 90 + status / 100 : 99;
        break;
    }
  }
  if (storageClass == "archive" || storageClass == " archive") return 205;
  // A server code of 1007 is cut to 7 and leaves as 207; 10007 is above the limit and is returned
  // whole.
  if (code <= 9999) code %= 100;
  switch (code) {
    case 5:
    case 6:
    case 7:
    case 8:
    case 11:
    case 12:
    case 13:
    case 14:
      return code + 200;
    case 1:
    case 2:
    case 4:
      return code + 100;
    default:
      return code;
  }
}
