// The framework library's forms of small shared engine operations: the
// header form of IPv6 peer-hub packages chosen from the package's protocol
// version, the bandwidth evaluator switch read from "bwe_switch", and an
// HLS resume file without the downloaded duration.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvekit {

// The first unsigned 32-bit word (little-endian, as the hub packages are
// written) of a plain package; 115004 for a null package or one shorter
// than a word (logged).
uint32_t GetProtocolVersion(const char* package, size_t length);
// Version 2 packages carry the 20-byte header, all others the 13-byte one.
bool PHubIPv6LongHeader(const uint8_t* package, uint32_t length, bool configured);

void InstallFrameworkGlue();

}  // namespace corvekit
