// qj_stat_get_appid: the numeric application id behind an app key, as the hub
// packages send it (decimal text).
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The number the key carries (the 32-bit number of an app-id key, the
 * 16-bit number of a product or service key); 0 for a null key or one that
 * does not read. */
uint32_t qj_stat_get_appid(const char* app_key);

#ifdef __cplusplus
}
#endif
