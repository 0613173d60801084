/*
 * Turns the events that bear on uploading into Init and Uninit calls on the module. TryStartUpload
 * and TryStopUpload first test the module's gate and the transport instance, while Stop goes
 * straight to Uninit. The module answers through OnInit, which passes the result to the store's
 * switch, and OnUninit, which carries out a deferred start. m_restartPending links the two
 * directions, so a path that closes uploading deals with it before calling Uninit.
 */
#include "Corvekit/framework/framework_upload_service.h"

#include "cid_store/cid_store.h"
#include "data_pipe/p2p_ptl_module.h"
#include "task_manager/download_main_thread.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"

namespace corvekit {
namespace {

SLogId g_uploadServiceLog("download_main_thread");

void ServiceSetStoreUploadSwitch(bool on) {
  if (CidStoreDBManager* store = SingletonEx<CidStoreDBManager>::GetInstance())
    store->SetUploadSwitch(on);
}

}  // namespace

FrameworkUploadService::FrameworkUploadService() : m_module(this, this) {
  m_instance = [] {
    P2PPTLModule* ptl = SingletonEx<P2PPTLModule>::GetInstance();
    return ptl != nullptr ? ptl->GetInstance() : nullptr;
  };
  UploadModuleState::SetSource(this);
}

// The body runs before m_module is destroyed, so readers of UploadModuleState don't reach a dying
// module.
FrameworkUploadService::~FrameworkUploadService() { UploadModuleState::SetSource(nullptr); }

void FrameworkUploadService::TryStartUpload() {
  if (!m_module.CanUpload()) {
    SLOG_INFO(g_uploadServiceLog, "Not allow to upload");
    return;
  }
  // A stop still waits for its manager: the start follows its end.
  if (m_module.GetAliveInstanceCount() > 0 && m_module.GetUploadManager() == nullptr) {
    m_restartPending = true;
    return;
  }
  // Cleared before the transport is looked up: a deferred start that finds no instance is dropped,
  // not kept for later.
  m_restartPending = false;
  PTLInstance* instance = Instance();
  if (instance == nullptr) {
    SLOG_WARN(g_uploadServiceLog, "No PTL instance!!!");
    return;
  }
  m_module.Init(instance, &FrameworkUploadService::OnInit);
}

void FrameworkUploadService::TryStopUpload() {
  // Tested ahead of CanUpload, so a waiting start is cancelled even when uploading is allowed; the
  // earlier stop has already run Uninit.
  if (m_restartPending) {
    m_restartPending = false;
    return;
  }
  PTLInstance* instance = Instance();
  if (instance == nullptr) {
    SLOG_WARN(g_uploadServiceLog, "No PTL instance!!!");
    return;
  }
  if (m_module.CanUpload()) {
    SLOG_INFO(g_uploadServiceLog, "Still allow to upload");
    return;
  }
  Uninit(instance);
}

void FrameworkUploadService::Uninit(PTLInstance* instance) {
  const bool done = m_module.Uninit(instance, &FrameworkUploadService::OnUninit);
  SLOG_INFO(g_uploadServiceLog, "UploadModule::Uninit result: %s", done ? "done" : "wait callback");
  // Goes off at once, even when the module still waits for its manager.
  ServiceSetStoreUploadSwitch(false);
}

void FrameworkUploadService::Stop() {
  // The thread ends: whatever CanUpload says, seeding closes.
  m_restartPending = false;
  Uninit(Instance());
}

void FrameworkUploadService::OnUploadConditionsChanged(int32_t trigger) {
  switch (trigger) {
    case DownloadMainThread::kTriggerTaskCreated:
      TryStartUpload();
      return;
    case DownloadMainThread::kTriggerTaskReleased:
      TryStopUpload();
      return;
    default:
      if (m_module.CanUpload()) {
        TryStartUpload();
      } else {
        TryStopUpload();
      }
  }
}

void FrameworkUploadService::OnInit(UploadModule*, int result, void* owner) {
  (void)owner;
  SLOG_INFO(g_uploadServiceLog, "UploadModule::Init callback. result: %d", result);
  ServiceSetStoreUploadSwitch(result == 0);
}

void FrameworkUploadService::OnUninit(UploadModule*, void* owner) {
  SLOG_INFO(g_uploadServiceLog, "UploadModule::Uninit callback.");
  auto* self = static_cast<FrameworkUploadService*>(owner);
  // TryStartUpload asks the gate again, so a setting changed during the wait still counts.
  if (self->m_restartPending) self->TryStartUpload();
}

}  // namespace corvekit
