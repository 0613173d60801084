// GlobalDownloadDispatcher: the engine-wide dispatcher that shares the
// HIPCDN budget among the tasks. Until it runs, it is idle: it never claims
// the non-origin openings and has handed no group a HIPCDN maximum.
#pragma once

#include "utility/singleton_ex.h"

class P2spDownloadDispatcher;

class GlobalDownloadDispatcher {
 public:
  void Start() {}
  void Stop() {}
  // A task's dispatcher started or stopped running.
  void OnDownloadDispatcherStart(P2spDownloadDispatcher* dispatcher) {}
  void OnDownloadDispatcherStop(P2spDownloadDispatcher* dispatcher) {}
  // True while the engine-wide dispatcher owns every non-origin opening.
  bool NeedDispatchForHIPCDN() const { return false; }

  // The engine's instance's answer; false without one.
  static bool EngineNeedDispatchForHIPCDN() {
    const GlobalDownloadDispatcher* d = SingletonEx<GlobalDownloadDispatcher>::GetInstance();
    return d != nullptr && d->NeedDispatchForHIPCDN();
  }
};
