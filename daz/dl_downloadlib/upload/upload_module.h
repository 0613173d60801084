// The least of the upload module that the download tasks read: whether
// this peer serves (seeds) what it holds. No upload side is built yet, so
// the switch stays off unless the engine (or a test) turns it on; a peer
// that cannot serve never tells the hubs that it holds a file.
#pragma once

#include <atomic>

class UploadModule {
 public:
  static bool GetUploadSwitch() { return Switch().load(); }
  static void SetUploadSwitch(bool on) { Switch().store(on); }

 private:
  static std::atomic<bool>& Switch() {
    static std::atomic<bool> on{false};
    return on;
  }
};
