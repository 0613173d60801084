// Speaker layouts read from a real sound server: pulseaudio, started by the
// test with a private runtime folder and home, serving one null sink of 5.1
// channels on its own socket; the player's process reaches it through
// PULSE_SERVER only.
#include "Audio/PulseSinkLayout.h"

#include <gtest/gtest.h>
#include <pulse/channelmap.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include "Audio/AudioManager.h"
#include "Audio/MpvAudioOutputBackend.h"
#include "platform/orbplayer/OrbPlayerMac.h"

namespace {

using audio::LabelSet;

// A pulseaudio of the test's own, stopped when the test ends, also when it
// fails.
class SoundServer {
 public:
  // Writes a startup script, launches the server and waits for its socket. A false result makes
  // the fixture's SetUp() fail.
  bool start() {
    const QString program = QStandardPaths::findExecutable("pulseaudio");
    if (program.isEmpty() || !folder_.isValid()) return false;
    const QString runtime = folder_.filePath("runtime");
    QDir().mkpath(runtime);
    // A runtime folder has to be accessible to its owner alone.
    QFile::setPermissions(runtime,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    socket_ = runtime + "/native";
    QFile script(folder_.filePath("server.pa"));
    if (!script.open(QIODevice::WriteOnly)) return false;
    // The socket module is loaded before the sink, so clients can connect before the sink exists.
    // The channel map puts the rear pair ahead of the centre, an order the layout test checks.
    script.write(
        QStringLiteral("load-module module-native-protocol-unix auth-anonymous=1 socket=%1\n"
                       "load-module module-null-sink sink_name=surround51 channels=6 "
                       "channel_map=front-left,front-right,rear-left,rear-right,front-center,lfe\n")
            .arg(socket_)
            .toUtf8());
    // Closing flushes the script to disk before the server reads it.
    script.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", folder_.path());
    env.insert("XDG_RUNTIME_DIR", runtime);
    env.insert("XDG_CONFIG_HOME", folder_.filePath("config"));
    // The server must not inherit the address of another sound server or reach the session bus.
    env.remove("PULSE_SERVER");
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    server_.setProcessEnvironment(env);
    server_.setProcessChannelMode(QProcess::MergedChannels);
    // -n skips the default startup script and -F runs the one above. Staying in the foreground
    // keeps the server a child that the destructor can stop, and an idle time of -1 keeps it from
    // leaving when no client is connected.
    server_.start(program,
                  {"-n", "-F", script.fileName(), "--daemonize=no", "--exit-idle-time=-1",
                   "--use-pid-file=no", "--disable-shm=yes", "--system=no", "--log-target=stderr"});
    if (!server_.waitForStarted(10000)) return false;
    // Up to 200 waits of 50 ms, so ten seconds for the socket to appear.
    for (int i = 0; i < 200 && !QFile::exists(socket_); ++i) QThread::msleep(50);
    return QFile::exists(socket_);
  }
  ~SoundServer() {
    if (server_.state() != QProcess::NotRunning) {
      server_.terminate();
      // Five seconds to leave by itself, then it is killed.
      if (!server_.waitForFinished(5000)) {
        server_.kill();
        server_.waitForFinished(5000);
      }
    }
  }
  QString address() const { return "unix:" + socket_; }
  QByteArray output() { return server_.readAll(); }

 private:
  // Declared first and so destroyed last: the folder is removed after the process object that used
  // it.
  QTemporaryDir folder_;
  QProcess server_;
  QString socket_;
};

// Gives each test a server of its own and points this process at it through PULSE_SERVER, putting
// the earlier value back afterwards.
class PulseSinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = qgetenv("PULSE_SERVER");
    // Asked separately, because an unset variable and an empty one both read as empty bytes.
    hadServer_ = qEnvironmentVariableIsSet("PULSE_SERVER");
    // The old value is saved before this can fail, since GoogleTest runs TearDown() even after a
    // fatal failure in SetUp().
    ASSERT_TRUE(server_.start()) << server_.output().toStdString();
    qputenv("PULSE_SERVER", server_.address().toUtf8());
  }
  void TearDown() override {
    if (hadServer_) {
      qputenv("PULSE_SERVER", saved_);
    } else {
      qunsetenv("PULSE_SERVER");
    }
  }
  // The sink, once the server has made it (it answers before its modules
  // are all loaded).
  std::optional<pulse_sink::Sink> sink(const QString& name) {
    // Up to 50 tries with pauses of 100 ms, so five seconds plus the time of the reads.
    for (int i = 0; i < 50; ++i) {
      if (auto s = pulse_sink::readSink(name)) return s;
      QThread::msleep(100);
    }
    return std::nullopt;
  }

  SoundServer server_;
  QByteArray saved_;
  bool hadServer_ = false;
};

const LabelSet kFiveOne{audio::kLeft,      audio::kRight,        audio::kCenter,
                        audio::kLFEScreen, audio::kLeftSurround, audio::kRightSurround};

TEST_F(PulseSinkTest, TheNullSinksSpeakerLayoutIsReadBack) {
  const auto s = sink("surround51");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->positions.size(), 6u);
  const audio::ChannelLayout layout = pulse_sink::layoutOf(s->positions);
  EXPECT_EQ(layout.tag, audio::kTagUseChannelDescriptions);
  ASSERT_EQ(layout.numberOfDescriptions, 6u);
  // In the sink's order: front pair, rear pair, centre, LFE.
  std::vector<quint32> labels;
  for (const auto& d : layout.descriptions) labels.push_back(d.label);
  // Labels follow the channel map, whereas the set comparison below ignores their order.
  EXPECT_EQ(labels, (std::vector<quint32>{1, 2, 5, 6, 3, 4}));
  EXPECT_EQ(audio::labelSet(layout), kFiveOne);
  EXPECT_EQ(audio::labelSet(layout), audio::speakerLayoutFor("3/0/2+LFE - 5.1 声道").labels);
  // Six speakers, six bits: 0x3F is binary 111111.
  EXPECT_EQ(audio::channelBitmapForLabelSet(audio::labelSet(layout)), 0x3Fu);
  EXPECT_EQ(layout.bitmap, 0x3Fu);
  // The default sink is the only one.
  const auto byDefault = sink("@DEFAULT_SINK@");
  ASSERT_TRUE(byDefault);
  EXPECT_EQ(byDefault->name, "surround51");
  // Calls readSink() directly: the sinks are loaded by now, and the retrying helper would go
  // through all its tries for a missing one.
  EXPECT_FALSE(pulse_sink::readSink("no-such-sink"));
}

// Through the sound-output service: libmpv lists the sink as an output, and
// the service reads its preferred layout from the server.
TEST_F(PulseSinkTest, TheSoundOutputServiceReadsTheSinksLayout) {
  // Waits for the sink before the engine lists its outputs, as an earlier listing could lack it.
  ASSERT_TRUE(sink("surround51"));
  // Set ahead of the engine's construction, so the engine starts with an output that plays
  // nothing.
  OrbPlayerMac::setDefaultOption(QStringLiteral("ao"), QStringLiteral("null"));
  OrbPlayerMac engine;
  jv::rx::VirtualTimeScheduler scheduler;
  AudioManager::Hooks hooks;
  hooks.setEngineConfig = [&](qint64 id, const QString& value) {
    return engine.setConfig(id, value);
  };
  hooks.trackEvent = [](const QVariantMap&) {};
  // The backend calls back for the engine by reference, so the engine is declared before the
  // manager and outlives it.
  AudioManager manager(std::make_unique<MpvAudioOutputBackend>([&] { return &engine; }), hooks,
                       scheduler);
  // The machine may offer no ALSA output, so that part of the check is optional, while the sink
  // must be found.
  std::optional<quint32> sinkDevice, alsaDevice;
  for (const auto& d : manager.getAudioDeviceName()) {
    if (d.deviceUID == QStringLiteral("pulse/surround51")) sinkDevice = d.deviceId;
    if (d.deviceUID && d.deviceUID->startsWith("alsa")) alsaDevice = d.deviceId;
  }
  ASSERT_TRUE(sinkDevice);
  const auto layout = manager.getAudioChannelLayout(*sinkDevice);
  ASSERT_TRUE(layout);
  EXPECT_EQ(audio::labelSet(*layout), kFiveOne);
  // An output of another kind has no speaker layout to read.
  if (alsaDevice) {
    EXPECT_FALSE(manager.getAudioChannelLayout(*alsaDevice));
  }
}

// Pure name and label mapping, which needs no server. "pulse/" without a sink name counts as none,
// and an auxiliary position gets the unknown label.
TEST(PulseSinkNamesTest, OutputsAndPositions) {
  const struct {
    const char* output;
    std::optional<QString> sink;
  } outputs[] = {
      {"pulse/surround51", "surround51"}, {"pipewire/alsa_output.pci", "alsa_output.pci"},
      {"auto", "@DEFAULT_SINK@"},         {"alsa/front:CARD=PCH", std::nullopt},
      {"pulse/", std::nullopt},           {"null", std::nullopt},
  };
  for (const auto& row : outputs)
    EXPECT_EQ(pulse_sink::sinkForOutput(row.output), row.sink) << row.output;
  const struct {
    int position;
    quint32 label;
  } positions[] = {
      {PA_CHANNEL_POSITION_MONO, 42},
      {PA_CHANNEL_POSITION_FRONT_LEFT, 1},
      {PA_CHANNEL_POSITION_LFE, 4},
      {PA_CHANNEL_POSITION_REAR_CENTER, 9},
      {PA_CHANNEL_POSITION_SIDE_RIGHT, 11},
      {PA_CHANNEL_POSITION_TOP_REAR_RIGHT, 18},
      {PA_CHANNEL_POSITION_AUX3, audio::kUnknown},
  };
  for (const auto& row : positions)
    EXPECT_EQ(pulse_sink::labelForPosition(row.position), row.label) << row.position;
  // An auxiliary channel is listed but holds no speaker.
  const auto layout =
      pulse_sink::layoutOf({PA_CHANNEL_POSITION_FRONT_LEFT, PA_CHANNEL_POSITION_AUX0});
  // Both channels are counted, but the label set holds just the left speaker.
  EXPECT_EQ(layout.numberOfDescriptions, 2u);
  EXPECT_EQ(audio::labelSet(layout), LabelSet{audio::kLeft});
}

}  // namespace
