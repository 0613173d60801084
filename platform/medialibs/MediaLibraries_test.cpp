/*
 * Checks on-demand loading by calling real FFmpeg and libmpv functions and asking isLoaded before
 * and after. The first test depends on its order: libraries stay in the process once opened, so
 * each "not loaded" check must precede the first call that could bring that library in.
 */
#include "platform/medialibs/MediaLibraries.h"

#include <gtest/gtest.h>

#include <cstring>

#include <mpv/client.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavutil/frame.h>
}

namespace {

using jv::media::isLoaded;
using jv::media::Library;

// This program links no media library: each is opened by the first call into
// it, and only then.
TEST(MediaLibrariesTest, EachLibraryOpensOnItsFirstCallAndTheCallsReachIt) {
  // Holds only while nothing earlier in this process has called into a library.
  for (Library library : {Library::Mpv, Library::AvFilter, Library::AvFormat, Library::AvCodec,
                          Library::SwScale, Library::AvUtil})
    EXPECT_FALSE(isLoaded(library)) << jv::media::fileNameOf(library);

  AVFrame* frame = av_frame_alloc();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->format, -1);  // as av_frame_alloc sets it
  av_frame_free(&frame);
  EXPECT_EQ(frame, nullptr);
  EXPECT_TRUE(isLoaded(Library::AvUtil));
  // libavutil sits below the others, so opening it brings in neither of these.
  EXPECT_FALSE(isLoaded(Library::Mpv));
  EXPECT_FALSE(isLoaded(Library::AvFilter));

  const AVCodec* h264 = avcodec_find_decoder(AV_CODEC_ID_H264);
  ASSERT_NE(h264, nullptr);
  EXPECT_STREQ(h264->name, "h264");
  EXPECT_NE(avfilter_get_by_name("scale"), nullptr);
  EXPECT_EQ(avfilter_get_by_name("no-such-filter"), nullptr);
  EXPECT_FALSE(isLoaded(Library::Mpv));

  // The library's client API has the major version of the header built
  // against.
  EXPECT_EQ(mpv_client_api_version() >> 16, MPV_CLIENT_API_VERSION >> 16);
  EXPECT_TRUE(isLoaded(Library::Mpv));
  mpv_handle* mpv = mpv_create();
  ASSERT_NE(mpv, nullptr);
  // The null video output needs no display, so the player can start on a headless machine.
  EXPECT_EQ(mpv_set_option_string(mpv, "vo", "null"), 0);
  EXPECT_EQ(mpv_initialize(mpv), 0);
  char* idle = mpv_get_property_string(mpv, "idle-active");
  ASSERT_NE(idle, nullptr);
  EXPECT_STREQ(idle, "yes");
  // The string was allocated by libmpv and must go back through its own mpv_free.
  mpv_free(idle);
  mpv_terminate_destroy(mpv);
}

TEST(MediaLibrariesTest, FileNamesAreTheLibrariesSonames) {
  // Compares just the prefix, 10 characters for "libmpv.so.", so the version digits after it may
  // change.
  EXPECT_EQ(std::strncmp(jv::media::fileNameOf(Library::Mpv), "libmpv.so.", 10), 0);
  EXPECT_EQ(std::strncmp(jv::media::fileNameOf(Library::AvUtil), "libavutil.so.", 13), 0);
  EXPECT_EQ(std::strncmp(jv::media::fileNameOf(Library::SwScale), "libswscale.so.", 14), 0);
}

}  // namespace
