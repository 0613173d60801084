/*
 * Keeps a list of output devices read through the backend and uses it to switch the default output
 * and to fit a device to a speaker layout. Title lookup and default switching work on that list by
 * index, so an enumeration has to come before them; changeChannelFormat() runs its own. That call
 * tells the engine the channel count, picks a device, makes it the default if it is not, then
 * queues the stream format and after it the speaker layout. Status codes from the backend go to
 * the trace.
 */
#include "Audio/AudioManager.h"

#include <cmath>
#include <limits>

#include "JVLogger/GlobalLoggers.h"
#include "JVPlayerCore/OrbPlayerManager.h"
#include "JVTrack/TrackEventHelper.h"
#include "Audio/MpvAudioOutputBackend.h"
#include "platform/SharedInstance.h"

using audio::AudioOutputBackend;

namespace {

std::unique_ptr<AudioManager> makeShared() {
  AudioManager::Hooks hooks;
  hooks.setEngineConfig = [](qint64 id, const QString& value) {
    return OrbPlayerManager::orbPlayerSetConfigShared(id, value);
  };
  hooks.trackEvent = [](const QVariantMap& record) {
    TrackEventHelper::shared().trackEvent(record);
  };
  hooks.trace = [](const QString& line) { logger().trace(line); };
  return std::make_unique<AudioManager>(
      std::make_unique<MpvAudioOutputBackend>(
          []() -> OrbPlayerMac* { return &OrbPlayerManager::shard().orbplayer(); }),
      std::move(hooks), jv::rx::MainThreadScheduler::instance());
}

jv::SharedInstance<AudioManager>& instance() {
  // Being local to the function, the holder is built at the first call, so it does not depend on
  // the order in which static objects of different source files are set up.
  static jv::SharedInstance<AudioManager> shared(makeShared);
  return shared;
}

}  // namespace

AudioManager& AudioManager::shard() { return instance().get(); }

void AudioManager::resetShared(std::unique_ptr<AudioManager> manager) {
  instance().reset(std::move(manager));
}

// The backend is owned from here on, but the scheduler is held by reference and has to outlive the
// manager.
AudioManager::AudioManager(std::unique_ptr<AudioOutputBackend> backend, Hooks hooks,
                           jv::rx::Scheduler& scheduler)
    : backend_(std::move(backend)), hooks_(std::move(hooks)), scheduler_(scheduler) {}

std::vector<AudioDevice> AudioManager::getAudioDevices(AudioOutputBackend::DeviceList which) {
  const auto ids = backend_->deviceIds(which);
  if (!ids) return {};
  // Cleared after the id list was read: with an unreadable list the caller gets an empty result
  // while audioDevices keeps its former rows.
  audioDevices.clear();
  for (const quint32 id : *ids) {
    const auto name = backend_->deviceName(id);
    if (!name) continue;
    trace(QStringLiteral("deviceName = ") + *name);
    const auto manufacturer = backend_->manufacturer(id);
    if (!manufacturer) continue;
    trace(QStringLiteral("manufacturer = ") + *manufacturer);
    const auto uid = backend_->deviceUID(id);
    if (!uid) continue;
    trace(QStringLiteral("deviceUID: = ") + *uid + QLatin1Char(' '));
    const auto buffers = backend_->outputBufferChannels(id);
    if (!buffers || buffers->empty()) continue;
    // Summed in 64 bits over the buffers: {2, 2} gives 4 channels, while no buffers at all or {0,
    // 0} means no output and the device is left out.
    qint64 channels = 0;
    for (const quint32 count : *buffers) channels += count;
    if (channels < 1) continue;
    AudioDevice device;
    device.deviceId = id;
    device.deviceName = name;
    device.deviceUID = uid;
    device.devManufacturer = manufacturer;
    audioDevices.push_back(device);
    // Formats are read after the push because they are filled into the stored row, not into the
    // local copy. A device with an empty name stays listed without formats; its maxChannels of 0
    // then keeps changeChannelFormat() from choosing it.
    if (!name->isEmpty()) getAudioStreamFormats(audioDevices.back());
  }
  return audioDevices;
}

void AudioManager::getAudioStreamFormats(AudioDevice& device) {
  const auto formats = backend_->availableFormats(device.deviceId);
  if (!formats) return;
  for (const auto& ranged : *formats) {
    const double rate = ranged.format.sampleRate;
    // Rates that do not fit a whole number are no format at all.
    if (!std::isfinite(rate) || rate >= 9.2e18 || rate <= -9.2e18) continue;
    // The fraction is cut off, so 44100.5 counts as 44100. The bounds above stay just under the
    // 64-bit limit because converting a larger double would be undefined.
    const qint64 sampleRate = static_cast<qint64>(rate);
    const qint64 channels = ranged.format.channelsPerFrame;
    device.channelSet.insert(channels);
    // Two formats are the same when count and rate agree; the sample size is not compared, so the
    // first one's bitsPerChannel is kept. Skipping a repeat before maxChannels is updated loses
    // nothing, as the first occurrence already counted.
    bool seen = false;
    for (const auto& known : device.audioStreamArray) {
      if (known.channels == channels && known.sampleRate == sampleRate) seen = true;
    }
    if (seen) continue;
    device.maxChannels = std::max(device.maxChannels, channels);
    device.audioStreamArray.push_back({sampleRate, channels, ranged.format.bitsPerChannel});
  }
}

std::vector<AudioDevice> AudioManager::getAudioDeviceName() {
  // The default list has to be read first: both calls refill audioDevices, and the full list must
  // be what remains. The result here is a copy, so it survives the second call.
  const auto defaults = getAudioDevices(AudioOutputBackend::DeviceList::defaultOutput);
  getAudioDevices(AudioOutputBackend::DeviceList::all);
  if (!defaults.empty()) {
    for (auto& device : audioDevices) {
      if (device.deviceId == defaults.front().deviceId) {
        device.isDefaultDevice = true;
        break;
      }
    }
  }
  return audioDevices;
}

// Searches in list order and gives an index into audioDevices, valid until the next enumeration.
std::optional<std::size_t> AudioManager::deviceForTitle(const QString& title) const {
  for (std::size_t i = 0; i < audioDevices.size(); ++i) {
    const auto& uid = audioDevices[i].deviceUID;
    if (!uid) continue;
    // A bare substring test would take "alsa" for "alsa/front:CARD=PCH,DEV=0 [...]".
    if (title == *uid || title.startsWith(*uid + QStringLiteral(" ["))) return i;
  }
  return std::nullopt;
}

void AudioManager::setDefaultOutputDevice(const QString& title) {
  const auto index = deviceForTitle(title);
  if (index) makeDefault(*index);
}

void AudioManager::makeDefault(std::size_t index) {
  const quint32 chosen = audioDevices[index].deviceId;
  const int status = backend_->setDefaultOutputDevice(chosen);
  trace(QStringLiteral("result = ") + QString::number(status));
  // The flags move only once the backend accepts the change, so a refused switch leaves the old
  // default marked. The statistics record below is sent for either outcome.
  if (status == 0) {
    for (auto& device : audioDevices) device.isDefaultDevice = device.deviceId == chosen;
  }
  trackSoundOutputEvent(audioDevices[index]);
}

void AudioManager::trackSoundOutputEvent(const AudioDevice& device) {
  if (!hooks_.trackEvent) return;
  QVariantMap extra;
  extra.insert(QStringLiteral("device"), device.deviceUID.value_or(QString()));
  extra.insert(QStringLiteral("brand"), device.devManufacturer.value_or(QString()));
  QVariantMap record;
  // The tests compare these names and values letter for letter.
  record.insert(QStringLiteral("QJTrackEventName"), QStringLiteral("revari_palyer"));
  record.insert(QStringLiteral("QJTrackEventAttribution"), QStringLiteral("sound_output_set"));
  record.insert(QStringLiteral("QJTrackEventExtraData"), extra);
  hooks_.trackEvent(record);
}

void AudioManager::changeChannelFormat(const QString& text) {
  // Enumerating anew makes the default flags and channel maxima below current.
  getAudioDeviceName();
  const audio::SpeakerLayout layout = audio::speakerLayoutFor(text);
  const int ret = hooks_.setEngineConfig ? hooks_.setEngineConfig(kChannelLayoutConfig,
                                                                  QString::number(layout.channels))
                                         : -1;
  trace(QStringLiteral("set CONFIGID_AUDIO_CHANNEL_LAYOUT ret = ") + QString::number(ret));

  // A device qualifies when its widest format has at least the wanted count. For 6 channels with
  // maxima 2, 6 and 8 and the first as default, the third is chosen; were the second the default,
  // the search would stop there.
  std::optional<std::size_t> chosen;
  for (std::size_t i = 0; i < audioDevices.size(); ++i) {
    if (audioDevices[i].maxChannels < layout.channels) continue;
    if (audioDevices[i].isDefaultDevice) {
      chosen = i;
      break;
    }
    chosen = i;  // the last qualifying one unless the default qualifies
  }
  if (!chosen) return;
  if (!audioDevices[*chosen].isDefaultDevice) makeDefault(*chosen);

  // The tasks run later, when another enumeration may have replaced audioDevices, so they take
  // copies rather than an index or a reference.
  const AudioDevice device = audioDevices[*chosen];
  const int channels = layout.channels;
  const audio::LabelSet labels = layout.labels;
  scheduler_.schedule(0, [this, device, channels, labels] {
    setAudioStreamBasicDescription(device, channels);
    // Queued from inside the first task, so the layout is compared and written after the stream
    // format has been dealt with, whatever that returned.
    scheduler_.schedule(0, [this, device, labels] { changeAudioChannelLayout(device, labels); });
  });
}

std::optional<audio::StreamDescription> AudioManager::getAudioStreamBasicDescription(
    quint32 deviceId) {
  audio::StreamDescription format;
  const int status = backend_->physicalFormat(deviceId, format);
  trace(QStringLiteral("getAudioStreamBasicDescription = ") + QString::number(status));
  if (status != 0) return std::nullopt;
  return format;
}

// False covers an unreadable format, a count already in force and a refused write alike.
bool AudioManager::setAudioStreamBasicDescription(const AudioDevice& device, qint64 channels) {
  // Without the format in force there is nothing to base a new one on:
  // writing zeroes would leave the device without a usable format.
  const auto current = getAudioStreamBasicDescription(device.deviceId);
  if (!current) return false;
  audio::StreamDescription format = *current;
  if (format.channelsPerFrame == channels) return false;
  qint64 picked = channels;
  // The set is ascending, so this finds the smallest offered count that is large enough: 5 against
  // {2, 4, 6, 8} gives 6, and the first 6-channel format supplies the rate. With nothing large
  // enough, the rate stays 44100.
  for (const qint64 offered : device.channelSet) {
    if (offered >= channels) {
      picked = offered;
      break;
    }
  }
  double rate = 44100;
  for (const auto& known : device.audioStreamArray) {
    if (known.channels == picked) {
      rate = static_cast<double>(known.sampleRate);
      break;
    }
  }
  format.sampleRate = rate;
  format.channelsPerFrame = static_cast<quint32>(channels);
  const int status = backend_->setStreamFormat(device.deviceId, format);
  trace(QStringLiteral("setAudioStreamBasicDescription ret = ") + QString::number(status));
  return status == 0;
}

std::optional<audio::ChannelLayout> AudioManager::getAudioChannelLayout(quint32 deviceId) {
  if (!backend_->hasPreferredLayout(deviceId)) return std::nullopt;
  audio::ChannelLayout layout;
  const int status = backend_->preferredLayout(deviceId, layout);
  trace(QStringLiteral("getAudioChannelLayout ret = ") + QString::number(status));
  if (status != 0) return std::nullopt;
  return layout;
}

void AudioManager::changeAudioChannelLayout(const AudioDevice& device,
                                            const audio::LabelSet& labels) {
  const auto current = getAudioChannelLayout(device.deviceId);
  if (!current) return;
  const audio::LabelSet have = audio::labelSet(*current);
  trace(audio::labelSetText(have));
  // The comparison is by labels, so a named stereo tag equals the set {1, 2} and is not rewritten
  // as descriptions.
  if (have == labels) return;
  setSpeakerAudioConfig(device.deviceId, *current, labels);
}

void AudioManager::setSpeakerAudioConfig(quint32 deviceId, const audio::ChannelLayout& read,
                                         const audio::LabelSet& labels) {
  if (!backend_->hasPreferredLayout(deviceId)) return;
  audio::ChannelLayout layout;
  layout.tag = audio::kTagUseChannelDescriptions;
  layout.bitmap = read.bitmap;
  // Has to match the number of descriptions pushed below, since labelSet() reads no more than this
  // many.
  layout.numberOfDescriptions = static_cast<quint32>(labels.size());
  std::size_t position = 0;
  for (const quint32 label : labels) {
    audio::ChannelDescription description;
    // Flags and coordinates are taken over by position, not by label; positions past the end of
    // the old list start from zeroes, and surplus old entries are dropped. Labels come out
    // ascending, so {4, 1} is written as 1, then 4.
    if (position < read.descriptions.size()) description = read.descriptions[position];
    description.label = label;
    layout.descriptions.push_back(description);
    ++position;
  }
  const int status = backend_->setPreferredLayout(deviceId, layout);
  trace(QStringLiteral("setSpeakerConfig ret = ") + QString::number(status));
}
