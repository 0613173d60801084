#include "task_manager/local_res_store_start.h"

#include <memory>

#include "cid_store/cid_store.h"
#include "cid_store/file_gcid_calculator_engine.h"
#include "data_manager/download_file.h"
#include "query/local_res_commands.h"
#include "utility/singleton_ex.h"

namespace {
// Made and destroyed on the store's thread, which answers its requests.
std::unique_ptr<FileGcidCalculatorEngine>& Calculator() {
  static std::unique_ptr<FileGcidCalculatorEngine> calculator;
  return calculator;
}
HubLocalResProtocolFactory& Factory() {
  static HubLocalResProtocolFactory factory;
  return factory;
}
}  // namespace

void StartLocalResStore(TAG_FILE_SYSTEM* fs) {
  CidStoreDBManager* store = SingletonEx<CidStoreDBManager>::CreateInstance();
  if (store == nullptr || store->IsInited()) return;
  Calculator() = std::make_unique<FileGcidCalculatorEngine>();
  store->SetGcidCalculator(Calculator().get());
  store->SetConfigNameFunction(&DownloadFile::GetConfigName);
  store->SetProtocolFactory(&Factory());
  store->Init(fs);
  store->SetUploadSwitch(false);
}

void StopLocalResStore() {
  if (CidStoreDBManager* store = SingletonEx<CidStoreDBManager>::GetInstance()) {
    store->UnInit();
    store->SetGcidCalculator(nullptr);
    store->SetProtocolFactory(nullptr);
  }
  SingletonEx<CidStoreDBManager>::DestroyInstance();
  Calculator().reset();
}
