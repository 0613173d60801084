// P2PPTLModule: what the peer-to-peer transport reports about the network.
// Until that transport exists it finds no dual-stack network; tests may say
// otherwise.
#pragma once

class P2PPTLModule {
 public:
  static bool IsDualStack() { return DualStack(); }
  static void SetDualStackForTest(bool value) { DualStack() = value; }

 private:
  static bool& DualStack() {
    static bool value = false;
    return value;
  }
};
