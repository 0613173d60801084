// The sound-output service against a fake machine (devices, formats,
// speaker layouts) and against libmpv's own outputs.
#include "Audio/AudioManager.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <map>

#include "Audio/MpvAudioOutputBackend.h"
#include "platform/orbplayer/OrbEngineConfig.h"
#include "platform/orbplayer/OrbPlayerMac.h"

using audio::AudioOutputBackend;
using audio::ChannelLayout;
using audio::LabelSet;
using audio::StreamDescription;

namespace {

// A machine with devices that the test describes; every write is recorded
// in `writes` in the order it happened.
class FakeMachine : public AudioOutputBackend {
 public:
  // The optional members let a test play an unreadable property by resetting it. One output buffer
  // with two channels is the preset, enough for the device to be listed.
  struct Device {
    quint32 id = 0;
    std::optional<QString> name, manufacturer, uid;
    std::optional<std::vector<quint32>> buffers = std::vector<quint32>{2};
    std::vector<audio::RangedStreamDescription> formats;
    StreamDescription physical;
    std::optional<ChannelLayout> layout;
  };
  std::vector<Device> devices;
  quint32 defaultDevice = 0;
  QStringList writes;
  std::vector<StreamDescription> formatWrites;
  std::vector<ChannelLayout> layoutWrites;

  // The reference points into the vector, so it holds until the next add(), which may move the
  // elements. Tests finish adjusting a device before adding another.
  Device& add(quint32 id, const QString& uid, int maxChannels, const QString& maker = "Maker") {
    Device d;
    d.id = id;
    d.name = QStringLiteral("Device %1").arg(id);
    d.manufacturer = maker;
    d.uid = uid;
    // One 48000 Hz format for each even count up to the maximum: 8 gives 2, 4, 6 and 8 channels.
    for (int channels = 2; channels <= maxChannels; channels += 2) {
      d.formats.push_back(
          {{48000, 1, 0, 0, 1, 0, static_cast<quint32>(channels), 24, 0}, 44100, 48000});
    }
    // Stereo with 32 bits per channel, hence 8 bytes per frame. A request for 2 channels therefore
    // finds its count already in force on a new device.
    d.physical = {48000, 1, 9, 8, 1, 8, 2, 32, 0};
    ChannelLayout stereo;
    // The high half of a tag is the layout's number and the low half its channel count. This one
    // reads as labels {1, 2} and carries no descriptions, so a rewrite starts from blank ones.
    stereo.tag = (101u << 16) | 2;
    d.layout = stereo;
    devices.push_back(d);
    return devices.back();
  }
  // Null for an id that was never added. The accessors below use the result unchecked, so they
  // must be asked about listed devices.
  Device* find(quint32 id) {
    for (auto& d : devices) {
      if (d.id == id) return &d;
    }
    return nullptr;
  }

  std::optional<std::vector<quint32>> deviceIds(DeviceList which) override {
    if (which == DeviceList::defaultOutput) {
      // With defaultDevice left at 0 and no such device, the default list is empty and no row gets
      // marked.
      if (!find(defaultDevice)) return std::vector<quint32>{};
      return std::vector<quint32>{defaultDevice};
    }
    std::vector<quint32> ids;
    for (const auto& d : devices) ids.push_back(d.id);
    return ids;
  }
  std::optional<QString> deviceName(quint32 id) override { return find(id)->name; }
  std::optional<QString> manufacturer(quint32 id) override { return find(id)->manufacturer; }
  std::optional<QString> deviceUID(quint32 id) override { return find(id)->uid; }
  std::optional<std::vector<quint32>> outputBufferChannels(quint32 id) override {
    return find(id)->buffers;
  }
  std::optional<std::vector<audio::RangedStreamDescription>> availableFormats(quint32 id) override {
    return find(id)->formats;
  }
  int physicalFormat(quint32 id, StreamDescription& format) override {
    format = find(id)->physical;
    return 0;
  }
  int setStreamFormat(quint32 id, const StreamDescription& format) override {
    writes << QStringLiteral("format %1 %2").arg(id).arg(format.channelsPerFrame);
    formatWrites.push_back(format);
    // Kept as the format in force, so a second request for the same count is seen as already met.
    find(id)->physical = format;
    return 0;
  }
  int setDefaultOutputDevice(quint32 id) override {
    writes << QStringLiteral("default %1").arg(id);
    defaultDevice = id;
    return 0;
  }
  bool hasPreferredLayout(quint32 id) override { return find(id)->layout.has_value(); }
  int preferredLayout(quint32 id, ChannelLayout& layout) override {
    layout = *find(id)->layout;
    return 0;
  }
  int setPreferredLayout(quint32 id, const ChannelLayout& layout) override {
    // The text is worked out from the record through labelSet(), so a tag or description count
    // that disagreed with the list would show up in the recorded line.
    writes
        << QStringLiteral("layout %1 %2").arg(id).arg(audio::labelSetText(audio::labelSet(layout)));
    layoutWrites.push_back(layout);
    // Stored so that the next call compares its labels with the layout just written.
    find(id)->layout = layout;
    return 0;
  }
};

class AudioManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto machine = std::make_unique<FakeMachine>();
    // Taken before ownership passes to the manager; the pointer is good for as long as manager_
    // lives.
    machine_ = machine.get();
    AudioManager::Hooks hooks;
    hooks.setEngineConfig = [this](qint64 id, const QString& value) {
      // Engine writes go into the same list as device writes, so one comparison checks the order
      // across both.
      machine_->writes << QStringLiteral("engine %1=%2").arg(id).arg(value);
      return 0;
    };
    hooks.trackEvent = [this](const QVariantMap& record) { events_.push_back(record); };
    hooks.trace = [this](const QString& line) { log_ << line; };
    manager_ = std::make_unique<AudioManager>(std::move(machine), std::move(hooks), scheduler_);
  }

  // Queued tasks wait until a test advances the clock, which lets it look at the state between the
  // call and the tasks. Declared ahead of manager_, which refers to it, so that it is destroyed
  // later.
  jv::rx::VirtualTimeScheduler scheduler_;
  FakeMachine* machine_ = nullptr;
  std::unique_ptr<AudioManager> manager_;
  std::vector<QVariantMap> events_;
  QStringList log_;
};

// The last two cases pin the exact match: a shortened text and one with a trailing space both fall
// back to 2 channels without labels.
TEST(AudioChannelLayoutsTest, EachMenuTextGivesItsEngineValueAndLabels) {
  const struct {
    const char* text;
    int channels;
    LabelSet labels;
  } cases[] = {
      {"1/0/0 - 1.0 单声道", 1, {42}},
      {"2/0/0 - 2.0 立体声(推荐)", 2, {1, 2}},
      {"1/0/0+LFE - 1.1 单声道", 2, {1, 4}},
      {"2/0/0+LFE - 2.1 立体声", 3, {1, 2, 4}},
      {"3/0/2 - 5.0 声道", 5, {1, 2, 3, 5, 6}},
      {"3/0/2+LFE - 5.1 声道", 6, {1, 2, 3, 4, 5, 6}},
      {"3/2/2 - 7.0 声道", 7, {1, 2, 3, 4, 5, 6, 9}},
      {"3/2/2+LFE - 7.1 声道", 8, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"7.1", 2, {}},
      {"3/2/2+LFE - 7.1 声道 ", 2, {}},
  };
  for (const auto& c : cases) {
    // The titles hold characters outside ASCII, so they are decoded explicitly as UTF-8.
    const auto row = audio::speakerLayoutFor(QString::fromUtf8(c.text));
    EXPECT_EQ(row.channels, c.channels) << c.text;
    EXPECT_EQ(row.labels, c.labels) << c.text;
  }
}

TEST(AudioChannelLayoutsTest, LabelsOfDescriptionsBitmapsAndNamedTags) {
  ChannelLayout described;
  // Six descriptions follow but the record admits to five, so label 9 is cut off. Of the rest, 0,
  // 100 and the unknown label are special, which leaves 1 and 4.
  described.numberOfDescriptions = 5;
  for (quint32 label : {1u, 0u, 100u, 0xFFFFFFFFu, 4u, 9u})
    described.descriptions.push_back({label});
  // Only as many descriptions as the record says it has count.
  EXPECT_EQ(audio::labelSet(described), (LabelSet{1, 4}));

  ChannelLayout bitmap;
  bitmap.tag = audio::kTagUseChannelBitmap;
  // Bits 0, 1 and 3 stand for labels 1, 2 and 4, and bit 17 for label 18. Bit 18 would be label
  // 19, beyond the range, and has to vanish.
  bitmap.bitmap = 0b1011 | (1u << 17) | (1u << 18);
  EXPECT_EQ(audio::labelSet(bitmap), (LabelSet{1, 2, 4, 18}));

  const struct {
    quint32 tag;
    LabelSet labels;
  } tags[] = {
      {(100u << 16) | 1, {3}},                       // Mono gives Center
      {(101u << 16) | 2, {1, 2}},                    // Stereo
      {(121u << 16) | 6, {1, 2, 3, 4, 5, 6}},        // MPEG_5_1_A
      {(126u << 16) | 8, {1, 2, 3, 4, 5, 6, 7, 8}},  // MPEG_7_1_A
      {(106u << 16) | 2, {}},                        // Binaural
      {(147u << 16) | 4, {}},                        // a discrete layout
      {0xFFFF0000u, {}},                             // unknown
  };
  // Only the tag is given, so the labels can come from nothing but the tag table.
  for (const auto& c : tags) EXPECT_EQ(audio::labelSet({c.tag}), c.labels) << std::hex << c.tag;
}

TEST(AudioChannelLayoutsTest, BitmapHoldsLabelsOneToEighteenOnly) {
  // Label k sets bit k-1: 1, 2 and 4 set bits 0, 1 and 3.
  EXPECT_EQ(audio::channelBitmapForLabelSet({1, 2, 4}), 0b1011u);
  EXPECT_EQ(audio::channelBitmapForLabelSet({18}), 1u << 17);
  // Label 42, which the mono menu row uses, lies outside the bitmap's range as well.
  EXPECT_EQ(audio::channelBitmapForLabelSet({0, 19, 42, 100, 0xFFFFFFFFu}), 0u);
  // The set sorts its labels, so the text does not depend on the order they were given in.
  EXPECT_EQ(audio::labelSetText({4, 1, 2}), QStringLiteral("[1,2,4]"));
}

// Six devices go in and three come out; each of the others lacks one thing that getAudioDevices()
// insists on.
TEST_F(AudioManagerTest, DevicesAreListedWithTheirFormatsAndTheDefaultMarked) {
  machine_->add(10, "builtin", 2);
  auto& noName = machine_->add(11, "unnamed", 2);
  // A missing manufacturer alone drops the device, although its name can be read.
  noName.manufacturer.reset();
  auto& input = machine_->add(12, "mic", 2);
  input.buffers = std::vector<quint32>{};
  auto& silent = machine_->add(13, "silent", 2);
  silent.buffers = std::vector<quint32>{0, 0};
  auto& blank = machine_->add(14, "blank", 8);
  // The name is present but empty, unlike a reset one: the device stays in the list, and its
  // formats, though offered up to 8 channels, are not read.
  blank.name = QString();
  auto& card = machine_->add(15, "card", 8);
  card.formats.push_back(card.formats.front());  // the same again
  // Were the infinite rate let through, its 12 channels would appear in both maxChannels and
  // channelSet, which are checked below.
  card.formats.push_back({{std::numeric_limits<double>::infinity(), 0, 0, 0, 0, 0, 12, 0, 0}});
  machine_->defaultDevice = 15;

  const auto devices = manager_->getAudioDeviceName();
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(devices[0].deviceUID, QStringLiteral("builtin"));
  EXPECT_FALSE(devices[0].isDefaultDevice);
  EXPECT_EQ(devices[1].deviceUID, QStringLiteral("blank"));
  EXPECT_EQ(devices[1].maxChannels, 0);  // an empty name: no formats read
  EXPECT_TRUE(devices[1].audioStreamArray.empty());
  EXPECT_EQ(devices[2].deviceUID, QStringLiteral("card"));
  EXPECT_TRUE(devices[2].isDefaultDevice);
  EXPECT_EQ(devices[2].maxChannels, 8);
  // Five finite formats were offered, one of them a repeat, so four remain.
  EXPECT_EQ(devices[2].audioStreamArray.size(), 4u);
  EXPECT_EQ(devices[2].channelSet, (std::set<qint64>{2, 4, 6, 8}));
  EXPECT_EQ(devices[2].audioStreamArray.front().sampleRate, 48000);
  EXPECT_EQ(manager_->audioDevices.size(), 3u);
}

TEST_F(AudioManagerTest, ALayoutNoDeviceCanTakeSetsTheEngineOnly) {
  machine_->add(1, "builtin", 2);
  machine_->defaultDevice = 1;
  manager_->changeChannelFormat(QStringLiteral("3/0/2+LFE - 5.1 声道"));
  // Advancing the clock would run any queued task, so the single engine write shows that none was
  // queued.
  scheduler_.advanceBy(0);
  EXPECT_EQ(machine_->writes, QStringList{"engine 426=6"});
  EXPECT_TRUE(events_.empty());
  EXPECT_TRUE(log_.contains("set CONFIGID_AUDIO_CHANNEL_LAYOUT ret = 0"));
}

// Walks the full path: engine, new default, statistics record, then the two queued writes.
TEST_F(AudioManagerTest, SevenOneSwitchesToTheCardThenWritesFormatThenLayout) {
  machine_->add(1, "builtin", 2);
  machine_->add(2, "card", 8, "Acme");
  machine_->defaultDevice = 1;
  manager_->changeChannelFormat(QStringLiteral("3/2/2+LFE - 7.1 声道"));
  // The device's format and speakers come after the call has returned.
  EXPECT_EQ(machine_->writes, (QStringList{"engine 426=8", "default 2"}));
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0].value("QJTrackEventName"), QStringLiteral("revari_palyer"));
  EXPECT_EQ(events_[0].value("QJTrackEventAttribution"), QStringLiteral("sound_output_set"));
  EXPECT_EQ(events_[0].value("QJTrackEventExtraData").toMap(),
            (QVariantMap{{"device", "card"}, {"brand", "Acme"}}));
  // The flags were moved by makeDefault() itself; no new enumeration has taken place since.
  EXPECT_TRUE(manager_->audioDevices[1].isDefaultDevice);
  EXPECT_FALSE(manager_->audioDevices[0].isDefaultDevice);

  // One advance by zero covers both steps, including the layout task that the format task queues
  // while it runs.
  scheduler_.advanceBy(0);
  EXPECT_EQ(machine_->writes,
            (QStringList{"engine 426=8", "default 2", "format 2 8", "layout 2 [1,2,3,4,5,6,7,8]"}));
  // The written format is the one read with rate and channels replaced.
  ASSERT_EQ(machine_->formatWrites.size(), 1u);
  // The rate is that of the card's first 8-channel format, 48000, which equals the old one, so the
  // channel count is the one field that differs from the preset.
  StreamDescription want{48000, 1, 9, 8, 1, 8, 8, 32, 0};
  EXPECT_EQ(machine_->formatWrites[0], want);
  const ChannelLayout& written = machine_->layoutWrites.at(0);
  EXPECT_EQ(written.tag, audio::kTagUseChannelDescriptions);
  EXPECT_EQ(written.numberOfDescriptions, 8u);
  // 12 + 8 * 20 = 172 bytes.
  EXPECT_EQ(written.byteSize(), 12u + 8u * 20u);
}

// The four calls build on one another: each starts from the default, format and layout that the
// previous one left on the fake machine.
TEST_F(AudioManagerTest, DeviceChoiceFormatAndLayoutShortCuts) {
  // Of two devices that are not the default, the later one.
  machine_->add(1, "builtin", 2);
  machine_->add(2, "cardA", 6);
  machine_->add(3, "cardB", 8);
  machine_->defaultDevice = 1;
  manager_->changeChannelFormat(QStringLiteral("3/0/2+LFE - 5.1 声道"));
  scheduler_.advanceBy(0);
  // The first two writes suffice here, as they show the choice; the format and layout writes
  // follow them.
  EXPECT_EQ(machine_->writes.mid(0, 2), (QStringList{"engine 426=6", "default 3"}));

  // Already at the count and already holding the labels: nothing written,
  // the labels still logged.
  machine_->writes.clear();
  log_.clear();
  manager_->changeChannelFormat(QStringLiteral("3/0/2+LFE - 5.1 声道"));
  scheduler_.advanceBy(0);
  // Device 3 is now the default and takes 6 channels, so the search stops at it and makeDefault()
  // is not called.
  EXPECT_EQ(machine_->writes, QStringList{"engine 426=6"});
  EXPECT_TRUE(log_.contains("[1,2,3,4,5,6]"));
  EXPECT_TRUE(events_.size() == 1u);  // the default did not change again

  // "1.1" sends 2 to the engine like stereo but asks for Left and LFE.
  machine_->writes.clear();
  manager_->changeChannelFormat(QStringLiteral("1/0/0+LFE - 1.1 单声道"));
  scheduler_.advanceBy(0);
  // The default, able to take 8 channels, also qualifies for 2, so it is kept although two earlier
  // devices would do. Its format goes from 6 channels down to 2.
  EXPECT_EQ(machine_->writes, (QStringList{"engine 426=2", "format 3 2", "layout 3 [1,4]"}));

  // Any other text: stereo for the engine and a layout without channels.
  machine_->writes.clear();
  manager_->changeChannelFormat(QStringLiteral("surround"));
  scheduler_.advanceBy(0);
  // The count is already 2, so no format is written, but {1, 4} differs from the empty set and a
  // record with no descriptions goes out.
  EXPECT_EQ(machine_->writes, (QStringList{"engine 426=2", "layout 3 []"}));
}

TEST_F(AudioManagerTest, MenuTitlesChooseTheDeviceWhoseUidBeginsThem) {
  machine_->add(1, "alsa", 2);
  machine_->add(2, "alsa/front:CARD=PCH,DEV=0", 2);
  machine_->add(3, "pulse", 2);
  // deviceForTitle() searches the stored list, so it has to be filled first.
  manager_->getAudioDeviceName();
  const struct {
    const char* title;
    std::optional<std::size_t> device;
  } cases[] = {
      {"alsa/front:CARD=PCH,DEV=0 [Front output]", 1},
      {"alsa [Default (alsa)]", 0},
      {"alsa", 0},
      {"pulse [PulseAudio]", 2},
      {"pulse/sink [x]", std::nullopt},
      {"my alsa [x]", std::nullopt},
      {"", std::nullopt},
  };
  // The uid "alsa" comes first in the list and also begins the second uid, so the first case
  // passes only because a uid must be followed by " [". "my alsa [x]" shows that a uid further
  // inside the title does not count.
  for (const auto& c : cases) EXPECT_EQ(manager_->deviceForTitle(c.title), c.device) << c.title;

  manager_->setDefaultOutputDevice(QStringLiteral("alsa/front:CARD=PCH,DEV=0 [Front output]"));
  EXPECT_EQ(machine_->writes, QStringList{"default 2"});
  EXPECT_TRUE(log_.contains("result = 0"));
  manager_->setDefaultOutputDevice(QStringLiteral("none [x]"));
  // A title that fits no device ends before makeDefault(), so neither a write nor a statistics
  // record is added.
  EXPECT_EQ(machine_->writes, QStringList{"default 2"});
  EXPECT_EQ(events_.size(), 1u);
}

// libmpv's own outputs: each is a device named by its description, with
// libmpv's name as uid and no maker; the one in use is the default.
TEST(MpvAudioOutputTest, PlayerOutputsAreTheDevices) {
  // libmpv's null output plays to no sound hardware, so the test can run on a machine without any.
  // The option is set before the player is built.
  OrbPlayerMac::setDefaultOption(QStringLiteral("ao"), QStringLiteral("null"));
  OrbPlayerMac engine;
  jv::rx::VirtualTimeScheduler scheduler;
  std::vector<QVariantMap> events;
  QStringList engineWrites;
  AudioManager::Hooks hooks;
  hooks.setEngineConfig = [&](qint64 id, const QString& value) {
    engineWrites << QStringLiteral("%1=%2").arg(id).arg(value);
    return engine.setConfig(id, value);
  };
  hooks.trackEvent = [&](const QVariantMap& record) { events.push_back(record); };
  AudioManager manager(std::make_unique<MpvAudioOutputBackend>([&] { return &engine; }), hooks,
                       scheduler);

  const auto devices = manager.getAudioDeviceName();
  ASSERT_FALSE(devices.empty());
  EXPECT_EQ(devices[0].deviceUID, QStringLiteral("auto"));
  EXPECT_TRUE(devices[0].isDefaultDevice);
  for (const auto& d : devices) {
    // The maker has to be present though empty: a missing one would have kept the device off the
    // list.
    EXPECT_EQ(d.devManufacturer, QString());
    EXPECT_FALSE(d.deviceName->isEmpty());
    EXPECT_EQ(d.maxChannels, 0);
  }

  const AudioDevice last = devices.back();
  // Builds the title in the menu's form, so the lookup by uid is tested together with the switch.
  manager.setDefaultOutputDevice(*last.deviceUID + QStringLiteral(" [") + *last.deviceName + "]");
  EXPECT_EQ(OrbEngineConfig::audioOutput(engine), *last.deviceUID);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].value("QJTrackEventExtraData").toMap(),
            (QVariantMap{{"device", *last.deviceUID}, {"brand", ""}}));
  // Enumerates again, so the mark comes from what the backend reports and not from the flags that
  // makeDefault() set.
  EXPECT_TRUE(manager.getAudioDeviceName().back().isDefaultDevice);

  // No output offers formats: a layout sets the engine only.
  manager.changeChannelFormat(QStringLiteral("3/0/2+LFE - 5.1 声道"));
  // With maxChannels at 0 no output qualifies for 6 channels, so the call returns before anything
  // is queued.
  EXPECT_EQ(scheduler.pendingCount(), 0u);
  EXPECT_EQ(engineWrites, QStringList{"426=6"});
  // Read back from the player itself, which shows that the value arrived there and not just in the
  // hook.
  EXPECT_EQ(engine.getConfig(426), QStringLiteral("6"));
  EXPECT_EQ(events.size(), 1u);
}

}  // namespace
