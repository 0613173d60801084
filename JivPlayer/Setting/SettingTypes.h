// Small values that travel between the settings store, the per-file play
// configuration and the resets at play start and completion.
#pragma once

#include <QString>
#include <optional>

// The style filter (look) in force. Always made with all three values.
struct FilterModel {
  FilterModel(QString name, int id, QString path)
      : name(std::move(name)), id(id), path(std::move(path)) {}
  // The unfiltered look the settings start with and go back to.
  static FilterModel original();

  QString name;  // display name; also the look's identity
  int id;        // position in the list it was chosen from
  QString path;  // colour-lookup image; empty for none

  bool operator==(const FilterModel&) const = default;
};

// The audio channel mode of the current file. The id is what the per-file
// archive stores and what engine config 423 takes as decimal text.
enum class AudioChannel { stereo = 0, left = 1, right = 2 };

inline int audioChannelId(AudioChannel channel) { return static_cast<int>(channel); }
// None for an id no mode has.
std::optional<AudioChannel> audioChannelFromId(long long id);
