// The sound-output backend over the player's own libmpv outputs.
//
// libmpv knows the outputs it can open ("audio-device-list") and the one it
// uses ("audio-device"), nothing of a device's formats or speakers. So each
// listed output is a device whose uid is libmpv's name and whose name is its
// description, with an empty manufacturer; "the default output" is the one
// this player uses and choosing another changes this player only. No
// device offers formats (so none qualifies for a layout of its own and a
// layout choice sets the engine's layout only), and format and speaker
// writes fail. An output of the sound server ("pulse/...", "pipewire/...",
// or "auto", the server's default sink) reads its speaker layout from the
// sink's channel map.
#pragma once

#include <functional>

#include "Audio/AudioOutputBackend.h"
#include "Audio/PulseSinkLayout.h"

class OrbPlayerMac;

class MpvAudioOutputBackend : public audio::AudioOutputBackend {
 public:
  static constexpr int kUnsupported = -1;
  // `engine` gives the engine to ask (it is made on first use).
  explicit MpvAudioOutputBackend(std::function<OrbPlayerMac*()> engine);

  std::optional<std::vector<quint32>> deviceIds(DeviceList which) override;
  std::optional<QString> deviceName(quint32 device) override;
  std::optional<QString> manufacturer(quint32 device) override;
  std::optional<QString> deviceUID(quint32 device) override;
  std::optional<std::vector<quint32>> outputBufferChannels(quint32 device) override;
  std::optional<std::vector<audio::RangedStreamDescription>> availableFormats(
      quint32 device) override;
  int physicalFormat(quint32 device, audio::StreamDescription& format) override;
  int setStreamFormat(quint32 device, const audio::StreamDescription& format) override;
  int setDefaultOutputDevice(quint32 device) override;
  bool hasPreferredLayout(quint32 device) override;
  int preferredLayout(quint32 device, audio::ChannelLayout& layout) override;
  int setPreferredLayout(quint32 device, const audio::ChannelLayout& layout) override;

 private:
  struct Output {
    QString name;
    QString description;
  };
  // Ids are positions in the last listing, from 1.
  const Output* output(quint32 device) const;
  std::optional<pulse_sink::Sink> sinkOf(quint32 device) const;

  std::function<OrbPlayerMac*()> engine_;
  std::vector<Output> outputs_;
};
