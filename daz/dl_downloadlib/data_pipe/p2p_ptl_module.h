// P2PPTLModule: the peer-to-peer transport module. Until that transport
// exists it finds no dual-stack network (tests may say otherwise) and holds
// no transport instance unless one is installed (tests install fakes).
#pragma once

#include "data_pipe/ptl_global_stat.h"

// One running transport.
class PTLInstance {
 public:
  typedef void (*GlobalStatCallback)(PTLInstance* instance, PtlGlobalStat* record, void* user);
  virtual ~PTLInstance() = default;
  // Asks the transport thread for a copy of its global statistics; the
  // callback receives it on the thread that owns the instance and takes it
  // over. A later request replaces the stored callback. When the request
  // cannot be posted no callback comes (false).
  virtual bool RequestGlobalStat(GlobalStatCallback callback, void* user) {
    m_statCallback = callback;
    m_statUser = user;
    return false;
  }

 protected:
  GlobalStatCallback m_statCallback = nullptr;
  void* m_statUser = nullptr;
};

class P2PPTLModule {
 public:
  static bool IsDualStack() { return DualStack(); }
  static void SetDualStackForTest(bool value) { DualStack() = value; }

  // The running transport (SingletonEx<P2PPTLModule>); null while none runs.
  PTLInstance* GetInstance() const { return m_instance; }
  void SetInstance(PTLInstance* instance) { m_instance = instance; }

 private:
  static bool& DualStack() {
    static bool value = false;
    return value;
  }
  PTLInstance* m_instance = nullptr;
};
