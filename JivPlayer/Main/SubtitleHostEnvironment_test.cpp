/*
 * Checks the conversion of file kinds first as a plain function, then through the installed
 * environment. The second half replaces process-wide objects, so it puts both back at the end.
 */
#include "Main/SubtitleHostEnvironment.h"

#include <gtest/gtest.h>

#include "Main/VipPrivilegeManager.h"
#include "Subtitle/SubtitleService.h"

namespace {

TEST(SubtitleHostEnvironment, TheSubtitlesSeeTheFileThatPlays) {
  EXPECT_EQ(subtitleFileKind(std::nullopt), std::nullopt);
  EXPECT_EQ(subtitleFileKind(FileKind(LocalFile{"/m/电影.mkv"})),
            jv::bridge::FileKind::local("/m/电影.mkv"));
  DriveFileEntity entity;
  entity.id = "F";
  entity.hash = "H";
  const auto cloud = subtitleFileKind(FileKind(CloudFile{entity, QString("R")}));
  ASSERT_TRUE(cloud && cloud->isCloud());
  EXPECT_EQ(cloud->asCloud().file.id, "F");
  EXPECT_EQ(cloud->asCloud().file.hash, "H");
  // The name was left unset above and must arrive as absent, not as empty text.
  EXPECT_EQ(cloud->asCloud().file.name, std::nullopt);
  EXPECT_EQ(cloud->asCloud().resId, "R");

  VipPrivilegeManager::Services services = VipPrivilegeManager::defaultServices();
  // A factory that yields no bridge lets the drivespan hook be tested for its null answer.
  services.makeBridge = [] { return std::shared_ptr<HostBridge>(); };
  VipPrivilegeManager::resetShared(std::make_unique<VipPrivilegeManager>(services));
  installSubtitleHostEnvironment();
  // Set after the installation, which shows that the hook reads the current value when called.
  VipPrivilegeManager::shared().setCurrentFileKind(FileKind(LocalFile{"/m/a.mkv"}));
  EXPECT_EQ(SubtitleEnvironment::shared().currentFileKind(),
            jv::bridge::FileKind::local("/m/a.mkv"));
  EXPECT_EQ(SubtitleEnvironment::shared().drivespan(), nullptr);  // no facade behind this bridge
  SubtitleEnvironment::install(SubtitleEnvironment::standard());
  VipPrivilegeManager::resetShared();
}

}  // namespace
