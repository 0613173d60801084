#include "download_play/hls_parser.h"

#include <gtest/gtest.h>

#include <string>

namespace {

int Probe(const std::string& text) { return hls_parser_probe(text.data(), text.size()); }

TEST(HlsParserProbe, FirstSegmentOrVariantLineDecides) {
  struct Case {
    const char* text;
    int kind;
  } cases[] = {
      {"#EXTM3U\n#EXTINF:10,\na.ts\n", kHlsProbeMedia},
      {"#EXTM3U\n  \t#extinf:10,\na.ts\n", kHlsProbeMedia},
      {"#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n", kHlsProbeMaster},
      {"\t #ext-x-stream-inf:BANDWIDTH=1\r\nv.m3u8\r\n#EXTINF:1,\n", kHlsProbeMaster},
      {"#EXTINF:1,\na.ts\n#EXT-X-STREAM-INF:BANDWIDTH=1\n", kHlsProbeMedia},
      {"#EXTM3U\n#EXT-X-VERSION:3\n", kHlsProbeNone},
      {"<html><body>#EXTINF</body></html>", kHlsProbeNone},  // not at a line start
      {"", kHlsProbeNone},
  };
  for (const Case& c : cases) EXPECT_EQ(Probe(c.text), c.kind) << c.text;
}

int MasterResult(const std::string& text) {
  hls_master_t* m = nullptr;
  int rc = hls_master_parse(&m, text.data(), text.size());
  EXPECT_EQ(rc == 0, m != nullptr);
  hls_master_free(&m);
  return rc;
}

TEST(HlsMasterParse, RefusesMediaTagsMalformedAttributesAndStrayUris) {
  struct Case {
    const char* text;
    int rc;
  } cases[] = {
      {"#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n", 0},
      {"#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n#EXTINF:1,\n", kHlsParseWrongKind},
      {"#EXTM3U\n#EXT-X-KEY:METHOD=NONE\n", kHlsParseWrongKind},
      {"#EXTM3U\n#EXT-X-TARGETDURATION:4\n", kHlsParseWrongKind},
      {"#EXTM3U\nv.m3u8\n", kHlsParseMalformed},
      {"#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\nw.m3u8\n", kHlsParseMalformed},
      {"#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH\nv.m3u8\n", kHlsParseMalformed},
      {"#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,URI=\"a.m3u8\n", kHlsParseMalformed},
      {"#EXTM3U\n#EXT-X-STREAM-INF:=1\nv.m3u8\n", kHlsParseMalformed},
      {"\xEF\xBB\xBF#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n", 0},
      {"\n\n#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(MasterResult(c.text), c.rc) << c.text;
  EXPECT_EQ(hls_master_free(nullptr), -1);
  hls_master_t* none = nullptr;
  EXPECT_EQ(hls_master_free(&none), -1);
}

TEST(HlsMasterParse, ReadsVariantsRenditionsAndSessionEntries) {
  const std::string text =
      "#EXTM3U\r\n"
      "#EXT-X-SESSION-DATA:DATA-ID=\"t\",VALUE=\"v\",URI=\"d.json\",LANGUAGE=\"en\"\r\n"
      "#EXT-X-SESSION-KEY:METHOD=AES-128,URI=\"k.key\",KEYFORMAT=\"identity\"\r\n"
      "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",LANGUAGE=\"en\",DEFAULT=YES,URI=\"a/en.m3u8\"\r\n"
      "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"x,y\",URI=\"a/fr.m3u8\"\r\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=1280000,CODECS=\"avc1.4d401f,mp4a.40.2\",AUDIO=\"aac\"\r\n"
      "\r\n"
      "low/index.m3u8\r\n"
      "#EXT-X-STREAM-INF:RESOLUTION=1x1\n"
      "http://h/high.m3u8?x=1\n";
  hls_master_t* m = nullptr;
  ASSERT_EQ(hls_master_parse(&m, text.data(), text.size()), 0);
  EXPECT_EQ(m->text, text);
  ASSERT_EQ(m->variants.size(), 2u);
  EXPECT_EQ(m->variants[0].bandwidth, 1280000u);
  EXPECT_EQ(m->variants[0].uri, "low/index.m3u8");
  EXPECT_EQ(m->variants[0].audio.value_or("-"), "aac");
  EXPECT_FALSE(m->variants[0].video.has_value());
  EXPECT_EQ(m->variants[1].bandwidth, 0u);
  EXPECT_EQ(m->variants[1].uri, "http://h/high.m3u8?x=1");
  ASSERT_EQ(m->media.size(), 2u);
  EXPECT_EQ(m->media[0].type.value_or(""), "AUDIO");
  EXPECT_EQ(m->media[0].group_id.value_or(""), "aac");
  EXPECT_EQ(m->media[0].language.value_or(""), "en");
  EXPECT_TRUE(m->media[0].is_default);
  EXPECT_FALSE(m->media[1].is_default);
  EXPECT_EQ(m->media[1].uri.value_or(""), "a/fr.m3u8");
  ASSERT_EQ(m->session_data.size(), 1u);
  EXPECT_EQ(m->session_data[0].value.value_or(""), "v");
  EXPECT_EQ(m->session_data[0].uri.value_or(""), "d.json");
  ASSERT_EQ(m->session_keys.size(), 1u);
  EXPECT_EQ(m->session_keys[0].method.value_or(""), "AES-128");
  EXPECT_EQ(m->session_keys[0].keyformat.value_or(""), "identity");
  EXPECT_EQ(hls_master_free(&m), 0);
  EXPECT_EQ(m, nullptr);
}

TEST(HlsPlaylistParse, RefusesMasterTagsAndMalformedLines) {
  struct Case {
    const char* text;
    int rc;
  } cases[] = {
      {"#EXTM3U\n#EXTINF:1,\na.ts\n#EXT-X-ENDLIST\n", 0},
      {"#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO\n", kHlsParseWrongKind},
      {"#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\n", kHlsParseWrongKind},
      {"#EXTM3U\na.ts\n", kHlsParseMalformed},
      {"#EXTM3U\n#EXTINF:abc,\na.ts\n", kHlsParseMalformed},
      {"#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"k\n", kHlsParseMalformed},
      {"#EXTM3U\n#EXT-X-BYTERANGE:x@1\n", kHlsParseMalformed},
      {"#EXTM3U\n#EXT-X-TARGETDURATION:-4\n", kHlsParseMalformed},
  };
  for (const Case& c : cases) {
    hls_playlist_t* p = nullptr;
    EXPECT_EQ(hls_playlist_parse(&p, c.text, strlen(c.text)), c.rc) << c.text;
    EXPECT_EQ(c.rc == 0, p != nullptr);
    hls_playlist_free(&p);
  }
}

TEST(HlsPlaylistParse, CarriesKeysMapsAndRanges) {
  const std::string text =
      "#EXTM3U\n"
      "#EXT-X-VERSION:7\n"
      "#EXT-X-TARGETDURATION:10\n"
      "#EXT-X-MEDIA-SEQUENCE:5\n"
      "#EXT-X-DISCONTINUITY-SEQUENCE:2\n"
      "#EXT-X-INDEPENDENT-SEGMENTS\n"
      "#EXT-X-MAP:URI=\"init.mp4\",BYTERANGE=\"1000@0\"\n"
      "#EXT-X-KEY:METHOD=AES-128,URI=\"k1.key\",IV=0x0102,KEYFORMAT=\"identity\"\n"
      "#EXTINF:9.009,title\n"
      "#EXT-X-BYTERANGE:500@1000\n"
      "s.mp4\n"
      "#EXT-X-DISCONTINUITY\n"
      "#EXT-X-PROGRAM-DATE-TIME:2026-01-01T00:00:00Z\n"
      "#EXTINF:10,\n"
      "#EXT-X-BYTERANGE:700\n"
      "s.mp4\n"
      "#EXT-X-KEY:METHOD=NONE\n"
      "#EXTINF:0.5\n"
      "c.ts\n"
      "#EXT-X-ENDLIST\n";
  hls_playlist_t* p = nullptr;
  ASSERT_EQ(hls_playlist_parse(&p, text.data(), text.size()), 0);
  EXPECT_EQ(p->version, 7);
  EXPECT_EQ(p->target_duration, 10u);
  EXPECT_EQ(p->media_sequence, 5u);
  EXPECT_EQ(p->discontinuity_sequence, 2u);
  EXPECT_TRUE(p->independent_segments);
  EXPECT_FALSE(p->i_frames_only);
  EXPECT_TRUE(p->end_list);
  ASSERT_EQ(p->segments.size(), 3u);
  const hls_segment_t& a = p->segments[0];
  EXPECT_DOUBLE_EQ(a.duration, 9.009);
  EXPECT_EQ(a.uri, "s.mp4");
  EXPECT_EQ(a.byterange_length, 500);
  EXPECT_EQ(a.byterange_offset, 1000);
  EXPECT_EQ(a.map_uri.value_or(""), "init.mp4");
  EXPECT_EQ(a.map_byterange_length, 1000);
  EXPECT_EQ(a.map_byterange_offset, 0);
  EXPECT_EQ(a.key_method.value_or(""), "AES-128");
  EXPECT_EQ(a.key_uri.value_or(""), "k1.key");
  EXPECT_EQ(a.key_iv.value_or(""), "0x0102");
  EXPECT_EQ(a.key_keyformat.value_or(""), "identity");
  EXPECT_EQ(a.key_index, 0);
  const hls_segment_t& b = p->segments[1];
  EXPECT_FALSE(b.map_uri.has_value()) << "a map belongs to the next segment only";
  EXPECT_EQ(b.map_byterange_length, -1);
  EXPECT_EQ(b.byterange_length, 700);
  EXPECT_EQ(b.byterange_offset, -1) << "no @ part";
  EXPECT_TRUE(b.discontinuity);
  EXPECT_FALSE(a.discontinuity);
  EXPECT_EQ(b.program_date_time.value_or(""), "2026-01-01T00:00:00Z");
  EXPECT_EQ(b.key_uri.value_or(""), "k1.key") << "key carried to following segments";
  EXPECT_EQ(b.key_index, 0);
  const hls_segment_t& c = p->segments[2];
  EXPECT_EQ(c.key_method.value_or(""), "NONE");
  EXPECT_FALSE(c.key_uri.has_value());
  EXPECT_EQ(c.key_index, 1);
  EXPECT_EQ(c.byterange_length, -1);
  EXPECT_EQ(hls_playlist_duration(p), 19509u);
  EXPECT_EQ(hls_playlist_free(&p), 0);
  EXPECT_EQ(p, nullptr);
}

TEST(HlsPlaylistParse, DurationInWholeMilliseconds) {
  struct Case {
    const char* text;
    uint64_t ms;
  } cases[] = {
      {"#EXTM3U\n#EXT-X-ENDLIST\n", 0},
      {"#EXTM3U\n#EXTINF:10.01,\na\n#EXTINF:0.3333,\nb\n", 10343},
      {"#EXTM3U\n#EXTINF:4,\na\n#EXTINF:4,\nb\n#EXTINF:2.5,\nc\n", 10500},
  };
  for (const Case& c : cases) {
    hls_playlist_t* p = nullptr;
    ASSERT_EQ(hls_playlist_parse(&p, c.text, strlen(c.text)), 0) << c.text;
    EXPECT_EQ(hls_playlist_duration(p), c.ms) << c.text;
    hls_playlist_free(&p);
  }
  EXPECT_EQ(hls_playlist_duration(nullptr), 0u);
}

}  // namespace
