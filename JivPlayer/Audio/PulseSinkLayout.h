// A sound server's output (a PulseAudio sink, or a PipeWire node seen
// through pipewire-pulse) as the sound-output service sees a device: its
// speaker layout from the sink's channel map, and its sample format.
//
// The server is the one this process reaches by libpulse's own rules
// (PULSE_SERVER, else the user's runtime folder); the server is never
// started from here. Reads wait for the answer on the calling thread, at
// most `timeoutMs`.
#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "Audio/AudioChannelLayouts.h"

namespace pulse_sink {

struct Sink {
  QString name;
  quint32 rate = 0;
  quint32 bitsPerChannel = 0;
  std::vector<int> positions;  // libpulse's channel positions, in order
};

// The sink of a libmpv output name: "pulse/<sink>" and "pipewire/<node>"
// name one, "auto" the server's default sink; other outputs (ALSA, null)
// have none.
std::optional<QString> sinkForOutput(const QString& outputName);

// None when no server answers in time or it has no sink of that name.
std::optional<Sink> readSink(const QString& sinkName, int timeoutMs = 2000);

// The speaker label of a channel position; the unknown label for the
// auxiliary channels, which have no speaker.
quint32 labelForPosition(int position);
// A layout record listing one description per channel, in the map's order.
audio::ChannelLayout layoutOf(const std::vector<int>& positions);

}  // namespace pulse_sink
