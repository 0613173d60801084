// The names of usage events that the tracker accepts, and the keys of an
// event record.
#pragma once

#include <QString>
#include <optional>

struct TrackEvent {
  enum class Name { installUninstall, startupExit, player };

  // "revari_install_uninstall", "revari_startup_exit", "revari_palyer".
  static QString rawValue(Name name);
  // The name whose raw value is exactly `text`; none for any other text.
  static std::optional<Name> fromRawValue(const QString& text);

  static constexpr const char* kNameKey = "QJTrackEventName";
  static constexpr const char* kAttributionKey = "QJTrackEventAttribution";
  static constexpr const char* kExtraDataKey = "QJTrackEventExtraData";
};
