// The file a play request names: a local path, or a cloud file with the
// host's description and the id of the wanted variant (absent when the
// request named none).
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "bridge/Drivespan/DriveFileRecords.h"

namespace jv::bridge {

struct FileKind {
  struct Local {
    std::string path;
    bool operator==(const Local&) const = default;
  };
  struct Cloud {
    DriveFileEntity file;
    std::optional<std::string> resId;
    bool operator==(const Cloud&) const = default;
  };

  static FileKind local(std::string path) { return FileKind{Local{std::move(path)}}; }
  static FileKind cloud(DriveFileEntity file, std::optional<std::string> resId) {
    return FileKind{Cloud{std::move(file), std::move(resId)}};
  }

  bool isLocal() const { return std::holds_alternative<Local>(value); }
  bool isCloud() const { return std::holds_alternative<Cloud>(value); }
  const Local& asLocal() const { return std::get<Local>(value); }
  const Cloud& asCloud() const { return std::get<Cloud>(value); }
  bool operator==(const FileKind&) const = default;

  std::variant<Local, Cloud> value;
};

}  // namespace jv::bridge
