/*
 * Decrypts an app key and returns the number inside, or 0 when the key cannot be read.
 */
#include "qj_stat/stat_appid.h"

#include <string>

#include "qj_stat/product_service_id.h"

extern "C" uint32_t qj_stat_get_appid(const char* app_key) {
  if (app_key == nullptr) return 0;
  std::string name;
  uint32_t number = 0;
  int kind = 0;
  if (!ProductServiceId::DecryptKey(app_key, name, number, kind)) return 0;
  return number;
}
