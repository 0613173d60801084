/*
 * Presents the engine's audio outputs as numbered devices. deviceIds() fetches the list into
 * outputs_, and the other methods that need a device look its number up there, so nothing is found
 * before a first listing. Choosing an output goes back to the engine by name. Speaker layouts come
 * from the sound server through pulse_sink, while format requests and layout writes are refused.
 */
#include "Audio/MpvAudioOutputBackend.h"

#include "Audio/PulseSinkLayout.h"
#include "platform/orbplayer/OrbEngineConfig.h"
#include "platform/orbplayer/OrbPlayerMac.h"

MpvAudioOutputBackend::MpvAudioOutputBackend(std::function<OrbPlayerMac*()> engine)
    : engine_(std::move(engine)) {}

std::optional<std::vector<quint32>> MpvAudioOutputBackend::deviceIds(DeviceList which) {
  OrbPlayerMac* engine = engine_ ? engine_() : nullptr;
  if (!engine) return std::nullopt;
  const auto listed = OrbEngineConfig::audioOutputs(*engine);
  if (!listed) return std::nullopt;
  // Cleared after the checks above, so a failed listing keeps the old one and its ids. A
  // successful one renumbers the devices, even when just the output in use was asked for.
  outputs_.clear();
  for (const auto& entry : *listed) outputs_.push_back({entry.name, entry.description});
  std::vector<quint32> ids;
  if (which == DeviceList::all) {
    for (quint32 i = 0; i < outputs_.size(); ++i) ids.push_back(i + 1);
    return ids;
  }
  const auto inUse = OrbEngineConfig::audioOutput(*engine);
  // An unreadable current output gives nullopt, while a name missing from the list gives an empty
  // vector.
  if (!inUse) return std::nullopt;
  for (quint32 i = 0; i < outputs_.size(); ++i) {
    if (outputs_[i].name == *inUse) {
      ids.push_back(i + 1);
      break;
    }
  }
  return ids;
}

const MpvAudioOutputBackend::Output* MpvAudioOutputBackend::output(quint32 device) const {
  // Testing for 0 first matters: the id is unsigned, and device - 1 would wrap. The pointer holds
  // until the next successful deviceIds() call.
  if (device < 1 || device > outputs_.size()) return nullptr;
  return &outputs_[device - 1];
}

std::optional<QString> MpvAudioOutputBackend::deviceName(quint32 device) {
  const Output* o = output(device);
  if (!o) return std::nullopt;
  return o->description;
}

std::optional<QString> MpvAudioOutputBackend::manufacturer(quint32 device) {
  // libmpv names no maker: the empty text, so the output is still listed.
  if (!output(device)) return std::nullopt;
  return QString();
}

std::optional<QString> MpvAudioOutputBackend::deviceUID(quint32 device) {
  const Output* o = output(device);
  if (!o) return std::nullopt;
  return o->name;
}

std::optional<std::vector<quint32>> MpvAudioOutputBackend::outputBufferChannels(quint32 device) {
  // Every listed entry is an output; how many channels it has is unknown.
  if (!output(device)) return std::nullopt;
  return std::vector<quint32>{1};
}

std::optional<std::vector<audio::RangedStreamDescription>> MpvAudioOutputBackend::availableFormats(
    quint32) {
  return std::nullopt;
}

int MpvAudioOutputBackend::physicalFormat(quint32, audio::StreamDescription&) {
  return kUnsupported;
}

int MpvAudioOutputBackend::setStreamFormat(quint32, const audio::StreamDescription&) {
  return kUnsupported;
}

int MpvAudioOutputBackend::setDefaultOutputDevice(quint32 device) {
  const Output* o = output(device);
  OrbPlayerMac* engine = engine_ ? engine_() : nullptr;
  if (!o || !engine) return kUnsupported;
  return OrbEngineConfig::setAudioOutput(*engine, o->name);
}

// Empty for an unknown id, an output that is not the sound server's, or a failed read. Nothing is
// cached, so a call may wait up to readSink()'s default timeout of 2000 ms.
std::optional<pulse_sink::Sink> MpvAudioOutputBackend::sinkOf(quint32 device) const {
  const Output* o = output(device);
  if (!o) return std::nullopt;
  const std::optional<QString> sink = pulse_sink::sinkForOutput(o->name);
  if (!sink) return std::nullopt;
  return pulse_sink::readSink(*sink);
}

bool MpvAudioOutputBackend::hasPreferredLayout(quint32 device) {
  // Does the full server read; calling preferredLayout() afterwards reads a second time.
  return sinkOf(device).has_value();
}

int MpvAudioOutputBackend::preferredLayout(quint32 device, audio::ChannelLayout& layout) {
  const std::optional<pulse_sink::Sink> sink = sinkOf(device);
  // On failure the caller's layout is left untouched.
  if (!sink) return kUnsupported;
  layout = pulse_sink::layoutOf(sink->positions);
  return 0;
}

int MpvAudioOutputBackend::setPreferredLayout(quint32, const audio::ChannelLayout&) {
  return kUnsupported;
}
