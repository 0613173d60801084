/*
 * Counts references to one process-wide statistics channel and passes events to it through an
 * installed table of functions. The first addRef opens the channel, report sends on it and the
 * last release closes it. The table's functions run while gMutex is held, so they must not call
 * back into StatReport; reading the settings is allowed because those have their own lock.
 */
#include "Corvekit/stat_report.h"

#include <mutex>

namespace corvekit {
namespace {

std::mutex gMutex;
// Needs no run-time initialization, so a static initializer in another source file can install a
// table before this file's own initializers run. The table is not copied and must outlive its use.
const StatReportChannel* gKit = nullptr;
int gRefs = 0;
uint64_t gChannel = 0;
std::string gVersion;
// Settings have a lock of their own: the channel reads them while it opens
// under the instance's lock.
std::mutex gSettingsMutex;
bool gSettingsSet = false;
StatReportSettings gSettings;

}  // namespace

void InstallStatReportChannel(const StatReportChannel* channel) {
  std::lock_guard<std::mutex> lock(gMutex);
  gKit = channel;
}

void SetStatReportSettings(const StatReportSettings& settings) {
  std::lock_guard<std::mutex> lock(gSettingsMutex);
  gSettings = settings;
  gSettingsSet = true;
}

StatReportSettings GetStatReportSettings() {
  std::lock_guard<std::mutex> lock(gSettingsMutex);
  // Settings once given replace the defaults whole: a field left empty stays empty.
  if (gSettingsSet) return gSettings;
  StatReportSettings defaults;
#ifdef CORVEKIT_STAT_PRODUCT_KEY
  defaults.productKey = CORVEKIT_STAT_PRODUCT_KEY;
#endif
  defaults.productName = "vi_za_vav_uzu";
#ifdef CORVEKIT_STAT_REPORT_HOST
  defaults.host = CORVEKIT_STAT_REPORT_HOST;
#endif
  return defaults;
}

uint64_t StatReport::channel() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gChannel;
}

void StatReport::addRef() {
  std::lock_guard<std::mutex> lock(gMutex);
  // Only the step from 0 to 1 opens. If that fails, later references do not try again until the
  // count has been back to 0.
  if (gRefs++ == 0) gChannel = gKit != nullptr && gKit->open != nullptr ? gKit->open() : 0;
}

void StatReport::release() {
  std::lock_guard<std::mutex> lock(gMutex);
  if (gRefs == 0) return;
  if (--gRefs == 0 && gChannel != 0) {
    if (gKit != nullptr && gKit->close != nullptr) gKit->close(gChannel);
    gChannel = 0;
  }
}

bool StatReport::exists() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gRefs > 0;
}

int StatReport::report(const std::map<std::string, std::string>& items) {
  std::lock_guard<std::mutex> lock(gMutex);
  if (gRefs == 0 || gChannel == 0 || gKit == nullptr || gKit->track == nullptr) return 0;
  return gKit->track(gChannel, joinItems(items).c_str()) ? 1 : 0;
}

void StatReport::setOrbPlayerVersion(const char* version) {
  if (version == nullptr) return;
  std::lock_guard<std::mutex> lock(gMutex);
  gVersion = version;
}

std::string StatReport::orbPlayerVersion() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gVersion;
}

std::string StatReport::joinItems(const std::map<std::string, std::string>& items) {
  std::string text;
  for (const auto& [key, value] : items) {
    if (!text.empty()) text += ',';
    text += key;
    text += '=';
    text += value;
  }
  return text;
}

}  // namespace corvekit
