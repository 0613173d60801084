#include "platform/orbplayer/OrbMpvDefaults.h"

#include <mpv/client.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>

#include "platform/orbplayer/testing/OrbTestMedia.h"

namespace {

using jv::testing::OrbTestMedia;

// What a core started with the engines' table says about choosing its
// sound output while it opens `media`, until the media plays (or ends).
QStringList soundOutputLines(const QString& media) {
  mpv_handle* mpv = mpv_create();
  if (!mpv) return {};
  for (const auto& [name, value] : orb::kMpvDefaults) mpv_set_option_string(mpv, name, value);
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

}  // namespace
