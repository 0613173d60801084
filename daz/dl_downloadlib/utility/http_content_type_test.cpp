#include "utility/http_content_type.h"

#include <gtest/gtest.h>

namespace {

TEST(HttpContentTypeTest, ExtensionToType) {
  struct {
    const char* ext;
    const char* type;
  } cases[] = {
      {".mp4", "video/mpeg4"},
      {".MP4", ""},
      {".m3u8", "audio/x-mpegurl"},
      {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.template"},
      {".rm", "application/vnd.rn-realmedia"},
      {".ra", "audio/vnd.rn-realaudio"},
      {".cgi", "text/script"},
      {".flv", "video/x-flv"},
      {".exe", "application/octet-stream"},
      {".", ""},
      {"mp4", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(http_content_type::get_content_type(c.ext), c.type) << c.ext;
}

TEST(HttpContentTypeTest, NameToType) {
  struct {
    const char* name;
    const char* type;
  } cases[] = {
      {"movie.mp4", "video/mpeg4"},
      {"MOVIE.MP4", ""},
      {"noext", ""},
      {"ends.in.dot.", ""},
      {"dir.v2/file", ""},
      {"a.tar.gz", ""},
      {"page.html", "text/html"},
      {"/x.y/z.mkv", "video/x-matroska"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(http_content_type::get_content_type_by_name(c.name), c.type) << c.name;
}

TEST(HttpContentTypeTest, TypeToExtension) {
  struct {
    const char* type;
    const char* ext;
  } cases[] = {
      {"audio/mpegurl", ".m3u8"},
      {"video/mpegurl", ".m3u8"},
      {"audio/x-mpegurl", ".m3u8"},
      {"video/x-mpegurl", ".m3u8"},
      {"application/vnd.apple.mpegurl", ".m3u8"},
      {"video/mp4", ".mp4"},
      {"video/mpeg4", ".mp4"},
      {"application/octet-stream", ".FUZZY_TYPE"},
      {"application/x-texinfo", ".texinfo"},
      {"audio/x-aiff", ".aiff"},
      {"text/script", ""},
      {"video/x-flv", ""},
      {"model/vrml", ""},
      {"text/html; charset=utf-8", ""},
      {"TEXT/HTML", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(http_content_type::get_file_type(c.type), c.ext) << c.type;
}

}  // namespace
