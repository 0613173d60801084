/*
 * Forwards the notice to the C poster and turns its int result into a bool.
 */
#include "bridge/libJivPlayer/XPCCaller.h"

extern "C" int jv_post_distributed_notification(const char* name, const char* object,
                                                const char* user_info_json);

namespace jv::bridge {

bool postDistributedNotification(const std::string& name, const std::string& object,
                                 const std::string& userInfoJson) {
  // True means libdbus took the signal for sending, not that anyone received it.
  return jv_post_distributed_notification(name.c_str(), object.c_str(), userInfoJson.c_str()) != 0;
}

}  // namespace jv::bridge
