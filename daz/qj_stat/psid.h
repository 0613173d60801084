/* C face of the statistics kit's product and service registry: callers
 * outside the kit make app keys and register or look up product and
 * service names. Calls are not locked: callers serialise them with the
 * start-up of statistics channels. */
#ifndef QJ_STAT_PSID_H
#define QJ_STAT_PSID_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the key of name, number and kind (1 product, 2 service, 3 app id)
 * and its NUL into key (room *key_len bytes); *key_len becomes the text
 * length. When the room is short nothing is written and *key_len becomes
 * the room needed. */
__attribute__((visibility("default"))) void PSID_GenerateKey(const char* name, uint16_t number,
                                                             int kind, char* key,
                                                             uint32_t* key_len);
/* The key's number when it reads, names `name` and is a product or service
 * key, which is then registered; 0 otherwise. */
__attribute__((visibility("default"))) uint16_t PSID_RegisterKey(const char* key, const char* name);
/* *id is written only when the product is registered. */
__attribute__((visibility("default"))) bool PSID_GetIDFromProductName(const char* name,
                                                                      uint16_t* id);
/* *id becomes 0 when the service is not registered. */
__attribute__((visibility("default"))) bool PSID_GetIDFromServiceName(const char* name,
                                                                      uint16_t* id);
__attribute__((visibility("default"))) void PSID_ClearAll(void);

#ifdef __cplusplus
}
#endif

#endif /* QJ_STAT_PSID_H */
