/*
 * Builds the unfiltered look and turns stored channel ids back into modes, refusing ids outside 0
 * to 2.
 */
#include "Setting/SettingTypes.h"

FilterModel FilterModel::original() { return FilterModel(QStringLiteral("原画质"), 0, QString()); }

std::optional<AudioChannel> audioChannelFromId(long long id) {
  switch (id) {
    case 0:
      return AudioChannel::stereo;
    case 1:
      return AudioChannel::left;
    case 2:
      return AudioChannel::right;
    default:
      return std::nullopt;
  }
}
