#include "platform/orbplayer/OrbMpvDefaults.h"

#include <mpv/client.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>
#include <string>
#include <vector>

#include "platform/orbplayer/testing/OrbTestMedia.h"

namespace {

using jv::testing::OrbTestMedia;

// What a core started with the engines' table says about choosing its
// sound output while it opens `media`, until the media plays (or ends).
QStringList soundOutputLines(const QString& media) {
  mpv_handle* mpv = mpv_create();
  if (!mpv) return {};
  orb::setMpvDefaults(mpv);
  mpv_set_option_string(mpv, "vo", "null");
  if (mpv_initialize(mpv) < 0) {
    mpv_terminate_destroy(mpv);
    return {};
  }
  mpv_request_log_messages(mpv, "v");
  const QByteArray path = QFile::encodeName(media);
  const char* load[] = {"loadfile", path.constData(), nullptr};
  mpv_command(mpv, load);
  QStringList lines;
  for (;;) {
    const mpv_event* event = mpv_wait_event(mpv, 20);
    if (event->event_id == MPV_EVENT_NONE || event->event_id == MPV_EVENT_PLAYBACK_RESTART ||
        event->event_id == MPV_EVENT_END_FILE) {
      break;
    }
    if (event->event_id != MPV_EVENT_LOG_MESSAGE) continue;
    const auto* message = static_cast<const mpv_event_log_message*>(event->data);
    const QString prefix = QString::fromUtf8(message->prefix);
    if (prefix == QLatin1String("ao") || prefix.startsWith(QLatin1String("ao/")))
      lines << QString::fromUtf8(message->text).trimmed();
  }
  mpv_terminate_destroy(mpv);
  return lines;
}

// SDL's sound output plays through the outputs tried before it; on a
// machine where they find no device, closing it again held the media's
// start for up to a tenth of a second. The engines never try it, and the
// media still plays (silently where no device is found).
TEST(OrbMpvDefaultsTest, SoundOutputsAreTriedWithoutSdlsAndTheMediaPlays) {
  QTemporaryDir folder;
  const std::optional<OrbTestMedia> media = OrbTestMedia::make(folder.path());
  if (!media) GTEST_SKIP() << "ffmpeg could not make the test media";
  const QStringList lines = soundOutputLines(media->video);
  const QString all = lines.join(QLatin1Char('\n'));
  ASSERT_TRUE(lines.filter(QStringLiteral("Trying audio driver")).size() > 0) << all.toStdString();
  EXPECT_TRUE(lines.filter(QStringLiteral("'sdl'")).isEmpty()) << all.toStdString();
}

// The decoder runs a thread for each processor the process may use (not
// libmpv's one more), whatever processors it is given.
TEST(OrbMpvDefaultsTest, TheDecoderHasAThreadPerProcessorItMayUse) {
  cpu_set_t all;
  ASSERT_EQ(0, sched_getaffinity(0, sizeof(all), &all));
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &all)) cpus.push_back(cpu);
  struct Restore {
    cpu_set_t set;
    ~Restore() { sched_setaffinity(0, sizeof(set), &set); }
  } restore{all};
  for (size_t count : {size_t(1), size_t(2), cpus.size()}) {
    if (count > cpus.size()) continue;
    cpu_set_t some;
    CPU_ZERO(&some);
    for (size_t i = 0; i < count; ++i) CPU_SET(cpus[i], &some);
    ASSERT_EQ(0, sched_setaffinity(0, sizeof(some), &some));
    mpv_handle* mpv = mpv_create();
    ASSERT_NE(mpv, nullptr);
    orb::setMpvDefaults(mpv);
    ASSERT_GE(mpv_initialize(mpv), 0);
    char* threads = mpv_get_property_string(mpv, "vd-lavc-threads");
    EXPECT_STREQ(threads, std::to_string(std::min<size_t>(count, 16)).c_str()) << count;
    mpv_free(threads);
    mpv_terminate_destroy(mpv);
  }
}

}  // namespace
