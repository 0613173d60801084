// What the sound-output service asks of the machine's audio system: the
// output devices, their names and formats, the default output, and each
// device's stream format and preferred speaker layout.
//
// Status codes are 0 for success, anything else for a failure. The libmpv
// form (MpvAudioOutputBackend) answers from the player's own output only;
// tests hand in a fake that plays a whole machine.
#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>
#include <vector>

#include "Audio/AudioChannelLayouts.h"

namespace audio {

// A stream description: 40 bytes on the wire.
struct StreamDescription {
  double sampleRate = 0;
  quint32 formatId = 0;
  quint32 formatFlags = 0;
  quint32 bytesPerPacket = 0;
  quint32 framesPerPacket = 0;
  quint32 bytesPerFrame = 0;
  quint32 channelsPerFrame = 0;
  quint32 bitsPerChannel = 0;
  quint32 reserved = 0;
  bool operator==(const StreamDescription&) const = default;
};

// A stream description with the range of rates it offers.
struct RangedStreamDescription {
  StreamDescription format;
  double minimumRate = 0;
  double maximumRate = 0;
};

class AudioOutputBackend {
 public:
  enum class DeviceList { defaultOutput, all };
  virtual ~AudioOutputBackend() = default;

  // None when the list cannot be read.
  virtual std::optional<std::vector<quint32>> deviceIds(DeviceList which) = 0;
  virtual std::optional<QString> deviceName(quint32 device) = 0;
  virtual std::optional<QString> manufacturer(quint32 device) = 0;
  virtual std::optional<QString> deviceUID(quint32 device) = 0;
  // The channel count of each output buffer; none when unreadable.
  virtual std::optional<std::vector<quint32>> outputBufferChannels(quint32 device) = 0;
  // None or empty when the device offers no readable format.
  virtual std::optional<std::vector<RangedStreamDescription>> availableFormats(quint32 device) = 0;
  virtual int physicalFormat(quint32 device, StreamDescription& format) = 0;
  virtual int setStreamFormat(quint32 device, const StreamDescription& format) = 0;
  virtual int setDefaultOutputDevice(quint32 device) = 0;
  virtual bool hasPreferredLayout(quint32 device) = 0;
  virtual int preferredLayout(quint32 device, ChannelLayout& layout) = 0;
  virtual int setPreferredLayout(quint32 device, const ChannelLayout& layout) = 0;
};

}  // namespace audio
