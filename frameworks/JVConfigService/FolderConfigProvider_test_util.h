// Test support: the application's facts for the configuration service with
// nothing known but the folder it keeps its files in.
#pragma once

#include <optional>
#include <utility>

#include <QString>

#include "JVConfigService/AppConfigService.h"

namespace jv::testing {

class FolderConfigProvider : public AppConfigProvider {
 public:
  explicit FolderConfigProvider(QString folder) : folder_(std::move(folder)) {}
  QString reservedText() const override { return {}; }
  std::optional<QString> userId() const override { return std::nullopt; }
  QString peerId() const override { return {}; }
  QString deviceId() const override { return {}; }
  QString appVersion() const override { return {}; }
  QString buildVersion() const override { return {}; }
  QString configDirectory() const override { return folder_; }

 private:
  QString folder_;
};

}  // namespace jv::testing
