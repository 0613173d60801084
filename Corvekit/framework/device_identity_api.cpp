#include "Corvekit/framework/device_identity_api.h"

#include <cstring>
#include <mutex>
#include <string>

#include "task_manager/download_lib.h"
#include "utility/global_info.h"
#include "utility/singleton_ex.h"

namespace {

// The copy the engine thread stores: `length` bytes, taken up to the first
// NUL within them and zero after it.
std::string BoundedCopy(const char* text, uint32_t length) {
  std::string copy(length, '\0');
  std::memcpy(copy.data(), text, strnlen(text, length));
  return copy;
}

int32_t SetDeviceText(const char* text, uint32_t length, void (GlobalInfo::*set)(const char*, uint32_t)) {
  if (text == nullptr || length == 0) return QJ_API_PARAM_ERROR;
  std::string copy = BoundedCopy(text, length);
  std::lock_guard<std::recursive_mutex> lock(QJApiMutex());
  return DownloadLib::Instance().Run([copy = std::move(copy), set] {
    if (GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance()) (info->*set)(copy.data(), uint32_t(copy.size()));
    return int32_t(QJ_API_SUCCESS);
  });
}

}  // namespace

extern "C" int32_t QJSetMac(const char* mac, uint32_t length) { return SetDeviceText(mac, length, &GlobalInfo::SetMac); }

extern "C" int32_t QJSetImei(const char* imei, uint32_t length) {
  return SetDeviceText(imei, length, &GlobalInfo::SetImei);
}
