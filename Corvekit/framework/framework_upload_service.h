// FrameworkUploadService: the engine main thread's upload switching in the
// framework library, installed in place of the engine's upload module. It
// owns the framework's UploadModule and starts and stops it whenever
// anything that bears on uploading changes (TryStartUpload,
// TryStopUpload); the module decides with CanUpload.
//
// A start asked for while an earlier stop still waits for its manager is
// kept as restart-pending and carried out when the last manager has gone; a
// stop asked for meanwhile only cancels it. The module's init result sets
// the local-resource store's upload switch. While it exists, the rest of the
// engine reads the switch and the open state from it (UploadModuleState).
//
// Engine main thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "Corvekit/framework/framework_upload_module.h"
#include "utility/upload_module_state.h"
#include "upload/upload_service.h"

class PTLInstance;

namespace corvekit {

class FrameworkUploadService : public ::UploadService,
                               public UploadSwitching,
                               public UploadModuleState::Source {
 public:
  FrameworkUploadService();
  ~FrameworkUploadService() override;

  void TryStartUpload() override;
  void TryStopUpload() override;

  // UploadService.
  void Start() override { TryStartUpload(); }
  void Stop() override;
  bool Closing() const override { return m_module.GetAliveInstanceCount() > 0; }
  void PreDelete() override { m_module.CancelTimer(); }
  void OnUploadConditionsChanged(int32_t trigger) override;
  int32_t GetStatus() const override { return m_module.GetState(); }
  void GetUploadInfo(uint64_t values[7]) override { m_module.GetUploadInfo(values); }

  // UploadModuleState::Source.
  bool CurrentUploadSwitch() override { return m_module.GetUploadSwitch(); }
  int32_t CurrentOpenState() override { return m_module.GetState(); }

  UploadModule& Module() { return m_module; }
  bool RestartPending() const { return m_restartPending; }
  // Tests: where the transport instance comes from (the engine's by default).
  void SetInstanceSource(std::function<PTLInstance*()> source) { m_instance = std::move(source); }

 private:
  PTLInstance* Instance() const { return m_instance ? m_instance() : nullptr; }
  void Uninit(PTLInstance* instance);
  static void OnInit(UploadModule* module, int result, void* owner);
  static void OnUninit(UploadModule* module, void* owner);

  UploadModule m_module;
  bool m_restartPending = false;
  std::function<PTLInstance*()> m_instance;
};

}  // namespace corvekit
