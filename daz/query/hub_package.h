// The byte-level rules every hub package shares: the client-information
// block that framing A requests carry, the framing A header, and the check of
// the common fields at the start of every framing A and B response.
#pragma once

#include <cstdint>
#include <string>

#include "query/package_helper.h"

// The engine version text the hubs see.
inline constexpr const char kHubEngineVersion[] = "5.1020.7310.4";
// The platform tag of the client-information block.
inline constexpr const char kHubPlatformTag[] = "dode";
// The longest app version the block carries; a longer one is cut.
inline constexpr size_t kHubAppVersionMax = 63;

// The client-information block: uint32 length of what follows, app version,
// product flag, app id (decimal), engine version, platform tag.
std::string BuildClientInfoBlock(const std::string& appVersion, uint32_t productFlag,
                                 uint32_t appId);
// The block of this engine (GlobalInfo's app version and key).
std::string EngineClientInfoBlock();

// Writes the framing A header: version, sequence, body length, 6 reserved
// zero bytes, the client-information block and the uint16 command.
bool PushFramingAHeader(PackageHelper& wh, uint32_t version, uint32_t sequence, uint32_t bodyLength,
                        const std::string& clientInfo, uint16_t command);

// Response parse bits of a command.
enum ExtraSpecialType : int32_t {
  kParseFramingA = 1,     // 6 reserved bytes, an extension block (version > 59), uint16 command
  kParseResultU32 = 2,    // the result is a uint32 (low byte used)
  kParseZeroIsOk = 4,     // result 0 is success (else non-zero is)
  kParseRetryFields = 8,  // a failure of version > 59 carries retry type and value
};

struct PlainPackCommonField {
  uint32_t version = 0;
  uint32_t retryType = 0;
  uint32_t retryValue = 0;
};

// Checks the common fields of a response against the expected command. 0:
// success, data and length advanced past the fields. Otherwise 115010 (fewer
// than 12 bytes), 115004 (extension past the end), 115014 (another
// command), 115015 (a failure with retry fields, `out` filled), 115017 (a
// failure) or, for a command whose success is 0, the hub's result. Reads
// nothing past the end: a field the response is too short to hold reads as
// 0.
int32_t ParsePlainPackCommonField(const uint8_t*& data, int32_t& length, uint32_t expectedCommand,
                                  PlainPackCommonField* out, int32_t bits);
