/*
 * Maps the three event names to their raw texts and back; the reverse lookup compares with
 * rawValue() itself, so both directions share one spelling, "revari_palyer" included.
 */
#include "JVTrack/TrackEvent.h"

QString TrackEvent::rawValue(Name name) {
  switch (name) {
    case Name::installUninstall:
      return QStringLiteral("revari_install_uninstall");
    case Name::startupExit:
      return QStringLiteral("revari_startup_exit");
    case Name::player:
      return QStringLiteral("revari_palyer");
  }
  return {};
}

std::optional<TrackEvent::Name> TrackEvent::fromRawValue(const QString& text) {
  for (Name name : {Name::installUninstall, Name::startupExit, Name::player}) {
    if (rawValue(name) == text) return name;
  }
  return std::nullopt;
}
