// Resolutions by rank, the media choice for a cloud file, and the user's
// remembered resolution (the user default "playerResolution").
//
// A media ranks by its name ("1080P" ...), an origin media as "Original"
// whatever its name, a media without a name as "" (below 240P); a name that
// is none of these has no rank and is only ever chosen by exact name or as
// the default.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bridge/Drivespan/FileKind.h"

namespace jv::bridge {

enum class ResolutionRatio { _ORIGINAL, _4K, _2K, _1080P, _720P, _480P, _360P, _240P, empty };

const std::vector<ResolutionRatio>& allResolutionRatios();
const char* rawValue(ResolutionRatio ratio);
// Exact, case-sensitive.
std::optional<ResolutionRatio> resolutionRatioFrom(const std::string& raw);
// The rank of a media (0 highest); none when its name is not a resolution.
std::optional<int> resolutionRank(const DriveFileMedia& media);

inline constexpr const char* kPlayerResolutionKey = "playerResolution";

// A local file unchanged. A cloud file whose resId names a visible media
// stays as it is, and that media's resolution is remembered; otherwise the
// resource id becomes the media the remembered resolution chooses (absent
// when nothing is remembered or nothing matches).
FileKind resolveResolutionPreference(const FileKind& kind);

}  // namespace jv::bridge
