// How the peer statistics ask the engine's running peer transport for a
// copy of its global counters, which come back to the callback on the
// engine thread. The transport's module sits above the statistics and
// installs the request; without it, or while no transport runs, nothing is
// asked. Engine main thread only.
#pragma once

struct PtlGlobalStat;
class PTLInstance;

class PtlGlobalStatRequest {
 public:
  using Callback = void (*)(PTLInstance* instance, PtlGlobalStat* record, void* user);
  using Request = void (*)(Callback callback, void* user);

  static void Install(Request request) { Installed() = request; }
  static void Ask(Callback callback, void* user) {
    if (Installed() != nullptr) Installed()(callback, user);
  }

 private:
  static Request& Installed() {
    static Request request = nullptr;
    return request;
  }
};
