/*
 * Connects the subtitle code to the shell by replacing two hooks of the standard subtitle
 * environment. The hooks look up the shared delegate on every call, so a delegate swapped in later
 * is seen without installing again.
 */
#include "Main/SubtitleHostEnvironment.h"

#include "Main/DrivespanHostBridge.h"
#include "Main/VipPrivilegeManager.h"
#include "Subtitle/SubtitleService.h"

namespace {

// An absent value stays absent and does not become an empty string.
std::optional<std::string> text(const std::optional<QString>& value) {
  if (!value) return std::nullopt;
  return value->toStdString();
}

}  // namespace

std::optional<jv::bridge::FileKind> subtitleFileKind(const std::optional<FileKind>& kind) {
  if (!kind) return std::nullopt;
  if (const auto* local = std::get_if<LocalFile>(&*kind))
    return jv::bridge::FileKind::local(local->path.toStdString());
  // std::get throws if the kind is neither local nor cloud.
  const auto& cloud = std::get<CloudFile>(*kind);
  jv::bridge::DriveFileEntity file;
  file.id = text(cloud.file.id);
  file.name = text(cloud.file.name);
  file.hash = text(cloud.file.hash);
  return jv::bridge::FileKind::cloud(file, text(cloud.resId));
}

void installSubtitleHostEnvironment() {
  SubtitleEnvironment environment = SubtitleEnvironment::standard();
  environment.currentFileKind = [] {
    return subtitleFileKind(VipPrivilegeManager::shared().currentFileKind());
  };
  environment.drivespan = []() -> std::shared_ptr<jv::bridge::Drivespan> {
    auto bridge =
        std::dynamic_pointer_cast<DrivespanHostBridge>(VipPrivilegeManager::shared().drivespan());
    // No bridge, or one of another class, casts to null and gives no facade.
    return bridge ? bridge->facade() : nullptr;
  };
  SubtitleEnvironment::install(std::move(environment));
}
