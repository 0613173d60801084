// The least of the upload module that the download tasks read: whether
// this peer serves (seeds) what it holds. No upload side is built yet, so
// the switch stays off unless the engine (or a test) turns it on; a peer
// that cannot serve never tells the hubs that it holds a file.
#pragma once

#include <atomic>
#include <cstdint>

class UploadModule {
 public:
  static bool GetUploadSwitch() { return Switch().load(); }
  static void SetUploadSwitch(bool on) { Switch().store(on); }
  // 1 not initialised (no upload manager yet), 0 an upload manager started,
  // 2 it failed.
  static int32_t GetOpenState() { return OpenState().load(); }
  static void SetOpenState(int32_t state) { OpenState().store(state); }

 private:
  static std::atomic<bool>& Switch() {
    static std::atomic<bool> on{false};
    return on;
  }
  static std::atomic<int32_t>& OpenState() {
    static std::atomic<int32_t> state{1};
    return state;
  }
};
