// The framework library's device-identity calls of the engine's C API: the
// device's MAC address and IMEI. Each text comes with its length and need
// not end in NUL; nothing past the length is read. 9112 for a null text or
// a zero length (the stored value stays), 9102 before the engine runs,
// 9000 once the engine information holds the copy.
#pragma once

#include <cstdint>

extern "C" {
int32_t QJSetMac(const char* mac, uint32_t length);
int32_t QJSetImei(const char* imei, uint32_t length);
}
