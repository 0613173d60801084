#include "platform/orbplayer/OrbPictureSize.h"

#include <mpv/client.h>
#include <mpv/render.h>

#include <gtest/gtest.h>

#include <QByteArray>
#include <chrono>
#include <vector>

#include "platform/orbplayer/testing/OrbSoftwareFrame.h"

namespace {

using jv::testing::renderSoftwareFrame;

TEST(OrbShownPictureSize, FollowsTheSamplesShapeAndTheRotationAsLibmpvDoes) {
  struct Case {
    qint64 width, height;
    double sampleAspect;
    qint64 rotation;
    QSize shown;
  };
  const Case cases[] = {
      {1920, 1080, 1.0, 0, QSize(1920, 1080)},
      {1920, 1080, 0.0, 0, QSize(1920, 1080)},       // shape unknown: square samples
      {720, 576, 64.0 / 45.0, 0, QSize(1024, 576)},  // wide PAL
      {1440, 1080, 4.0 / 3.0, 0, QSize(1920, 1080)},
      {720, 480, 8.0 / 9.0, 0, QSize(720, 540)},  // samples narrower than high
      {1920, 1080, 1.0, 90, QSize(1080, 1920)},   // a phone held upright
      {1920, 1080, 1.0, 270, QSize(1080, 1920)},
      {1920, 1080, 1.0, 180, QSize(1920, 1080)},
      {1920, 1080, 1.0, -90, QSize(1080, 1920)},
      {0, 1080, 1.0, 0, QSize()},  // not told yet
      {1920, -1, 1.0, 0, QSize()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(orbShownPictureSize(c.width, c.height, c.sampleAspect, c.rotation), c.shown)
        << c.width << "x" << c.height << " aspect " << c.sampleAspect << " rotation " << c.rotation;
  }
}

// Where libmpv itself puts the left edge of a `picture` test pattern's
// picture in software frames of each of `frames`: its video output's
// "osd-dimensions/ml" after drawing one. -1 where it could not be read.
std::vector<int> libmpvPictureLefts(const QSize& picture, const std::vector<QSize>& frames) {
  std::vector<int> lefts(frames.size(), -1);
  mpv_handle* mpv = mpv_create();
  if (!mpv) return lefts;
  for (const auto& [name, value] : {std::pair{"vo", "libmpv"},
                                    {"ao", "null"},
                                    {"pause", "yes"},
                                    {"config", "no"},
                                    {"terminal", "no"}}) {
    mpv_set_option_string(mpv, name, value);
  }
  mpv_render_context* render = nullptr;
  mpv_render_param create[] = {
      {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
      {MPV_RENDER_PARAM_INVALID, nullptr},
  };
  if (mpv_initialize(mpv) < 0 || mpv_render_context_create(&render, mpv, create) < 0) {
    mpv_terminate_destroy(mpv);
    return lefts;
  }
  const QByteArray source = QStringLiteral("av://lavfi:testsrc=size=%1x%2:rate=5")
                                .arg(picture.width())
                                .arg(picture.height())
                                .toUtf8();
  const char* load[] = {"loadfile", source.constData(), nullptr};
  mpv_command(mpv, load);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool restarted = false;
  while (!restarted && std::chrono::steady_clock::now() < until) {
    const mpv_event* event = mpv_wait_event(mpv, 0.05);
    restarted = event->event_id == MPV_EVENT_PLAYBACK_RESTART;
    mpv_render_context_update(render);
  }
  for (size_t i = 0; restarted && i < frames.size(); ++i) {
    const QSize& frame = frames[i];
    std::vector<uchar> pixels(size_t(frame.width()) * 4 * frame.height());
    int64_t width = 0;
    int64_t left = -1;
    // The margins follow the frame drawn: read once they are this frame's.
    for (int attempt = 0; attempt < 50 && width != frame.width(); ++attempt) {
      mpv_render_context_update(render);
      renderSoftwareFrame(render, frame.width(), frame.height(), pixels.data());
      mpv_get_property(mpv, "osd-dimensions/w", MPV_FORMAT_INT64, &width);
      mpv_get_property(mpv, "osd-dimensions/ml", MPV_FORMAT_INT64, &left);
      mpv_wait_event(mpv, 0.01);
    }
    if (width == frame.width()) lefts[i] = static_cast<int>(left);
  }
  mpv_render_context_free(render);
  mpv_terminate_destroy(mpv);
  return lefts;
}

// The software renderer lays its frames out for the picture's left edge
// before libmpv has told it: worked out as libmpv places it, for pictures
// between bars, filling the frame and between bars above and below.
TEST(OrbPictureLeft, IsWhereLibmpvPutsThePicture) {
  const std::vector<QSize> frames = {QSize(1920, 1006), QSize(570, 300),  QSize(1366, 768),
                                     QSize(400, 300),   QSize(1001, 999), QSize(300, 500),
                                     QSize(641, 360)};
  for (const QSize& picture : {QSize(1920, 1080), QSize(320, 240), QSize(360, 640)}) {
    const std::vector<int> lefts = libmpvPictureLefts(picture, frames);
    for (size_t i = 0; i < frames.size(); ++i) {
      ASSERT_GE(lefts[i], 0) << "libmpv told no margin";
      EXPECT_EQ(orbPictureLeft(frames[i], picture), lefts[i])
          << picture.width() << "x" << picture.height() << " in " << frames[i].width() << "x"
          << frames[i].height();
    }
  }
  EXPECT_EQ(orbPictureLeft(QSize(), QSize(320, 240)), 0);
  EXPECT_EQ(orbPictureLeft(QSize(400, 300), QSize()), 0);
}

}  // namespace
