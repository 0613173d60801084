/*
 * Hands out the bridge the installed factory makes, or the default one; the factory runs with
 * gMutex held, so it must not call back here.
 */
#include "Main/HostBridge.h"

#include <mutex>

#include "Main/DrivespanHostBridge.h"

namespace {

std::mutex gMutex;
HostBridgeFactory& factory() {
  static HostBridgeFactory f;
  return f;
}

}  // namespace

void setHostBridgeFactory(HostBridgeFactory f) {
  std::lock_guard<std::mutex> guard(gMutex);
  factory() = std::move(f);
}

std::shared_ptr<HostBridge> makeHostBridge() {
  std::lock_guard<std::mutex> guard(gMutex);
  if (factory()) return factory()();
  return makeDrivespanHostBridge();
}
