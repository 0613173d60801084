#include "Corvekit/framework/daz_release_log.h"

#include <stdio.h>

#include <atomic>

#include "Corvekit/framework/log_helper.h"
#include "task/daz_internal.h"
#include "task/daz_log_route.h"
#include "task/daz_task_manager.h"

namespace {
std::atomic<bool> g_releaseLogOn{false};

void routeToHelper(const char* level, const char* signature, int line, const char* format,
                   va_list args) {
  corvekit::g_dazLogHelper.vformat(level, signature, line, format, args);
}

void closeHelper() { corvekit::g_dazLogHelper.uinit(); }
}  // namespace

namespace corvekit {

void InstallDazLogHelper() {
  daz_set_log_route(&routeToHelper);
  daz_set_after_uninit_hook(&closeHelper);
}

std::string ServerLogPathFor(const std::string& folder) {
  if (folder.find("server.log") != std::string::npos) return folder;
  return folder + "server.log";
}

void ResetFrameworkReleaseLogForTest() { g_releaseLogOn = false; }

}  // namespace corvekit

// Every line below goes through the daz layer's route, as the layer's own
// statements do.
#define DAZ_HELPER_LOG(level, fmt, ...) \
  corvekit::g_dazLogHelper.format(level, __PRETTY_FUNCTION__, __LINE__, fmt, ##__VA_ARGS__)

int32_t daz_set_release_log(uint32_t turnOn) {
  if (turnOn > 1) return -1;
  if (turnOn == 1 && g_releaseLogOn) {
    puts("Already turn on release log");
    return 0;
  }
  if (turnOn == 0 && !g_releaseLogOn) {
    puts("Already turn off release log");
    return 0;
  }
  int32_t result = DAZ_ERR_RELEASE_LOG;
  if (turnOn == 1) {
    std::string sysPath;
    DAZ_SEND([&] { sysPath = g_dazTaskMgr.getSysPath(); });
    char folder[1024];
    snprintf(folder, sizeof(folder), "%s/%s", sysPath.c_str(), "daz_log");
    corvekit::g_dazLogHelper.init(folder);
    // The helper's folder, as it stored it (with its separator).
    std::string helperFolder = folder;
    if (!helperFolder.empty() && helperFolder.back() != '/' && helperFolder.back() != '\\')
      helperFolder += "/";
    std::string serverLog = corvekit::ServerLogPathFor(helperFolder);
    DAZ_SEND([&] { result = g_dazTaskMgr.setReleaseLog(1, serverLog, 30, 10); });
    if (result != 0)
      DAZ_HELPER_LOG("error", "QJSetReleaseLog failed, err=%llu", (unsigned long long)result);
    if (result == 0) g_releaseLogOn = true;
    DAZ_HELPER_LOG("debug", "daz_set_release_log rc=%d, logFilePath=%s", result, folder);
  } else {
    DAZ_SEND([&] { result = g_dazTaskMgr.setReleaseLog(0, std::string(), 30, 10); });
    if (result == 0) g_releaseLogOn = false;
    DAZ_HELPER_LOG("debug", "daz_set_release_log rc=%d", result);
    corvekit::g_dazLogHelper.uinit();
  }
  return result;
}
