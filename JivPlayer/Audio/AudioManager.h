// The player's sound-output service: lists the output devices with their
// formats, makes one the default output, and applies one of the eight
// speaker layouts to the engine and, where a device can take it, to that
// device.
//
// The main menu's device submenu lists getAudioDeviceName() as titles
// "<uid> [<name>]" and hands the chosen title to setDefaultOutputDevice();
// its channel submenu hands one of the layout texts to
// changeChannelFormat(). Nothing here is stored: each enumeration replaces
// `audioDevices`.
//
// Main thread only. The device's stream format and speaker layout are
// written by two tasks queued on the scheduler after changeChannelFormat()
// has returned.
#pragma once

#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "Audio/AudioOutputBackend.h"
#include "platform/orbplayer/OrbConfigId.h"
#include "platform/reactive/Scheduler.h"

struct AudioStreamFormat {
  qint64 sampleRate = 0;
  qint64 channels = 0;
  qint64 bitperChannel = 0;
};

struct AudioDevice {
  quint32 deviceId = 0;
  std::optional<QString> deviceName;
  std::optional<QString> deviceUID;
  std::optional<QString> devManufacturer;
  bool isDefaultDevice = false;
  std::vector<AudioStreamFormat> audioStreamArray;
  std::set<qint64> channelSet;
  qint64 maxChannels = 0;
};

class AudioManager {
 public:
  // Config id of the engine's output channel layout.
  static constexpr qint64 kChannelLayoutConfig = orbConfigNumber(OrbConfigId::channelLayout);

  struct Hooks {
    // The engine's numbered config; returns the engine's result code.
    std::function<int(qint64 id, const QString& value)> setEngineConfig;
    // A statistics record ("QJTrackEventName", ...).
    std::function<void(const QVariantMap& record)> trackEvent;
    // A diagnostic line at trace level.
    std::function<void(const QString& line)> trace;
  };

  // The shared service over libmpv, created on first use.
  static AudioManager& shard();
  // Tests: replaces the shared service (nullptr: the next shard() makes a
  // fresh one).
  static void resetShared(std::unique_ptr<AudioManager> manager);

  AudioManager(std::unique_ptr<audio::AudioOutputBackend> backend, Hooks hooks,
               jv::rx::Scheduler& scheduler);

  std::vector<AudioDevice> audioDevices;

  std::vector<AudioDevice> getAudioDevices(audio::AudioOutputBackend::DeviceList which);
  std::vector<AudioDevice> getAudioDeviceName();
  // The device whose uid followed by " [" begins `title` (the menu's title
  // form) or whose uid is `title`; none when no listed device fits.
  std::optional<std::size_t> deviceForTitle(const QString& title) const;
  void setDefaultOutputDevice(const QString& title);
  void changeChannelFormat(const QString& text);
  std::optional<audio::ChannelLayout> getAudioChannelLayout(quint32 deviceId);
  std::optional<audio::StreamDescription> getAudioStreamBasicDescription(quint32 deviceId);
  bool setAudioStreamBasicDescription(const AudioDevice& device, qint64 channels);
  void changeAudioChannelLayout(const AudioDevice& device, const audio::LabelSet& labels);
  void setSpeakerAudioConfig(quint32 deviceId, const audio::ChannelLayout& read,
                             const audio::LabelSet& labels);
  void getAudioStreamFormats(AudioDevice& device);
  void trackSoundOutputEvent(const AudioDevice& device);

  audio::AudioOutputBackend& backend() { return *backend_; }

 private:
  void makeDefault(std::size_t index);
  void trace(const QString& line) const {
    if (hooks_.trace) hooks_.trace(line);
  }

  std::unique_ptr<audio::AudioOutputBackend> backend_;
  Hooks hooks_;
  jv::rx::Scheduler& scheduler_;
};
