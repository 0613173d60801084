#include "JVDownloadService/CloudFileActionService.h"

#include "platform/SharedInstance.h"

namespace {

jv::SharedInstance<CloudFileActionService>& instance() {
  static jv::SharedInstance<CloudFileActionService> shared(
      [] { return std::make_unique<CloudFileActionService>(); });
  return shared;
}

}  // namespace

CloudFileActionService& CloudFileActionService::shared() { return instance().get(); }

void CloudFileActionService::setShared(std::unique_ptr<CloudFileActionService> service) {
  instance().reset(std::move(service));
}

void CloudFileActionService::getFileInfo(const QString&, Completion completion) {
  if (completion) completion(GetFileError{QStringLiteral("no link exchange with the host")});
}
