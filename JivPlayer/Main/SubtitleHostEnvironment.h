// The subtitle code's view of the shell: the file being played (the
// host-command delegate's current file kind) and the host bridge's facade,
// through which cloud subtitles and subtitle file entities are asked for.
// The engine side stays the standard one (the shared player manager).
#pragma once

#include <optional>

#include "Main/HostTypes.h"
#include "bridge/Drivespan/FileKind.h"

// The shell's file kind in the bridge's records, as the subtitle code reads
// it: the path, or the cloud file's id, name and content id.
std::optional<jv::bridge::FileKind> subtitleFileKind(const std::optional<FileKind>& kind);

// Makes the subtitle code read the shared host-command delegate.
void installSubtitleHostEnvironment();
