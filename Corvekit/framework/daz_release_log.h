// The framework build's switch of the release log: the daz layer's own
// lines go to g_dazLogHelper's files in "<system path>/daz_log", and the
// engine's release log ("server.log", 30 MiB, ten files) to the same folder.
#pragma once

#include <cstdint>
#include <string>

// 0 on success or when already in the asked state; -1 for a value above 1;
// -32 when the engine's release log could not be switched.
int32_t daz_set_release_log(uint32_t turnOn);

namespace corvekit {

// Routes the daz layer's statements to g_dazLogHelper and closes its file
// after daz_uninit. Installed when the framework library is loaded.
void InstallDazLogHelper();

// The engine release-log path for a helper folder: "server.log" appended
// unless the folder already names it.
std::string ServerLogPathFor(const std::string& folder);

// Forgets the on/off state (tests only).
void ResetFrameworkReleaseLogForTest();

}  // namespace corvekit
